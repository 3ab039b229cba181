#include "engine/sql_generator/generate.h"

#include <fmt/format.h>

#include "engine/member_sql/member_path.h"
#include "engine/motifs/motif_wrapper.h"
#include "engine/shift/generate_shift.h"
#include "engine/sql_generator/assemble.h"
#include "engine/fan_out/fan_out.h"
#include "engine/sql_generator/planner.h"
#include "engine/sql_generator/select_builder.h"
#include "engine/sql_generator/time_dimension.h"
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

Result<GeneratedSql> generate_routed(GeneratorContext& ctx, const QueryRequest& request) {
    std::vector<std::string> views = query_views(request);
    if (views.empty()) return query_error("Query must reference at least one view");
    RETURN_IF_ERROR(check_references(ctx, request));
    RETURN_IF_ERROR(check_time_texts(request));

    for (const std::string& reference : request.measures) {
        TRY(MemberPath path, parse_member_path(reference));
        if (references_shift_measure(ctx, path.view, path.member)) return generate_shift(ctx, request);
    }

    TRY(std::string base, choose_base_view(ctx, request, views));
    std::vector<std::string> others;
    for (std::string& v : collect_needed_views(ctx, request, views))
        if (v != base) others.push_back(std::move(v));

    QueryPlan plan;
    plan.base_view = base;
    plan.alias_map[base] = base;
    RETURN_IF_ERROR(build_joins(ctx, plan, others, request.through));

    const QueryRequest inner = request.motif ? without_limits(request) : request;
    ctx.skip_unprojected_order = request.motif.has_value();

    for (const std::string& reference : request.measures) {
        if (plan.multiplied_views.count(std::string(view_part(reference)))) {
            TRY(GeneratedSql generated, generate_fan_out(ctx, inner, base, plan));
            return finish(ctx, request, std::move(generated));
        }
    }

    EntityMap entities = build_entity_map(ctx, base, others);
    RETURN_IF_ERROR(add_dimensions(ctx, plan, inner, entities));
    for (const TimeDimensionQuery& td : inner.time_dimensions)
        RETURN_IF_ERROR(time_dimension_column(ctx, plan, td, entities, inner.timezone));
    RETURN_IF_ERROR(add_measures(ctx, plan, inner, entities));
    RETURN_IF_ERROR(add_filters(ctx, plan, inner, entities));
    RETURN_IF_ERROR(add_segments(ctx, plan, inner, entities));
    RETURN_IF_ERROR(add_date_ranges(ctx, plan, inner, entities));
    RETURN_IF_ERROR(add_order(ctx, plan, inner));

    TRY(std::string sql, assemble_select(ctx.layer, plan, inner));
    return finish(ctx, request, GeneratedSql{std::move(sql), std::move(plan.params), std::move(plan.columns)});
}

}  // namespace

Result<GeneratedSql> generate(const SemanticLayer& layer, const QueryRequest& request) {
    GeneratorContext ctx(layer, today_local());
    return generate_routed(ctx, request);
}

}  // namespace tessera
