/*
 * Fills the given query plan step by step and renders it as one SELECT. Dimensions and time
 * buckets go in first, because the rolling window's frame is read back from the select items and
 * grouping positions they leave in the plan. Measures, filters, segments, date ranges, group
 * filters and ordering follow, written through a context that carries that frame. A step that
 * fails returns its error at once, so no partial SQL comes out.
 */
#include "generators/plain/plain.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "sql/assemble.h"
#include "sql/planner.h"
#include "sql/select_builder.h"
#include "sql/time_dimension.h"

namespace tessera {

namespace {

// What a rolling window orders by: grouped, the first time bucket, partitioned by the other
// grouping columns; ungrouped, the first time dimension's column. Nothing without either.
Result<std::optional<WindowFrame>> plain_window(const GeneratorContext& ctx, const QueryPlan& plan, const BoundQuery& query,
                                                const EntityMap& entities) {
    if (query.request->ungrouped) {
        if (query.time_dimensions.empty()) return std::nullopt;
        const BoundTimeDimension& first = query.time_dimensions.front();
        TRY(std::string alias, view_alias(plan, first.view));
        return WindowFrame{time_dimension_expr(ctx, alias, *first.dimension, query.request->timezone, entities), {}};
    }
    // Entries of `group_by` are positions that index both `columns` and `select_items`, so those
    // two lists have to stay aligned.
    auto bucket = std::find_if(plan.group_by.begin(), plan.group_by.end(), [&](std::size_t position) {
        return plan.columns[position].kind == ColumnKind::TimeDimension;
    });
    if (bucket == plan.group_by.end()) return std::nullopt;
    // Only the first bucket orders the window; a later one partitions it. Grouped by status, month
    // and day, the frame orders by month and partitions by status and day.
    WindowFrame frame{plan.select_items[*bucket].expression, {}};
    for (auto it = plan.group_by.begin(); it != plan.group_by.end(); ++it)
        if (it != bucket) frame.partition_by.push_back(plan.select_items[*it].expression);
    return frame;
}

}  // namespace

Result<GeneratedSql> generate_plain(const GeneratorContext& ctx, const BoundQuery& query, QueryPlan plan,
                                    const std::vector<std::string>& others) {
    const QueryRequest& request = *query.request;
    EntityMap entities = build_entity_map(ctx, plan.base_view, others);
    RETURN_IF_ERROR(add_dimensions(ctx, plan, query.dimensions, entities));
    for (const BoundTimeDimension& td : query.time_dimensions)
        RETURN_IF_ERROR(time_dimension_column(ctx, plan, td, entities, request.timezone));
    // Has to come after the dimensions and time buckets are added: before that the plan has no
    // grouping to read a frame from.
    TRY(std::optional<WindowFrame> window, plain_window(ctx, plan, query, entities));
    // Measures, and the conditions on them, each row's own value when the query is ungrouped.
    GeneratorContext measured =
        ctx.writing_measures(request.ungrouped ? MeasureMode::RowValue : MeasureMode::Aggregate, std::move(window));
    RETURN_IF_ERROR(add_measures(measured, plan, query.measures, entities));
    RETURN_IF_ERROR(add_filters(measured, plan, query, entities));
    RETURN_IF_ERROR(add_segments(measured, plan, query.segments, entities));
    RETURN_IF_ERROR(add_date_ranges(measured, plan, query, entities));
    RETURN_IF_ERROR(add_group_filters(measured, plan, query, entities));
    RETURN_IF_ERROR(add_order(measured, plan, query));
    TRY(std::string sql, assemble_select(ctx.layer, ctx.dialect, plan, request));
    const bool joins = !plan.joins.empty();
    // The SQL is already assembled, so the parameters and columns can be moved out of the plan.
    return GeneratedSql{std::move(sql), std::move(plan.params), std::move(plan.columns), joins};
}

}  // namespace tessera
