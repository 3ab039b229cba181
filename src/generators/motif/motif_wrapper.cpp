/*
 * Wraps a compiled query in common table expressions and selects the motif's columns beside the
 * query's own. wrap_motif finds the motif, checks that the query has the columns it needs, binds
 * its parameters to those columns under a table alias, and renders its expressions over `__base`,
 * or over `__stage1` when there is an intermediate stage. Ordering, limit and offset go on the
 * outermost select, so motif expressions are computed before rows are cut off. Parameters must be
 * bound again whenever the alias changes.
 */
#include "generators/motif/motif_wrapper.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

#include "base/closest_name.h"
#include "generators/motif/builtin_stages.h"
#include "generators/motif/motif_bindings.h"
#include "generators/motif/motif_template.h"
#include "model/records/builtin_motifs.h"
#include "sql/planner.h"
#include "sql/statement.h"

namespace tessera {

namespace {

// Motif files come first, so a file may replace a builtin of the same name.
Result<const Motif*> find_motif(const SemanticLayer& layer, const std::string& name) {
    // The returned pointer refers into the layer's own list, so it must not outlive the layer.
    for (const Motif& motif : layer.motifs)
        if (motif.name == name) return &motif;
    if (const Motif* builtin = find_builtin_motif(name)) return builtin;
    // The nearest name and every name that works, the model's own motifs first.
    std::vector<std::string_view> names;
    for (const Motif& motif : layer.motifs) names.push_back(motif.name);
    // A builtin that a file replaces is already in the list and is not added twice.
    for (const Motif& motif : builtin_motifs())
        if (std::find(names.begin(), names.end(), motif.name) == names.end()) names.push_back(motif.name);
    std::string message = fmt::format("Unknown motif: '{}'", name);
    if (auto near = closest_name(name, names)) message += fmt::format("; did you mean '{}'?", *near);
    else message += '.';
    message += fmt::format(" Motifs: {}", fmt::join(names, ", "));
    return query_error(message);
}

bool has_column(const std::vector<ColumnInfo>& columns, ColumnKind kind) {
    return std::any_of(columns.begin(), columns.end(), [kind](const ColumnInfo& c) { return c.kind == kind; });
}

// The listed builtins need a time dimension whether or not they declare a temporal parameter. The
// kind is tested as well, so a custom motif that shares one of these names is judged by its
// parameters alone.
bool needs_time_dimension(const Motif& motif) {
    static constexpr std::array<std::string_view, 8> kTemporalBuiltins = {
        "yoy", "qoq", "mom", "wow", "dod", "moving_average", "cumulative", "trend"};
    for (const auto& [name, param] : motif.params)
        if (is_temporal(param)) return true;
    return motif.kind == MotifKind::Builtin &&
           std::find(kTemporalBuiltins.begin(), kTemporalBuiltins.end(), motif.name) != kTemporalBuiltins.end();
}

// Runs before the parameters are bound, so a query without the needed kind of column is refused
// with a message about the query itself.
Result<void> check_requirements(const Motif& motif, const std::vector<ColumnInfo>& columns) {
    if (!has_column(columns, ColumnKind::Measure))
        return query_error(fmt::format("Motif '{}' requires at least one measure in the query", motif.name));
    if (needs_time_dimension(motif) && !has_column(columns, ColumnKind::TimeDimension))
        return query_error(fmt::format("Motif '{}' requires a time_dimension in the query", motif.name));
    return {};
}

// A motif's own outputs, each window ordered by a temporal parameter run over each series.
std::vector<MotifOutputColumn> declared_outputs(const Motif& motif, bool partitioned) {
    if (!partitioned) return motif.outputs;
    std::vector<std::string> temporal;
    for (const auto& [name, param] : motif.params)
        if (is_temporal(param)) temporal.push_back(name);
    // fmt writes a doubled brace as one, so four braces leave two: for a binding named s the text
    // is "PARTITION BY {{ s }}". render_motif_expr later fills it with the column under the
    // current stage's alias.
    const std::string partition = fmt::format("PARTITION BY {{{{ {} }}}}", kSeriesBinding);
    // Works on a copy, because the motif belongs to the layer and other requests read it
    // unchanged.
    std::vector<MotifOutputColumn> outputs = motif.outputs;
    for (MotifOutputColumn& column : outputs) column.expr = partition_ordered_windows(column.expr, temporal, partition);
    return outputs;
}

Result<MotifStages> motif_stages(const Motif& motif, Dialect dialect, const MotifBindings& bindings) {
    // The presence of the series binding decides whether windows are partitioned; without it the
    // partition placeholder would have nothing to fill it.
    const bool partitioned = bindings.contains(std::string(kSeriesBinding));
    MotifStages stages;
    switch (motif.kind) {
        case MotifKind::Custom: stages.output = declared_outputs(motif, partitioned); break;
        case MotifKind::Builtin:
            // A builtin that declares outputs uses them in a single stage; otherwise its stages
            // are built from its name and the dialect.
            stages = motif.outputs.empty() ? builtin_stages(motif.name, dialect, partitioned)
                                           : MotifStages{std::nullopt, declared_outputs(motif, partitioned)};
            break;
    }
    // Covers both kinds of motif, including a builtin for which builtin_stages gives no output
    // column.
    if (stages.output.empty())
        return query_error(fmt::format("Motif '{}' has no output columns defined", motif.name));
    return stages;
}

// "{expression} AS {quoted column}" per column, after the source's own "{alias}.*".
Result<std::vector<std::string>> select_items(const GeneratorContext& ctx, const Motif& motif,
                                              const std::vector<MotifOutputColumn>& columns,
                                              const MotifBindings& bindings, std::string_view alias,
                                              std::string_view stage) {
    // Carries the source's columns through. In a second stage "s.*" therefore brings the
    // intermediate columns along as well, and the output expressions can read them.
    std::vector<std::string> items = {fmt::format("{}.*", alias)};
    for (const MotifOutputColumn& column : columns) {
        auto expr = render_motif_expr(column.expr, bindings);
        // Stops at the first column that cannot be rendered; `stage` tells the reader which of the
        // two selects it belongs to.
        if (!expr)
            return query_error(
                fmt::format("Motif '{}' {} column '{}': {}", motif.name, stage, column.name, expr.error()));
        items.push_back(fmt::format("{} AS {}", *expr, quote_identifier(ctx.dialect, column.name)));
    }
    return items;
}

// An order term names an inner column (as the inner statement looked it up), a motif
// column by name or by "__motif.{name}", or an inner alias; other terms are dropped.
std::optional<std::string> order_alias(const std::vector<ColumnInfo>& inner,
                                       const std::vector<MotifOutputColumn>& outputs, const BoundOrder& order) {
    // With a motif a term that names no column is no error (the motif may name it).
    if (Result<const ColumnInfo*> column = sorted_item(inner, order, true); column && *column) return (*column)->alias;
    const std::string& id = order.term->id;
    // Reached after the inner lookup, so an inner column wins over a motif column of the same
    // name. With a motif column "growth", both "growth" and "__motif.growth" give the alias
    // growth.
    for (const MotifOutputColumn& column : outputs)
        if (column.name == id || "__motif." + column.name == id) return column.name;
    if (std::any_of(inner.begin(), inner.end(), [&id](const ColumnInfo& c) { return c.alias == id; })) return id;
    return std::nullopt;
}

// Terms keep the request's order, and a term without an alias leaves no gap in the list. The text
// begins with a line break because it is appended straight to the statement.
std::string order_clause(const GeneratorContext& ctx, const std::vector<BoundOrder>& order,
                         const std::vector<ColumnInfo>& inner, const std::vector<MotifOutputColumn>& outputs) {
    std::vector<std::string> terms;
    for (const BoundOrder& term : order)
        if (std::optional<std::string> alias = order_alias(inner, outputs, term)) {
            // The source's column of that name holds the same value as the result's; a motif
            // column has no namesake in the source.
            const std::string quoted = quote_identifier(ctx.dialect, *alias);
            terms.push_back(order_term(ctx.dialect, quoted, quoted, term.term->desc));
        }
    // When no term is left the clause is omitted, as a bare ORDER BY would not parse.
    if (terms.empty()) return "";
    return fmt::format("\nORDER BY\n  {}", fmt::join(terms, ", "));
}

}  // namespace

Result<GeneratedSql> wrap_motif(const GeneratorContext& ctx, const QueryRequest& request,
                                const std::vector<BoundOrder>& order, GeneratedSql inner) {
    TRY(const Motif* motif, find_motif(ctx.layer, request.motif.value_or("")));
    RETURN_IF_ERROR(check_requirements(*motif, inner.columns));
    // The alias given here must match the one that `__base` gets in the FROM clause below, since
    // the bound column references are written with it.
    TRY(MotifBindings bindings, bind_motif_params(*motif, request.motif_params, inner.columns, {"b", ctx.dialect}));
    TRY(MotifStages stages, motif_stages(*motif, ctx.dialect, bindings));

    // Takes the SQL out of `inner`; its columns are still needed below and stay in place until the
    // return.
    std::vector<Cte> ctes = {{"__base", std::move(inner.sql)}};
    std::string_view source = "__base";
    std::string_view alias = "b";
    // The intermediate expressions are rendered with the first bindings, because this stage still
    // reads `__base` as b.
    if (stages.intermediate) {
        TRY(std::vector<std::string> items,
            select_items(ctx, *motif, *stages.intermediate, bindings, alias, "intermediate"));
        ctes.push_back({"__stage1", fmt::format("SELECT\n  {}\nFROM {} {}", fmt::join(items, ",\n  "), source, alias)});
        source = "__stage1";
        // The stages need no rebuilding after this change: their expressions still hold
        // placeholders, so new bindings are enough to point them at s.
        alias = "s";
        // The next stage reads the same columns from the previous one.
        TRY(bindings, bind_motif_params(*motif, request.motif_params, inner.columns, {alias, ctx.dialect}));
    }
    TRY(std::vector<std::string> items, select_items(ctx, *motif, stages.output, bindings, alias, "output"));

    std::string sql =
        with_statement(ctes, fmt::format("SELECT\n  {}\nFROM {} {}", fmt::join(items, ",\n  "), source, alias));
    sql += order_clause(ctx, order, inner.columns, stages.output);
    // Applied outside the stages: with a limit of 10, a window expression still reads the rows of
    // `__base` beyond the tenth, and only the finished result is cut.
    if (request.limit) sql += fmt::format("\nLIMIT {}", *request.limit);
    if (request.offset) sql += fmt::format("\nOFFSET {}", *request.offset);

    // Done after the order clause, which takes the inner and the motif columns as separate lists.
    // The identifier gets the same "__motif." prefix that order terms may use, while the alias
    // stays the plain name.
    for (const MotifOutputColumn& column : stages.output)
        inner.columns.push_back({"__motif." + column.name, column.name, ColumnKind::MotifComputed});
    // The inner parameters pass through unchanged, since motif values are written into the text
    // and add none.
    return GeneratedSql{std::move(sql), std::move(inner.params), std::move(inner.columns), inner.joins};
}

}  // namespace tessera
