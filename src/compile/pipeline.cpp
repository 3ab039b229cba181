#include "compile/pipeline.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "analysis/semantic_layer.h"
#include "base/closest_name.h"
#include "base/placeholder.h"
#include "base/unicode.h"
#include "base/warning_sink.h"
#include "compile/generate.h"
#include "model/query/query_reader.h"
#include "model/readers/loader.h"

namespace tessera {

namespace {

constexpr std::uint64_t kMaxLimit = 9223372036854775807ULL;

using RenameTable = std::unordered_map<std::string, std::deque<std::string>>;

// ["a", "b"]: names as a JSON-style array of strings.
std::string json_string_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (char c : names[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::vector<std::string> source_views(const std::vector<const InducedSource*>& candidates) {
    std::vector<std::string> names;
    names.reserve(candidates.size());
    for (const InducedSource* c : candidates) names.push_back(c->source_view);
    return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& item : list)
        if (item == name) return true;
    return false;
}

// Picks the source of an induced measure, using the query's `through` hints when
// several views can supply it.
Result<const InducedSource*> choose_candidate(const std::string& requested, const std::vector<InducedSource>& sources,
                                              const std::vector<std::string>& hints) {
    if (sources.size() == 1) return &sources.front();
    std::vector<const InducedSource*> selected;
    for (const InducedSource& s : sources)
        if (contains(hints, s.source_view)) selected.push_back(&s);
    if (selected.empty()) {
        for (const InducedSource& s : sources) {
            for (const std::string& entity : s.path) {
                if (contains(hints, entity)) {
                    selected.push_back(&s);
                    break;
                }
            }
        }
    }
    if (selected.size() == 1) return selected.front();
    if (selected.empty()) {
        std::vector<const InducedSource*> all;
        for (const InducedSource& s : sources) all.push_back(&s);
        return query_error(fmt::format(
            "Induced measure '{}' is ambiguous: reachable from {}. Disambiguate by qualifying the measure with its "
            "source view (e.g. '{}.{}') or by setting `through:` to a source view name or an entity in the desired "
            "path.",
            requested, json_string_list(source_views(all)), sources.front().source_view, sources.front().measure));
    }
    return query_error(fmt::format(
        "Induced measure '{}' is still ambiguous after applying `through: {}`: {} all match. Tighten the hint or "
        "qualify the measure with a source view.",
        requested, json_string_list(hints), json_string_list(source_views(selected))));
}

// Rewrites induced measure references to their source measures, remembering the
// names the caller wrote.
Result<RenameTable> resolve_induced_measures(const SemanticLayer& layer, QueryRequest& request) {
    RenameTable renames;
    std::vector<std::string> resolved_list;
    bool any_induced = false;
    for (const std::string& m : request.measures) {
        if (layer.member_kind(m) == MemberKind::Measure) {
            resolved_list.push_back(m);
            renames[m].push_back(m);
            continue;
        }
        auto dot = m.find('.');
        if (dot == std::string::npos || m.find('.', dot + 1) != std::string::npos) {
            resolved_list.push_back(m);
            continue;
        }
        std::vector<InducedSource> sources =
            layer.promotions.sources(std::string_view(m).substr(0, dot), std::string_view(m).substr(dot + 1));
        if (sources.empty()) {
            resolved_list.push_back(m);
            continue;
        }
        TRY(const InducedSource* chosen, choose_candidate(m, sources, request.through));
        std::string resolved = chosen->source_view + "." + chosen->measure;
        renames[resolved].push_back(m);
        resolved_list.push_back(std::move(resolved));
        any_induced = true;
    }
    if (any_induced) request.measures = std::move(resolved_list);
    return renames;
}

// The column of an induced measure is named for the measure it is induced from, and so is the
// order term that sorts by it: an order term that names the induced measure says which name works.
Result<void> check_order_names(const RenameTable& renames, const QueryRequest& request) {
    for (const OrderBy& term : request.order) {
        for (const auto& [resolved, requested] : renames) {
            if (resolved == term.id || std::find(requested.begin(), requested.end(), term.id) == requested.end())
                continue;
            return query_error(fmt::format(
                "order field '{}' is not projected by this query; '{}' is induced from '{}', whose name its column "
                "keeps: order by '{}'",
                term.id, term.id, resolved, resolved));
        }
    }
    return {};
}

// A placeholder left in the SQL is a reference nothing resolved. Found by a linear scan: a
// backtracking search could give up on hostile text and let the placeholder through.
Result<void> check_unresolved_references(const std::string& sql) {
    for (auto found = find_placeholder(sql); found; found = find_placeholder(sql, found->end)) {
        if (found->reference.starts_with("variables.")) continue;
        return sql_error(fmt::format(
            "unresolved reference `{{{{ {} }}}}` left in compiled SQL: a measure or dimension `expr` used a "
            "reference tessera could not resolve. Reference raw columns directly, or use `{{{{ entity.field }}}}` "
            "with unquoted identifiers (`{{{{ variables.X }}}}` is the only placeholder preserved in output SQL).",
            found->reference));
    }
    return {};
}

template <class Loader>
auto load_optional(const std::optional<std::vector<std::string>>& texts, Loader loader)
    -> decltype(loader(std::vector<std::string>{})) {
    if (!texts || texts->empty()) return {};
    return loader(*texts);
}

}  // namespace

Result<CompileResult> compile_query(const SemanticLayer& layer, Dialect dialect, QueryRequest request,
                                    Explanation* explanation) {
    TRY(RenameTable renames, resolve_induced_measures(layer, request));
    if (!request.motif) RETURN_IF_ERROR(check_order_names(renames, request));

    CompileResult result;
    if (!request.limit) {
        request.limit = DEFAULT_LIMIT;
        result.default_limit_applied = true;
    } else if (*request.limit > kMaxLimit) {
        request.limit = kMaxLimit;
    }

    TRY(GeneratedSql generated, generate(layer, dialect, request, explanation));
    RETURN_IF_ERROR(check_unresolved_references(generated.sql));

    for (ColumnInfo& column : generated.columns) {
        auto it = renames.find(column.member);
        if (it == renames.end() || it->second.empty()) continue;
        column.member = std::move(it->second.front());
        it->second.pop_front();
    }
    result.sql = std::move(generated.sql);
    result.params = std::move(generated.params);
    result.columns = std::move(generated.columns);
    return result;
}

namespace {

// "Unknown dialect: {name}", the nearest name, and every name that works.
std::string unknown_dialect_message(std::string_view name) {
    const std::vector<std::string_view> names = dialect_names();
    std::string message = fmt::format("Unknown dialect: {}", name);
    if (auto near = closest_name(to_lower(name), names))
        message += fmt::format("; did you mean '{}'?", *near);
    else
        message += '.';
    message += fmt::format(" Dialects: {}", fmt::join(names, ", "));
    return message;
}

}  // namespace

namespace {

TextResult<LayerInputs> load_layer_inputs(const CompileInputs& in) {
    LayerInputs layer_inputs;
    {
        auto views = load_views(in.views);
        if (!views) return text_error(std::move(views).error());
        layer_inputs.views = std::move(*views);
    }
    {
        auto topics = load_optional(in.topics, [](const auto& t) { return load_topics(t); });
        if (!topics) return text_error(std::move(topics).error());
        layer_inputs.topics = std::move(*topics);
        layer_inputs.has_topics = in.topics && !in.topics->empty();
    }
    {
        auto motifs = load_optional(in.motifs, [](const auto& t) { return load_motifs(t); });
        if (!motifs) return text_error(std::move(motifs).error());
        layer_inputs.motifs = std::move(*motifs);
        layer_inputs.has_motifs = in.motifs && !in.motifs->empty();
    }
    {
        auto queries = load_optional(in.queries, [](const auto& t) { return load_saved_queries(t); });
        if (!queries) return text_error(std::move(queries).error());
        layer_inputs.saved_queries = std::move(*queries);
        layer_inputs.has_saved_queries = in.queries && !in.queries->empty();
    }
    return layer_inputs;
}

TextResult<SemanticLayer> build_layer(LayerInputs inputs) {
    auto layer = build_semantic_layer(std::move(inputs));
    if (!layer) return text_error(layer.error().display());
    return std::move(*layer);
}

}  // namespace

TextResult<Dialect> resolve_dialect(std::string_view name) {
    auto dialect = dialect_from_name(name);
    if (!dialect) return text_error(unknown_dialect_message(name));
    return *dialect;
}

TextResult<std::pair<SemanticLayer, Dialect>> build_layer_for_compile(const CompileInputs& in) {
    TRY(LayerInputs inputs, load_layer_inputs(in));
    TRY(Dialect dialect, resolve_dialect(in.dialect));
    TRY(SemanticLayer layer, build_layer(std::move(inputs)));
    return std::pair<SemanticLayer, Dialect>(std::move(layer), dialect);
}

TextResult<SemanticLayer> build_layer_from_texts(const CompileInputs& in) {
    TRY(LayerInputs inputs, load_layer_inputs(in));
    return build_layer(std::move(inputs));
}

TextResult<CompileResult> compile_query_text(const SemanticLayer& layer, Dialect dialect, std::string_view query,
                                             Explanation* explanation) {
    std::vector<UnknownKey> unknown_keys;
    auto request = read_query_json(query, &unknown_keys);
    if (!request) return text_error("Invalid query JSON: " + request.error());
    for (const UnknownKey& key : unknown_keys) write_warning_to_stderr(unknown_key_warning("query", key));
    auto result = compile_query(layer, dialect, std::move(*request), explanation);
    if (!result) return text_error(result.error().display());
    return std::move(*result);
}

TextResult<CompileResult> compile_pipeline(const CompileInputs& in, Explanation* explanation) {
    TRY(auto built, build_layer_for_compile(in));
    return compile_query_text(built.first, built.second, in.query, explanation);
}

}  // namespace tessera
