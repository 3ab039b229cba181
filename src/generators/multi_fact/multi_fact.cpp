#include "generators/multi_fact/multi_fact.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "analysis/member_reach.h"
#include "generators/multi_fact/multi_fact_composite.h"
#include "sql/cte_names.h"
#include "sql/fact_expression.h"
#include "sql/fan_out_conditions.h"
#include "sql/fan_out_outer.h"
#include "sql/filters.h"
#include "sql/planner.h"
#include "sql/route_warnings.h"
#include "sql/statement.h"
#include "sql/time_dimension.h"

namespace tessera {

namespace {

bool has_grouping_columns(const QueryRequest& request) {
    if (!request.dimensions.empty()) return true;
    for (const TimeDimensionQuery& td : request.time_dimensions)
        if (td.granularity) return true;
    return false;
}

// The requested measures, then every measure that a filter names and the query does not
// select: it is computed beside the others so that the filter has a value to test.
MeasureViewMap with_filtered_measures(const BoundQuery& query, MeasureViewMap measures) {
    std::vector<const BoundFilter*> filtered;
    for (const BoundFilter& filter : query.filters)
        if (filter_is_on_measures(filter)) collect_measure_leaves(filter, filtered);
    for (const BoundFilter* leaf : filtered) {
        const std::string& view = (*leaf->member)->view;
        const std::string& reference = *leaf->filter->member;
        auto entry = std::find_if(measures.begin(), measures.end(), [&](const ViewMeasures& e) { return e.view == view; });
        if (entry == measures.end()) entry = measures.insert(measures.end(), ViewMeasures{view, {}});
        if (std::find(entry->references.begin(), entry->references.end(), reference) == entry->references.end())
            entry->references.push_back(reference);
    }
    return measures;
}

// The views that the set's members reach, sorted.
std::vector<std::string> sorted_needed_views(const GeneratorContext& ctx, const MemberSet& members) {
    std::vector<std::string> views = needed_views(ctx.layer, members);
    std::sort(views.begin(), views.end());
    return views;
}

// The grouping columns, segments, date ranges and the filters on dimensions: what every fact joins.
void add_fact_conditions(MemberSet& members, const BoundQuery& query) {
    members.add_grouping(query);
    for (const BoundFilter& filter : query.filters)
        if (!filter_is_on_measures(filter)) members.add_filter(filter);
}

std::vector<std::string> needed_by(const GeneratorContext& ctx, const std::vector<BoundMeasure>& measures) {
    MemberSet members;
    members.add_measures(measures);
    return sorted_needed_views(ctx, members);
}

std::vector<std::string> references_of(const std::vector<BoundMeasure>& measures) {
    std::vector<std::string> references;
    for (const BoundMeasure& measure : measures) references.push_back(measure.reference);
    return references;
}

std::vector<std::string> without(std::vector<std::string> views, const std::string& view) {
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    return views;
}

// What one fact view must join: its measures' views, and the views of the request's
// grouping columns, dimension filters, segments and date ranges. Filters on measures
// apply to the combined result, not inside a fact. Each fact joins them by the route it
// takes when asked alone, from itself (`through` honoured), so that a measure means the
// same whatever else the query asks.
Result<std::vector<FactPlan>> plan_facts(const GeneratorContext& ctx, const BoundQuery& query,
                                         const FactDistribution& distribution) {
    const QueryRequest& request = *query.request;
    MemberSet grouping;
    add_fact_conditions(grouping, query);
    const std::vector<std::string> grouping_views = sorted_needed_views(ctx, grouping);

    std::vector<FactPlan> plans;
    CteNames names(ctx.dialect);
    for (const auto& [view, measures] : distribution.fact_lists) {
        // Both at once: an entity that one side reaches may already be joined by the other.
        MemberSet reached;
        reached.add_measures(measures);
        add_fact_conditions(reached, query);
        TRY(std::vector<JoinEdge> edges, find_join_tree(ctx.layer.join_graph, view,
                                                        without(sorted_needed_views(ctx, reached), view),
                                                        request.through));
        // A measure that reads a view whose join repeats the fact's rows is written over the
        // joined rows; the fact's other measures over its own rows: apart, as each alone.
        std::vector<BoundMeasure> own_rows, joined_rows;
        for (const BoundMeasure& measure : measures) {
            const bool joined = repeats_rows(edges_to(edges, without(needed_by(ctx, {measure}), view)));
            (joined ? joined_rows : own_rows).push_back(measure);
        }
        for (std::vector<BoundMeasure>* group : {&own_rows, &joined_rows}) {
            if (group->empty()) continue;
            std::vector<std::string> group_views = without(needed_by(ctx, *group), view);
            plans.push_back(FactPlan{view, names.add("__measures_", view), std::move(*group), edges,
                                     std::move(group_views), without(grouping_views, view)});
        }
    }
    std::vector<FactTreeOf> trees;
    for (const FactPlan& plan : plans) {
        warn_bridges(ctx, query.views, plan.view, plan.edges, request.through);
        trees.push_back({plan.view, plan.edges});
    }
    warn_roles(ctx, trees, grouping_views);
    return plans;
}

}  // namespace

Result<GeneratedSql> generate_multi_fact(const GeneratorContext& ctx, const BoundQuery& query,
                                         const MeasureViewMap& measures) {
    const QueryRequest& request = *query.request;
    const Dialect dialect = ctx.dialect;
    for (const TimeDimensionQuery& td : request.time_dimensions) RETURN_IF_ERROR(time_dimension_check(ctx, td));
    TRY(FactDistribution distribution, distribute_measures(ctx, with_filtered_measures(query, measures)));
    TRY(std::vector<FactPlan> plans, plan_facts(ctx, query, distribution));
    if (ctx.explanation != nullptr)
        for (const FactPlan& plan : plans)
            ctx.explanation->add_fact(plan.view, plan.name, references_of(plan.measures), plan.edges);
    const bool grouped = has_grouping_columns(request);
    const bool with_spine = grouped && plans.size() > 1;

    GeneratedSql out;
    std::vector<Cte> expressions;
    std::vector<FactExpression> facts;
    for (const FactPlan& plan : plans) {
        TRY(FactExpression fact, fact_expression(ctx, query, plan, out.params));
        expressions.push_back(fact.cte);
        facts.push_back(std::move(fact));
    }

    // The grouping values of every fact: a combination that any fact has is a row.
    std::string rows_from = facts.front().cte.name;
    if (grouped) out.columns = facts.front().grouping_columns;
    std::vector<std::string> quoted_columns;
    for (const ColumnInfo& column : out.columns) quoted_columns.push_back(quote_identifier(dialect, column.alias));
    if (with_spine) {
        std::vector<std::string> selects;
        for (const FactExpression& fact : facts)
            selects.push_back(fmt::format("SELECT\n    {}\n  FROM\n    {}", fmt::join(quoted_columns, ",\n    "), fact.cte.name));
        expressions.push_back(
            {"__dim_spine", fmt::format("  {}", fmt::join(selects, fmt::format("\n  {}\n  ", union_distinct(dialect))))});
        rows_from = "__dim_spine";
    }

    std::vector<std::string> items, values;
    for (const std::string& quoted : quoted_columns) {
        values.push_back(fmt::format("{}.{}", rows_from, quoted));
        items.push_back(fmt::format("{} AS {}", values.back(), quoted));
    }
    std::unordered_map<std::string, std::string> expression_of;  // measure -> the expression that computes it
    for (const FactPlan& plan : plans)
        for (const BoundMeasure& measure : plan.measures) expression_of.emplace(measure.reference, plan.name);
    const std::function<std::string(const std::string&)> name_of = [&](const std::string& reference) {
        return expression_of.at(reference);
    };
    std::unordered_map<std::string, std::string> measure_columns;
    auto measure_column = [&](const std::string& reference) {
        auto composite = distribution.composites.find(reference);
        if (composite != distribution.composites.end()) return composite_sql(ctx, composite->second, name_of);
        return fmt::format("{}.{}", name_of(reference), quote_identifier(dialect, column_alias(reference)));
    };
    for (const std::string& reference : request.measures) {
        std::string column = column_alias(reference);
        std::string sql = measure_column(reference);
        items.push_back(fmt::format("{} AS {}", sql, quote_identifier(dialect, column)));
        values.push_back(sql);
        measure_columns.emplace(reference, std::move(sql));
        out.columns.push_back({reference, std::move(column), ColumnKind::Measure});
    }
    for (const ViewMeasures& entry : with_filtered_measures(query, {}))
        for (const std::string& reference : entry.references) measure_columns.try_emplace(reference, measure_column(reference));

    // Without grouping columns every fact expression is a single row.
    std::vector<JoinClause> joins;
    for (std::size_t i = with_spine ? 0 : 1; i < facts.size(); ++i) {
        std::vector<std::string> matches;
        for (const std::string& quoted : quoted_columns)
            matches.push_back(
                null_safe_equals(dialect, "__dim_spine." + quoted, fmt::format("{}.{}", facts[i].cte.name, quoted)));
        joins.push_back({"LEFT", facts[i].cte.name, "", grouped ? fmt::format("{}", fmt::join(matches, " AND ")) : "TRUE"});
    }
    out.sql = with_statement(expressions,
                             fmt::format("SELECT\n  {}\nFROM\n  {}{}", fmt::join(items, ",\n  "), rows_from,
                                         joins_text(dialect, joins)),
                             WithBreak::Line);
    TRY(std::vector<std::string> conditions, measure_filter_conditions(ctx, query, measure_columns, out.params));
    if (!conditions.empty()) out.sql += fmt::format("\nWHERE\n  {}", fmt::join(conditions, "\n  AND "));
    TRY(std::string tail, order_and_limit_text(ctx, query, out.columns, values));
    out.sql += tail;
    out.joins = !joins.empty() ||
                std::any_of(facts.begin(), facts.end(), [](const FactExpression& fact) { return fact.joins; });
    return out;
}

}  // namespace tessera
