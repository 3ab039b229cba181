/*
 * Turns a query request into one SQL statement. The request is first bound to the layer and
 * checked, then routed, and the route picks the generator that writes the statement; a motif, if
 * the request has one, is wrapped around the result. An error from binding, checking, routing or
 * generating ends the work at once. The steps share one GeneratorContext, whose collected warnings
 * are written out only after generation has succeeded.
 */
#include "compile/generate.h"

#include <fmt/format.h>

#include <algorithm>

#include "analysis/bound_query.h"
#include "analysis/validator.h"
#include "base/dates.h"
#include "compile/route.h"
#include "generators/motif/motif_wrapper.h"
#include "generators/multi_fact/multi_fact.h"
#include "generators/plain/plain.h"
#include "generators/pre_aggregation/pre_aggregation.h"
#include "generators/shift/generate_shift.h"
#include "sql/assemble.h"
#include "sql/planner.h"
#include "sql/select_builder.h"
#include "sql/time_dimension.h"

namespace tessera {

namespace {

// LIMIT and OFFSET belong outside a motif's analysis, never inside it.
QueryRequest without_limits(const QueryRequest& request) {
    QueryRequest inner = request;
    inner.limit.reset();
    inner.offset.reset();
    return inner;
}

Result<GeneratedSql> finish(const GeneratorContext& ctx, const QueryRequest& request, const BoundQuery& query,
                            GeneratedSql generated) {
    if (!request.motif) return generated;
    return wrap_motif(ctx, request, query.order, std::move(generated));
}

Result<GeneratedSql> generate_for_route(const GeneratorContext& ctx, const BoundQuery& query, RoutedQuery routed) {
    // A reference into the plan: the plain route gives that plan away by move, so it must not use
    // this name afterwards.
    const std::string& base = routed.plan.base_view;
    switch (routed.route) {
        case Route::Plain: return generate_plain(ctx, query, std::move(routed.plan), routed.others);
        case Route::PreAggregation:
            return generate_pre_aggregation(ctx, query, base, routed.plan);
        case Route::MultiFact: return generate_multi_fact(ctx, query, measure_view_map(query.measures));
        case Route::Shift: return generate_shift(ctx, query);
    }
    return sql_error("unknown route");
}

// The route, and on the plain and pre-aggregated routes the base view's one fact; the
// multi-fact path notes its facts as it plans them.
void explain_route(Explanation& explanation, const BoundQuery& query, const RoutedQuery& routed) {
    // The multi-fact and shift routes return from the switch, since the code below it notes a
    // single fact that holds all the query's measures on one base view.
    switch (routed.route) {
        case Route::Plain: explanation.route = "plain"; break;
        case Route::PreAggregation: explanation.route = "pre-aggregation"; break;
        case Route::MultiFact: explanation.route = "multi-fact"; return;
        case Route::Shift: explanation.route = "shift"; return;
    }
    std::vector<std::string> measures;
    for (const BoundMeasure& m : query.measures) measures.push_back(m.reference);
    explanation.add_fact(routed.plan.base_view, "", std::move(measures), routed.plan.join_edges);
}

Result<GeneratedSql> generate_routed(const GeneratorContext& ctx, const QueryRequest& request) {
    TRY(BoundQuery query, bind_query(ctx.layer, request));
    RETURN_IF_ERROR(check_time_texts(request, ctx.dialect, ctx.today));
    RETURN_IF_ERROR(check_time_zone_support(ctx.dialect, query));
    TRY(RoutedQuery routed, route_query(ctx, query));
    // This has to run before the generator, which takes routed by move and may leave its plan
    // empty.
    if (ctx.explanation != nullptr) explain_route(*ctx.explanation, query, routed);

    // Every route's statement, period comparisons included, is wrapped by the request's motif.
    // The inner statement differs only in its limits, so the bound members stay valid.
    const QueryRequest inner = request.motif ? without_limits(request) : request;
    // The query keeps only a pointer, so inner must outlive both generation and wrapping. finish
    // gets the original request instead, with its limits still set.
    query.request = &inner;
    TRY(GeneratedSql sql, generate_for_route(ctx, query, std::move(routed)));
    return finish(ctx, request, query, std::move(sql));
}

}  // namespace

Result<GeneratedSql> generate(const SemanticLayer& layer, Dialect dialect, const QueryRequest& request,
                              Explanation* explanation) {
    GeneratorContext ctx(layer, dialect, today_local(), explanation);
    TRY(GeneratedSql generated, generate_routed(ctx, request));
    for (const std::string& line : ctx.state().warnings) write_warning_to_stderr(line + "\n");
    // Added last, so the settings follow the whole statement, motif wrapper included, and are
    // appended once.
    if (generated.joins) generated.sql += join_settings(ctx.dialect);
    return generated;
}

}  // namespace tessera
