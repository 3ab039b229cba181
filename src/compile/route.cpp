#include "compile/route.h"

#include <algorithm>

#include "generators/pre_aggregation/pre_aggregation.h"
#include "sql/planner.h"
#include "sql/route_warnings.h"

namespace tessera {

namespace {

void filter_measures(const GeneratorContext& ctx, const QueryFilter& filter, std::vector<std::string>& out) {
    if (filter.member && ctx.layer.member_kind(*filter.member) == MemberKind::Measure) out.push_back(*filter.member);
    for (const auto* group : {&filter.and_filters, &filter.or_filters})
        if (*group)
            for (const QueryFilter& f : **group) filter_measures(ctx, f, out);
}

// True when the joins repeat the rows of one of `measures`' views, or of a view that such a
// measure's expression or filters read.
bool repeats_measure_rows(const GeneratorContext& ctx, const std::vector<std::string>& measures,
                          const QueryPlan& plan) {
    for (const std::string& measure : measures) {
        QueryRequest sub;
        sub.measures = {measure};
        for (const std::string& view : collect_needed_views(ctx, sub, query_views(sub)))
            if (plan.multiplied_views.count(view)) return true;
    }
    return false;
}

// Pre-aggregation re-aggregates the selected measures only; a filter on another measure
// needs that measure computed beside them, as the multi-fact path does.
bool filters_unselected_measures(const GeneratorContext& ctx, const QueryRequest& request) {
    std::vector<std::string> filtered;
    for (const QueryFilter& filter : request.filters) filter_measures(ctx, filter, filtered);
    for (const std::string& member : filtered)
        if (std::find(request.measures.begin(), request.measures.end(), member) == request.measures.end())
            return true;
    return false;
}

}  // namespace

Result<RoutedQuery> route_query(const GeneratorContext& ctx, const BoundQuery& query) {
    const QueryRequest& request = *query.request;
    RoutedQuery routed;
    // A measure that a filter names counts as a measure of the query, for the shift route and for
    // the joins that would repeat its rows.
    std::vector<std::string> measures;
    for (const BoundMeasure& measure : query.measures) measures.push_back(measure.reference);
    for (const QueryFilter& filter : request.filters) filter_measures(ctx, filter, measures);
    for (const std::string& measure : measures) {
        if (references_shift_measure(ctx, view_part(measure), measure.substr(measure.find('.') + 1))) {
            routed.route = Route::Shift;
            return routed;
        }
    }

    TRY(std::string base, choose_base_view(ctx, request, query.views));
    for (std::string& v : collect_needed_views(ctx, request, query.views))
        if (v != base) routed.others.push_back(std::move(v));
    routed.plan.base_view = base;
    routed.plan.alias_map[base] = base;
    TRY(std::vector<JoinEdge> tree, plan_join_tree(ctx, routed.plan, routed.others, request.through));

    // Ungrouped, every row stands on its own: nothing is aggregated that a join could repeat.
    if (!request.ungrouped && repeats_measure_rows(ctx, measures, routed.plan)) {
        const bool pre_aggregate = !filters_unselected_measures(ctx, request) &&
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
