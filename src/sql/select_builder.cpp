/*
 * Fills a QueryPlan step by step from the bound parts of a query, each function appending to the
 * lists that the statement is later written from. Views are looked up in plan.alias_map, so it
 * must be filled first. add_dimensions and add_measures push one select item and one column
 * together, and add_order relies on that pairing, so it runs after them. A failure is returned at
 * once, and what was appended before it stays in the plan.
 */
#include "sql/select_builder.h"

#include <fmt/format.h>

#include "model/query/date_range.h"
#include "sql/date_predicates.h"
#include "sql/filters.h"
#include "sql/measure_sql.h"
#include "sql/planner.h"
#include "sql/subquery_dimension.h"
#include "sql/time_dimension.h"

namespace tessera {

// A view without an alias in the plan is an error and not an empty alias, so no caller can write
// SQL against a view that the statement does not join.
Result<std::string> view_alias(const QueryPlan& plan, std::string_view view) {
    auto it = plan.alias_map.find(std::string(view));
    if (it == plan.alias_map.end()) return query_error(fmt::format("View '{}' not in query", view));
    return it->second;
}

Result<void> add_dimensions(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundDimension>& dimensions,
                            const EntityMap& entities) {
    for (const BoundDimension& bound : dimensions) {
        TRY(std::string alias, view_alias(plan, bound.view));
        std::string expression;
        // A subquery dimension takes one of two forms by dialect: a derived table joined to the
        // plan, with an expression that reads it, or a correlated subquery written in the select
        // list. The joined form adds to plan.joins without adding an edge to plan.join_edges.
        if (bound.dimension->is_sub_query() && !groups_by_correlated_subqueries(ctx.dialect)) {
            TRY(SubqueryJoin subquery, subquery_dimension_join(ctx, *bound.dimension, alias));
            plan.joins.push_back(std::move(subquery.join));
            expression = std::move(subquery.expression);
        } else if (bound.dimension->is_sub_query()) {
            TRY(expression, subquery_dimension_sql(ctx, *bound.dimension, alias));
        } else {
            expression = render_member_sql(ctx, alias, bound.dimension->expr, entities);
        }
        std::string column = column_alias(bound.reference);
        // The position is taken before the item is pushed, so it is the index the item is about to
        // get: with two items present, the new one is at 2.
        plan.group_by.push_back(plan.select_items.size());
        // The column name is copied here and moved on the next line; moving it here would leave
        // the ColumnInfo without its alias.
        plan.select_items.push_back({std::move(expression), column, false});
        plan.columns.push_back({bound.reference, std::move(column), ColumnKind::Dimension});
    }
    return {};
}

Result<void> add_measures(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundMeasure>& measures,
                          const EntityMap& entities) {
    for (const BoundMeasure& bound : measures) {
        TRY(std::string alias, view_alias(plan, bound.view));
        TRY(std::string expression, measure_sql(ctx, alias, *bound.measure, entities));
        std::string column = column_alias(bound.reference);
        // Measures are marked as aggregates and get no group_by position, unlike dimensions.
        plan.select_items.push_back({std::move(expression), column, true});
        plan.columns.push_back({bound.reference, std::move(column), ColumnKind::Measure});
    }
    return {};
}

namespace {

// Ungrouped, a measure is a value of its row and is filtered with the rows.
bool filters_groups(const BoundFilter& filter, const QueryRequest& request) {
    // A filter on measures goes to HAVING in a grouped query and to WHERE in an ungrouped one.
    // add_filters and add_group_filters test this same condition in opposite senses, so each
    // filter lands in exactly one of the two clauses.
    return filter_is_on_measures(filter) && !request.ungrouped;
}

}  // namespace

Result<void> add_filters(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                         const EntityMap& entities) {
    for (const BoundFilter& filter : query.filters) {
        if (filters_groups(filter, *query.request)) continue;
        TRY(std::string condition, compile_filter(ctx, filter, plan.alias_map, entities, plan.params));
        // A filter may compile to no text; it is dropped, since an empty entry would leave a gap
        // between the joined conditions.
        if (!condition.empty()) plan.where_clauses.push_back(std::move(condition));
    }
    return {};
}

Result<void> add_group_filters(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                               const EntityMap& entities) {
    for (const BoundFilter& filter : query.filters) {
        if (!filters_groups(filter, *query.request)) continue;
        TRY(std::string condition, compile_filter(ctx, filter, plan.alias_map, entities, plan.params));
        if (!condition.empty()) plan.having_clauses.push_back(std::move(condition));
    }
    return {};
}

// Rendering a segment is not given plan.params, so segments bind no values there and their place
// among the calls does not affect the order of parameters.
Result<void> add_segments(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<BoundSegment>& segments,
                          const EntityMap& entities) {
    for (const BoundSegment& bound : segments) {
        TRY(std::string alias, view_alias(plan, bound.view));
        // A segment keeps its own logic: an OR inside it must not escape the ANDs around it.
        plan.where_clauses.push_back(
            fmt::format("({})", render_member_sql(ctx, alias, bound.segment->expr, entities)));
    }
    return {};
}

Result<void> add_date_ranges(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                             const EntityMap& entities) {
    for (const BoundTimeDimension& bound : query.time_dimensions) {
        auto range = resolve_date_range(bound.query->date_range, ctx.today);
        // Time dimensions without a range of exactly two ends are skipped before the alias lookup,
        // so one that only groups cannot fail here over a missing view.
        if (!range || range->size() != 2) continue;
        auto alias = plan.alias_map.find(bound.view);
        if (alias == plan.alias_map.end())
            return query_error(fmt::format("View '{}' not found in query context", bound.view));
        const Dimension& dimension = *bound.dimension;
        std::string e = time_dimension_expr(ctx, alias->second, dimension, query.request->timezone, entities);
        // The two ends are passed along with plan.params, so this call belongs with the other
        // WHERE conditions, ahead of add_group_filters. The flag tells a datetime column from the
        // other dimension types.
        plan.where_clauses.push_back(date_range_condition(ctx.dialect, e, dimension.type == DimensionType::Datetime,
                                                          (*range)[0], (*range)[1], plan.params));
    }
    return {};
}

Result<void> add_order(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query) {
    for (const BoundOrder& order : query.order) {
        TRY(const ColumnInfo* column, sorted_item(plan.columns, order, query.request->motif.has_value()));
        if (column == nullptr) continue;
        // The returned pointer must point into plan.columns: its distance from the first element
        // is the index of the matching select item. A select item pushed without its column, or
        // the reverse, would shift this index and sort by another expression.
        const SelectItem& item = plan.select_items.at(static_cast<std::size_t>(column - plan.columns.data()));
        plan.order_by.push_back(
            order_term(ctx.dialect, quote_identifier(ctx.dialect, column->alias), item.expression, order.term->desc));
    }
    return {};
}

}  // namespace tessera
