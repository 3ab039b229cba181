#include "generators/pre_aggregation/pre_aggregation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "analysis/fan_out_measures.h"
#include "sql/cte_names.h"
#include "sql/fact_expression.h"
#include "sql/fan_out_conditions.h"
#include "sql/fan_out_outer.h"
#include "sql/keyless_rows.h"
#include "sql/measure_sql.h"
#include "sql/planner.h"
#include "sql/statement.h"
#include "sql/time_dimension.h"

namespace tessera {

namespace {

struct PreAggregatedMeasure {
    std::string reference;
    const Measure* measure;
    std::string_view function;
};

// The base view's measures, aggregated on their own at the grain of its primary key: one
// row per row of the base view, which the spine lists once per distinct grouping value.
struct PreAggregation {
    std::vector<std::string> keys;  // the primary key, in declaration order
    std::vector<PreAggregatedMeasure> measures;
};

// The from-side columns of every edge that leads from the base view to a joined view.
std::vector<std::string> base_join_keys(const GeneratorContext& ctx, const std::string& base,
                                        const std::vector<std::string_view>& joined) {
    std::set<std::string> keys;
    const std::vector<const JoinEdge*> edges = edges_from(ctx.layer.join_graph, base);
    for (std::string_view view : joined)
        for (const JoinEdge* edge : edges)
            if (edge->to == view)
                for (const auto& [from_key, to_key] : edge->keys) keys.emplace(from_key);
    return {keys.begin(), keys.end()};
}

// Re-aggregating partial results is sound only for additive measures of the base view,
// and only when the base view's join keys identify its rows: a view pre-aggregated at a
// coarser grain would lose its own dimensions, filters and unreached rows.
std::optional<PreAggregation> plan_pre_aggregation(const GeneratorContext& ctx, const std::string& base,
                                                   const std::vector<std::string_view>& joined,
                                                   const std::vector<BoundMeasure>& measures) {
    if (measures.empty()) return std::nullopt;
    for (const BoundMeasure& bound : measures) {
        const Measure& measure = *bound.measure;
        // A rolling window orders the groups of the final query, not the rows of the base view.
        if (bound.view != base || !reaggregation_function(measure.type) || is_cross_view(ctx.layer, base, measure) ||
            measure.rolling_window)
            return std::nullopt;
    }
    std::vector<std::string> primary = ctx.layer.primary_keys(base);
    if (primary.empty()) return std::nullopt;
    const std::vector<std::string> join_keys = base_join_keys(ctx, base, joined);
    for (const std::string& key : primary)
        if (!std::binary_search(join_keys.begin(), join_keys.end(), key)) return std::nullopt;
    PreAggregation pre{std::move(primary), {}};
    for (const BoundMeasure& bound : measures)
        pre.measures.push_back({bound.reference, bound.measure, *reaggregation_function(bound.measure->type)});
    return pre;
}

Result<GeneratedSql> pre_aggregate(const GeneratorContext& ctx, const BoundQuery& query, const std::string& base,
                                   const QueryPlan& plan, const PreAggregation& pre) {
    const Dialect dialect = ctx.dialect;
    GeneratedSql out;

    std::vector<std::string> joined;
    for (const JoinClause& clause : plan.joins) joined.push_back(clause.alias);
    const EntityMap entities = build_entity_map(ctx, base, joined);
    // The distinct requested dimensions and time buckets of the base view's joins. A time
    // dimension without a granularity only filters, as on every other path.
    TRY(GroupingItems grouping, grouping_items(ctx, query, plan.alias_map, entities, base));
    out.columns = std::move(grouping.columns);
    std::vector<std::string> spine = std::move(grouping.items);
    const std::size_t spine_columns = spine.size();
    const View* base_view = ctx.layer.find_view(base);
    if (base_view == nullptr) return sql_error(fmt::format("Base view '{}' not found", base));
    const std::string source = view_source(dialect, *base_view);
    const std::string quoted_base = quote_identifier(dialect, base);
    std::string spine_tail = joins_text(dialect, plan.joins, "  ");
    spine_tail += grouping.joins;
    TRY(std::vector<std::string> conditions,
        expression_conditions(ctx, query, plan.alias_map, entities, OutsideView::Fail, out.params));
    spine_tail += where_text(conditions);

    // Rows whose key is NULL cannot be told apart: they are aggregated as the plain route has
    // them, by their own joins and conditions, beside the rows the spine pairs with a key.
    std::vector<std::string> unkeyed_items = spine;
    std::vector<std::string> unkeyed_conditions;
    for (const std::string& key : pre.keys)
        unkeyed_conditions.push_back(join_key_sql(ctx, *base_view, base, key) + " IS NULL");
    if (unkeyed_conditions.size() > 1)
        unkeyed_conditions = {fmt::format("({})", fmt::join(unkeyed_conditions, " OR "))};
    TRY(std::vector<std::string> again,
        expression_conditions(ctx, query, plan.alias_map, entities, OutsideView::Fail, out.params));
    unkeyed_conditions.insert(unkeyed_conditions.end(), again.begin(), again.end());

    // Every key is a column of the base view, rendered against it.
    CteNames names(dialect);
    const std::string name = names.add("__measures_", base);
    const std::string unkeyed_name = names.add("__unkeyed_", base);
    const std::string rows = "__rows";
    std::vector<std::string> measure_items;
    std::vector<std::string> join_conditions;
    for (const std::string& key : pre.keys) {
        const std::string quoted_key = quote_identifier(dialect, key);
        std::string item = fmt::format("{} AS {}", join_key_sql(ctx, *base_view, base, key), quoted_key);
        measure_items.push_back(item);
        spine.push_back(std::move(item));
        // An equality keeps the join a hash join; the rows without a key come in apart.
        join_conditions.push_back(fmt::format("__dim_spine.{0} = {1}.{0}", quoted_key, name));
    }
    static const EntityMap no_entities;
    std::vector<std::string> keyed_items, outer_items;
    std::vector<std::string> values;  // the outer select expression of each column
    for (std::size_t i = 0; i < spine_columns; ++i) {
        const std::string quoted = quote_identifier(dialect, out.columns[i].alias);
        keyed_items.push_back(fmt::format("__dim_spine.{0} AS {0}", quoted));
        values.push_back(fmt::format("{}.{}", rows, quoted));
        outer_items.push_back(fmt::format("{} AS {}", values.back(), quoted));
    }
    std::unordered_map<std::string, std::string> reaggregated;
    for (const PreAggregatedMeasure& m : pre.measures) {
        TRY(std::string aggregate, measure_sql(ctx, base, *m.measure, no_entities));
        std::string column = column_alias(m.reference);
        const std::string quoted = quote_identifier(dialect, column);
        measure_items.push_back(fmt::format("{} AS {}", aggregate, quoted));
        unkeyed_items.push_back(fmt::format("{} AS {}", aggregate, quoted));
        keyed_items.push_back(fmt::format("{}.{} AS {}", name, quoted, quoted));
        std::string outer = fmt::format("{}({}.{})", m.function, rows, quoted);
        outer_items.push_back(fmt::format("{} AS {}", outer, quoted));
        values.push_back(outer);
        reaggregated.emplace(m.reference, std::move(outer));
        out.columns.push_back({m.reference, std::move(column), ColumnKind::Measure});
    }

    const std::set<std::string_view> unreachable = pre.keys.size() == 1
                                                       ? unreachable_without_key(base, pre.keys.front(), plan.join_edges)
                                                       : std::set<std::string_view>{};
    std::vector<JoinClause> unkeyed_joins = plan.joins;
    for (std::size_t i = 0; i < unkeyed_joins.size() && i < plan.join_edges.size(); ++i)
        if (unreachable.count(plan.join_edges[i].to))
            unkeyed_joins[i].source = empty_source(unkeyed_joins[i].source);
    std::string unkeyed_tail = joins_text(dialect, unkeyed_joins, "  ");
    unkeyed_tail += grouping.joins + where_text(unkeyed_conditions) + group_by_text(spine_columns);
    const std::vector<Cte> ctes = {
        {name, fmt::format("  SELECT\n    {}\n  FROM\n    {} AS {}{}", fmt::join(measure_items, ",\n    "), source,
                           quoted_base, group_by_text(pre.keys.size()))},
        {"__dim_spine", fmt::format("  SELECT DISTINCT\n    {}\n  FROM\n    {} AS {}{}", fmt::join(spine, ",\n    "),
                                    source, quoted_base, spine_tail)},
        {unkeyed_name, fmt::format("  SELECT\n    {}\n  FROM\n    {} AS {}{}", fmt::join(unkeyed_items, ",\n    "),
                                   source, quoted_base, unkeyed_tail)},
    };
    std::vector<std::string> unkeyed_columns;
    for (const ColumnInfo& column : out.columns) unkeyed_columns.push_back(quote_identifier(dialect, column.alias));
    out.sql = with_statement(
        ctes,
        fmt::format("SELECT\n  {}\nFROM\n  (\n    SELECT\n      {}\n    FROM\n      __dim_spine\n    LEFT JOIN {} ON {}\n"
                    "    UNION ALL\n    SELECT\n      {}\n    FROM\n      {}\n  ) AS {}",
                    fmt::join(outer_items, ",\n  "), fmt::join(keyed_items, ",\n      "), name,
                    fmt::join(join_conditions, " AND "), fmt::join(unkeyed_columns, ",\n      "), unkeyed_name, rows),
        WithBreak::Line);
    if (spine_columns > 0) {
        std::vector<std::size_t> ordinals;
        for (std::size_t i = 1; i <= spine_columns; ++i) ordinals.push_back(i);
        out.sql += fmt::format("\nGROUP BY\n  {}", fmt::join(ordinals, ", "));
    }
    // Filters on measures apply to the re-aggregated values, as the plain path's HAVING does.
    TRY(std::vector<std::string> having, measure_filter_conditions(ctx, query, reaggregated, out.params));
    if (!having.empty()) out.sql += fmt::format("\nHAVING\n  {}", fmt::join(having, "\n  AND "));
    TRY(std::string tail, order_and_limit_text(ctx, query, out.columns, values));
    out.sql += tail;
    out.joins = true;  // the spine's rows join their pre-aggregated measures
    return out;
}

}  // namespace

bool can_pre_aggregate(const GeneratorContext& ctx, const std::string& base, const std::vector<JoinEdge>& tree,
                       const std::vector<BoundMeasure>& measures) {
    std::vector<std::string_view> joined;
    for (const JoinEdge& edge : tree) joined.push_back(edge.to);
    return plan_pre_aggregation(ctx, base, joined, measures).has_value();
}

Result<GeneratedSql> generate_pre_aggregation(const GeneratorContext& ctx, const BoundQuery& query, const std::string& base,
                                              const QueryPlan& plan) {
    std::vector<std::string_view> joined;
    for (const JoinClause& clause : plan.joins) joined.push_back(clause.alias);
    auto pre = plan_pre_aggregation(ctx, base, joined, query.measures);
    if (!pre) return sql_error(fmt::format("Cannot pre-aggregate the measures of '{}'", base));
    return pre_aggregate(ctx, query, base, plan, *pre);
}

}  // namespace tessera
