#include "generators/motif/motif_bindings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "base/json_writer.h"
#include "generators/motif/motif_literal.h"

namespace tessera {

namespace {

std::string column_ref(const ColumnInfo& column, ColumnSource source) {
    return fmt::format("{}.{}", source.table, quote_identifier(source.dialect, column.alias));
}

std::vector<const ColumnInfo*> columns_of(const std::vector<ColumnInfo>& columns,
                                          std::initializer_list<ColumnKind> kinds) {
    std::vector<const ColumnInfo*> found;
    for (const ColumnInfo& column : columns)
        if (std::find(kinds.begin(), kinds.end(), column.kind) != kinds.end()) found.push_back(&column);
    return found;
}

std::vector<std::string_view> members(const std::vector<const ColumnInfo*>& columns) {
    std::vector<std::string_view> out;
    for (const ColumnInfo* column : columns) out.push_back(column->member);
    return out;
}

// Every Dimension column, comma separated; nothing when there is none.
std::optional<std::string> dimensions_text(const std::vector<ColumnInfo>& columns, ColumnSource source) {
    std::vector<std::string> refs;
    for (const ColumnInfo* column : columns_of(columns, {ColumnKind::Dimension}))
        refs.push_back(column_ref(*column, source));
    if (refs.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(refs, ", "));
}

Result<std::string> literal(const std::string& name, const Value& value) {
    auto text = bind_literal(name, value);
    if (!text) return query_error(std::move(text).error());
    return std::move(*text);
}

// A measure or dimension parameter given by the request: the member of a column of the inner statement.
Result<std::string> bind_member(const std::string& name, const MotifParam& param, const Value& value,
                                const std::vector<ColumnInfo>& columns, ColumnSource source) {
    const std::string* member = value.as_string();
    if (member == nullptr)
        return query_error(
            fmt::format("Motif param '{}' expects a member name (string), got: {}", name, json_text(value)));
    for (const ColumnInfo& column : columns)
        if (column.member == *member) return column_ref(column, source);
    std::vector<const ColumnInfo*> candidates =
        param.type == MotifParamType::Measure
            ? columns_of(columns, {ColumnKind::Measure})
            : columns_of(columns, {ColumnKind::Dimension, ColumnKind::TimeDimension});
    return query_error(fmt::format("Motif param '{}' references '{}' which is not in the query. Available: [{}]", name,
                                   *member, fmt::join(members(candidates), ", ")));
}

// A parameter the request does not give. Nothing when it stays unbound.
Result<std::optional<std::string>> infer(const Motif& motif, const std::string& name, const MotifParam& param,
                                         const std::vector<ColumnInfo>& columns, ColumnSource source) {
    switch (param.type) {
        case MotifParamType::Number:
        case MotifParamType::String:
        case MotifParamType::Enum:
            if (!param.default_value) return std::nullopt;
            return default_literal(*param.default_value);
        case MotifParamType::Measure: {
            std::vector<const ColumnInfo*> measures = columns_of(columns, {ColumnKind::Measure});
            if (measures.size() == 1) return column_ref(*measures.front(), source);
            if (measures.empty()) return std::nullopt;
            return query_error(fmt::format(
                "Motif '{}' requires param '{}' (type: measure) but the query has {} measures: [{}]. Specify which "
                "measure via motif_params, e.g. \"motif_params\": {{\"{}\": \"{}\"}}",
                motif.name, name, measures.size(), fmt::join(members(measures), ", "), name,
                measures.front()->member));
        }
        case MotifParamType::Dimension: {
            if (!is_temporal(param)) return dimensions_text(columns, source);
            std::vector<const ColumnInfo*> times = columns_of(columns, {ColumnKind::TimeDimension});
            if (times.size() == 1) return column_ref(*times.front(), source);
            if (times.empty()) return std::nullopt;
            return query_error(fmt::format(
                "Motif '{}' requires param '{}' (type: time dimension) but the query has {} time dimensions: [{}]. "
                "Specify which via motif_params, e.g. \"motif_params\": {{\"{}\": \"{}\"}}",
                motif.name, name, times.size(), fmt::join(members(times), ", "), name, times.front()->member));
        }
    }
    return std::nullopt;
}

// The grouping columns other than the ones walked along (see kSeriesBinding).
std::optional<std::string> series_text(const Motif& motif, const MotifBindings& bindings,
                                       const std::vector<ColumnInfo>& columns, ColumnSource source) {
    std::vector<std::string> walked;
    bool has_temporal = false;
    for (const auto& [name, param] : motif.params) {
        if (!is_temporal(param)) continue;
        has_temporal = true;
        if (auto bound = bindings.find(name); bound != bindings.end()) walked.push_back(bound->second);
    }
    if (!has_temporal)
        for (const ColumnInfo* column : columns_of(columns, {ColumnKind::TimeDimension}))
            walked.push_back(column_ref(*column, source));
    if (walked.empty()) return std::nullopt;
    std::vector<std::string> others;
    for (const ColumnInfo* column : columns_of(columns, {ColumnKind::Dimension, ColumnKind::TimeDimension})) {
        std::string ref = column_ref(*column, source);
        if (std::find(walked.begin(), walked.end(), ref) == walked.end()) others.push_back(std::move(ref));
    }
    if (others.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(others, ", "));
}

}  // namespace

bool is_temporal(const MotifParam& param) {
    return std::find(param.constraints.begin(), param.constraints.end(), MotifConstraint::Temporal) !=
           param.constraints.end();
}

Result<MotifBindings> bind_motif_params(const Motif& motif, const std::map<std::string, Value>& motif_params,
                                        const std::vector<ColumnInfo>& columns, ColumnSource source) {
    MotifBindings bindings;
    if (std::optional<std::string> dimensions = dimensions_text(columns, source)) bindings["dimensions"] = *dimensions;

    for (const auto& [name, param] : motif.params) {
        if (auto given = motif_params.find(name); given != motif_params.end()) {
            if (is_member_param(param.type)) {
                TRY(bindings[name], bind_member(name, param, given->second, columns, source));
            } else {
                TRY(bindings[name], literal(name, given->second));
            }
            continue;
        }
        TRY(std::optional<std::string> inferred, infer(motif, name, param, columns, source));
        if (inferred) bindings[name] = std::move(*inferred);
    }

    for (const auto& [name, value] : motif_params) {
        if (motif.find_param(name) != nullptr) continue;
        TRY(bindings[name], literal(name, value));
    }
    if (std::optional<std::string> series = series_text(motif, bindings, columns, source))
        bindings[std::string(kSeriesBinding)] = std::move(*series);
    else
        bindings.erase(std::string(kSeriesBinding));
    return bindings;
}

}  // namespace tessera
