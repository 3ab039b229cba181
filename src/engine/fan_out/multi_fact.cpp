#include "engine/fan_out/multi_fact.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/fan_out/fan_out_conditions.h"
#include "engine/fan_out/fan_out_outer.h"
#include "engine/fan_out/multi_fact_composite.h"
#include "engine/fan_out/multi_fact_view.h"
#include "engine/sql_generator/planner.h"
#include "engine/sql_generator/time_dimension.h"

namespace tessera {

namespace {

struct Spine {
    std::string text;  // "__dim_spine AS (...)"
    std::vector<ColumnInfo> columns;
};

// The distinct grouping values of the whole request, over the base view's joins.
Result<Spine> dimension_spine(GeneratorContext& ctx, const QueryRequest& request, const std::string& base,
                              const QueryPlan& plan, std::vector<std::string>& params) {
    const View* base_view = ctx.layer.find_view(base);
    if (base_view == nullptr) return sql_error(fmt::format("Base view '{}' not found", base));
    std::vector<std::string> joined;
    for (const JoinClause& clause : plan.joins) joined.push_back(clause.alias);
    const EntityMap entities = build_entity_map(ctx, base, joined);
    TRY(GroupingItems grouping, grouping_items(ctx, request, plan.alias_map, entities, base, GroupingFor::Spine));

    std::string query =
        fmt::format("SELECT DISTINCT\n    {}\n  FROM\n    {} AS {}", fmt::join(grouping.items, ",\n    "),
                    view_source(ctx.dialect, *base_view), quote_identifier(ctx.dialect, base));
    for (const JoinClause& clause : plan.joins)
        query += fmt::format("\n  {} JOIN {} AS {} ON {}", clause.join_type, clause.source,
                             quote_identifier(ctx.dialect, clause.alias), clause.on);
    TRY(std::vector<std::string> conditions,
        expression_conditions(ctx, request, plan.alias_map, entities, OutsideView::Skip, params));
    query += where_text(conditions);
    return Spine{fmt::format("__dim_spine AS (\n  {}\n)", query), std::move(grouping.columns)};
}

bool has_grouping_columns(const QueryRequest& request) {
    if (!request.dimensions.empty()) return true;
    for (const TimeDimensionQuery& td : request.time_dimensions)
        if (td.granularity) return true;
    return false;
}

}  // namespace

Result<GeneratedSql> generate_multi_fact(GeneratorContext& ctx, const QueryRequest& request,
                                         const std::string& base_view, const QueryPlan& plan,
                                         const MeasureViewMap& measures) {
    const Dialect dialect = ctx.dialect;
    for (const TimeDimensionQuery& td : request.time_dimensions) RETURN_IF_ERROR(time_dimension_check(ctx, td));
    TRY(FactDistribution distribution, distribute_measures(ctx, measures));

    GeneratedSql out;
    std::vector<std::string> expressions;
    std::vector<FactExpression> facts;
    for (const auto& [view, references] : distribution.fact_lists) {
        TRY(FactExpression fact, fact_expression(ctx, request, view, references, out.params));
        expressions.push_back(fact.text);
        facts.push_back(std::move(fact));
    }
    const bool with_spine = has_grouping_columns(request);
    if (with_spine) {
        TRY(Spine spine, dimension_spine(ctx, request, base_view, plan, out.params));
        expressions.push_back(std::move(spine.text));
        out.columns = std::move(spine.columns);
    }

    std::vector<std::string> items;
    for (const ColumnInfo& column : out.columns)
        items.push_back("__dim_spine." + quote_identifier(dialect, column.alias));
    std::unordered_map<std::string, std::string> measure_columns;
    for (const std::string& reference : request.measures) {
        std::string column = column_alias(reference);
        const std::string quoted = quote_identifier(dialect, column);
        auto composite = distribution.composites.find(reference);
        if (composite != distribution.composites.end()) {
            items.push_back(fmt::format("{} AS {}", composite->second, quoted));
            measure_columns.emplace(reference, composite->second);
        } else {
            std::string item = fmt::format("{}.{}", fact_expression_name(view_part(reference)), quoted);
            items.push_back(item);
            measure_columns.emplace(reference, std::move(item));
        }
        out.columns.push_back({reference, std::move(column), ColumnKind::Measure});
    }

    out.sql = fmt::format("WITH\n{}\nSELECT\n  {}\nFROM\n  ", fmt::join(expressions, ",\n"), fmt::join(items, ",\n  "));
    if (with_spine) {
        out.sql += "__dim_spine";
        for (const FactExpression& fact : facts) {
            std::vector<std::string> matches;
            for (const std::string& alias : fact.grouping_aliases) {
                const std::string quoted = quote_identifier(dialect, alias);
                matches.push_back(
                    null_safe_equals(dialect, "__dim_spine." + quoted, fmt::format("{}.{}", fact.name, quoted)));
            }
            out.sql += fmt::format("\nLEFT JOIN {} ON {}", fact.name, fmt::join(matches, " AND "));
        }
    } else {
        // Without grouping columns every fact expression is a single row.
        for (std::size_t i = 0; i < facts.size(); ++i)
            out.sql += i == 0 ? facts[i].name : fmt::format("\nLEFT JOIN {} ON TRUE", facts[i].name);
    }
    TRY(std::vector<std::string> conditions, measure_filter_conditions(ctx, request, measure_columns, out.params));
    if (!conditions.empty()) out.sql += fmt::format("\nWHERE\n  {}", fmt::join(conditions, "\n  AND "));
    TRY(std::string tail, order_and_limit_text(ctx, request, out.columns));
    out.sql += tail;
    return out;
}

}  // namespace tessera
