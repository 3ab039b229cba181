#include "engine/sql_generator/generate.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/motifs/motif_wrapper.h"
#include "engine/shift/generate_shift.h"
#include "engine/sql_generator/assemble.h"
#include "engine/sql_generator/bound_query.h"
#include "engine/fan_out/multi_fact.h"
#include "engine/fan_out/pre_aggregation.h"
#include "engine/sql_generator/planner.h"
#include "engine/sql_generator/route.h"
#include "engine/sql_generator/select_builder.h"
#include "engine/sql_generator/time_dimension.h"
#include "schema/validation/validator.h"
#include "util/dates.h"

namespace tessera {

namespace {

// LIMIT and OFFSET belong outside a motif's analysis, never inside it.
QueryRequest without_limits(const QueryRequest& request) {
    QueryRequest inner = request;
    inner.limit.reset();
    inner.offset.reset();
    return inner;
}

Result<GeneratedSql> finish(GeneratorContext& ctx, const QueryRequest& request, GeneratedSql generated) {
    if (!request.motif) return generated;
    return wrap_motif(ctx, request, std::move(generated));
}

// What a rolling window orders by: grouped, the first time bucket, partitioned by the other
// grouping columns; ungrouped, the first time dimension's column. Nothing without either.
Result<std::optional<WindowFrame>> plain_window(GeneratorContext& ctx, const QueryPlan& plan, const BoundQuery& query,
                                                const EntityMap& entities) {
    if (query.request->ungrouped) {
        if (query.time_dimensions.empty()) return std::nullopt;
        const BoundTimeDimension& first = query.time_dimensions.front();
        TRY(std::string alias, view_alias(plan, first.view));
        return WindowFrame{time_dimension_expr(ctx, alias, *first.dimension, query.request->timezone, entities), {}};
    }
    auto bucket = std::find_if(plan.group_by.begin(), plan.group_by.end(), [&](std::size_t position) {
        return plan.columns[position].kind == ColumnKind::TimeDimension;
    });
    if (bucket == plan.group_by.end()) return std::nullopt;
    WindowFrame frame{plan.select_items[*bucket].expression, {}};
    for (auto it = plan.group_by.begin(); it != plan.group_by.end(); ++it)
        if (it != bucket) frame.partition_by.push_back(plan.select_items[*it].expression);
    return frame;
}

Result<GeneratedSql> generate_plain(GeneratorContext& ctx, const BoundQuery& query, RoutedQuery routed) {
    const QueryRequest& request = *query.request;
    QueryPlan& plan = routed.plan;
    EntityMap entities = build_entity_map(ctx, plan.base_view, routed.others);
    RETURN_IF_ERROR(add_dimensions(ctx, plan, query.dimensions, entities));
    for (const BoundTimeDimension& td : query.time_dimensions)
        RETURN_IF_ERROR(time_dimension_column(ctx, plan, td, entities, request.timezone));
    TRY(std::optional<WindowFrame> window, plain_window(ctx, plan, query, entities));
    MeasureScope measures(ctx, request.ungrouped ? MeasureMode::RowValue : MeasureMode::Aggregate, std::move(window));
    RETURN_IF_ERROR(add_measures(ctx, plan, query.measures, entities));
    RETURN_IF_ERROR(add_filters(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_segments(ctx, plan, query.segments, entities));
    RETURN_IF_ERROR(add_date_ranges(ctx, plan, query, entities));
    RETURN_IF_ERROR(add_group_filters(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_order(ctx, plan, request));
    TRY(std::string sql, assemble_select(ctx.layer, ctx.dialect, plan, request));
    return GeneratedSql{std::move(sql), std::move(plan.params), std::move(plan.columns)};
}

Result<GeneratedSql> generate_for_route(GeneratorContext& ctx, const BoundQuery& query, RoutedQuery routed) {
    const std::string& base = routed.plan.base_view;
    switch (routed.route) {
        case Route::Plain: return generate_plain(ctx, query, std::move(routed));
        case Route::PreAggregation:
            return generate_pre_aggregation(ctx, query, base, routed.plan, measure_view_map(*query.request));
        case Route::MultiFact: return generate_multi_fact(ctx, query, measure_view_map(*query.request));
        case Route::Shift: return generate_shift(ctx, *query.request);
    }
    return sql_error("unknown route");
}

// The route, and on the plain and pre-aggregated routes the base view's one fact; the
// multi-fact path notes its facts as it plans them.
void explain_route(Explanation& explanation, const BoundQuery& query, const RoutedQuery& routed) {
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

Result<GeneratedSql> generate_routed(GeneratorContext& ctx, const QueryRequest& request) {
    TRY(BoundQuery query, bind_query(ctx.layer, request));
    RETURN_IF_ERROR(check_time_texts(request, ctx.dialect, ctx.today));
    RETURN_IF_ERROR(check_time_zone_support(ctx.dialect, query));
    TRY(RoutedQuery routed, route_query(ctx, query));
    if (ctx.explanation != nullptr) explain_route(*ctx.explanation, query, routed);

    // Every route's statement, period comparisons included, is wrapped by the request's motif.
    // The inner statement differs only in its limits, so the bound members stay valid.
    const QueryRequest inner = request.motif ? without_limits(request) : request;
    query.request = &inner;
    ctx.skip_unprojected_order = request.motif.has_value();
    TRY(GeneratedSql sql, generate_for_route(ctx, query, std::move(routed)));
    return finish(ctx, request, std::move(sql));
}

}  // namespace

Result<GeneratedSql> generate(const SemanticLayer& layer, Dialect dialect, const QueryRequest& request,
                              Explanation* explanation) {
    GeneratorContext ctx(layer, dialect, today_local());
    ctx.explanation = explanation;
    TRY(GeneratedSql generated, generate_routed(ctx, request));
    for (const std::string& line : ctx.warnings) write_warning_to_stderr(line + "\n");
    if (generated.sql.find(" JOIN ") != std::string::npos || generated.sql.find("\nJOIN ") != std::string::npos)
        generated.sql += join_settings(ctx.dialect);
    return generated;
}

}  // namespace tessera
