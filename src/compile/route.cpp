#include "compile/route.h"

#include <algorithm>

#include "analysis/base_view.h"
#include "analysis/member_reach.h"
#include "generators/pre_aggregation/pre_aggregation.h"
#include "sql/planner.h"
#include "sql/route_warnings.h"

namespace tessera {

namespace {

// The measures of the query: those it selects, then those its filters name.
std::vector<MemberRef> query_measures(const BoundQuery& query) {
    std::vector<MemberRef> measures;
    for (const BoundMeasure& m : query.measures) measures.push_back({m.view, m.measure->name});
    std::vector<const BoundFilter*> leaves;
    for (const BoundFilter& filter : query.filters) collect_measure_leaves(filter, leaves);
    for (const BoundFilter* leaf : leaves) measures.push_back({(*leaf->member)->view, (*leaf->member)->member});
    return measures;
}

// True when the joins repeat the rows of one of `measures`' views, or of a view that such a
// measure's expression or filters read.
bool repeats_measure_rows(const GeneratorContext& ctx, const std::vector<MemberRef>& measures, const QueryPlan& plan) {
    for (const MemberRef& measure : measures) {
        MemberSet alone;
        alone.add(measure);
        for (const std::string& view : needed_views(ctx.layer, alone))
            if (plan.multiplied_views.count(view)) return true;
    }
    return false;
}

// Pre-aggregation re-aggregates the selected measures only; a filter on another measure
// needs that measure computed beside them, as the multi-fact path does.
bool filters_unselected_measures(const BoundQuery& query) {
    std::vector<const BoundFilter*> leaves;
    for (const BoundFilter& filter : query.filters) collect_measure_leaves(filter, leaves);
    for (const BoundFilter* leaf : leaves) {
        const Measure* measure = (*leaf->member)->measure;
        if (std::none_of(query.measures.begin(), query.measures.end(),
                         [measure](const BoundMeasure& m) { return m.measure == measure; }))
            return true;
    }
    return false;
}

}  // namespace

Result<RoutedQuery> route_query(const GeneratorContext& ctx, const BoundQuery& query) {
    const QueryRequest& request = *query.request;
    RoutedQuery routed;
    // A measure that a filter names counts as a measure of the query, for the shift route and for
    // the joins that would repeat its rows.
    const std::vector<MemberRef> measures = query_measures(query);
    for (const MemberRef& measure : measures) {
        if (references_shift_measure(ctx.layer, measure.view, measure.member)) {
            routed.route = Route::Shift;
            return routed;
        }
    }

    TRY(std::string base, choose_base_view(ctx.layer, query));
    for (std::string& v : needed_views(ctx.layer, query_members(query)))
        if (v != base) routed.others.push_back(std::move(v));
    routed.plan.base_view = base;
    routed.plan.alias_map[base] = base;
    TRY(std::vector<JoinEdge> tree, plan_join_tree(ctx, routed.plan, routed.others, request.through));

    // Ungrouped, every row stands on its own: nothing is aggregated that a join could repeat.
    if (!request.ungrouped && repeats_measure_rows(ctx, measures, routed.plan)) {
        const bool pre_aggregate = !filters_unselected_measures(query) &&
                                   can_pre_aggregate(ctx, base, tree, query.measures);
        routed.route = pre_aggregate ? Route::PreAggregation : Route::MultiFact;
        // Every fact writes the joins of its own views.
        if (routed.route == Route::MultiFact) return routed;
    }
    warn_bridges(ctx, query.views, base, tree, request.through);
    RETURN_IF_ERROR(add_join_clauses(ctx, routed.plan, tree));
    return routed;
}

}  // namespace tessera
