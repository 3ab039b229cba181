#include "engine/sql_generator/generate.h"

#include <fmt/format.h>

#include "engine/member_sql/member_path.h"
#include "engine/query/date_range.h"
#include "engine/sql_generator/assemble.h"
#include "engine/sql_generator/date_predicates.h"
#include "engine/sql_generator/filters.h"
#include "engine/sql_generator/measure_sql.h"
#include "engine/sql_generator/planner.h"
#include "engine/sql_generator/subquery_dimension.h"
#include "engine/sql_generator/time_dimension.h"
#include "util/dates.h"

namespace tessera {

namespace {

Result<std::string> view_alias(const QueryPlan& plan, std::string_view view) {
    auto it = plan.alias_map.find(std::string(view));
    if (it == plan.alias_map.end()) return query_error(fmt::format("View '{}' not in query", view));
    return it->second;
}

Result<void> add_dimensions(GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                            const EntityMap& entities) {
    for (const std::string& reference : request.dimensions) {
        TRY(MemberPath path, parse_member_path(reference));
        const Dimension* dimension = ctx.layer.find_dimension(path.view, path.member);
        if (dimension == nullptr) return query_error(fmt::format("Dimension not found: {}", reference));
        TRY(std::string alias, view_alias(plan, path.view));
        std::string expression;
        if (dimension->is_sub_query()) {
            TRY(expression, subquery_dimension_sql(ctx, *dimension, alias));
        } else {
            expression = render_member_sql(ctx, alias, dimension->expr, entities);
        }
        std::string column = column_alias(reference);
        plan.group_by.push_back(plan.select_items.size());
        plan.select_items.push_back({std::move(expression), column, false});
        plan.columns.push_back({reference, std::move(column), ColumnKind::Dimension});
    }
    return {};
}

Result<void> add_measures(GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                          const EntityMap& entities) {
    for (const std::string& reference : request.measures) {
        TRY(MemberPath path, parse_member_path(reference));
        const Measure* measure = ctx.layer.find_measure(path.view, path.member);
        if (measure == nullptr) return query_error(fmt::format("Measure not found: {}", reference));
        TRY(std::string alias, view_alias(plan, path.view));
        TRY(std::string expression, measure_sql(ctx, alias, *measure, entities));
        std::string column = column_alias(reference);
        plan.select_items.push_back({std::move(expression), column, true});
        plan.columns.push_back({reference, std::move(column), ColumnKind::Measure});
    }
    return {};
}

Result<void> add_filters(GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                         const EntityMap& entities) {
    for (const QueryFilter& filter : request.filters) {
        TRY(std::string condition, compile_filter(ctx, filter, plan.alias_map, entities, plan.params));
        if (condition.empty()) continue;
        if (filter_is_on_measures(ctx, filter))
            plan.having_clauses.push_back(std::move(condition));
        else
            plan.where_clauses.push_back(std::move(condition));
    }
    return {};
}

Result<void> add_segments(GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                          const EntityMap& entities) {
    for (const std::string& reference : request.segments) {
        TRY(MemberPath path, parse_member_path(reference));
        const Segment* segment = ctx.layer.find_segment(path.view, path.member);
        if (segment == nullptr) return query_error(fmt::format("Segment '{}' not found", reference));
        TRY(std::string alias, view_alias(plan, path.view));
        // A segment keeps its own logic: an OR inside it must not escape the ANDs around it.
        plan.where_clauses.push_back("(" + render_member_sql(ctx, alias, segment->expr, entities) + ")");
    }
    return {};
}

Result<void> add_date_ranges(GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                             const EntityMap& entities) {
    for (const TimeDimensionQuery& td : request.time_dimensions) {
        auto range = resolve_date_range(td.date_range, ctx.today);
        if (!range || range->size() != 2) continue;
        TRY(MemberPath path, parse_member_path(td.dimension));
        auto alias = plan.alias_map.find(path.view);
        if (alias == plan.alias_map.end())
            return query_error(fmt::format("View '{}' not found in query context", path.view));
        const Dimension* dimension = ctx.layer.find_dimension(path.view, path.member);
        if (dimension == nullptr) return query_error(fmt::format("Dimension '{}' not found", td.dimension));
        std::string e = time_dimension_expr(ctx, alias->second, *dimension, request.timezone, entities);
        plan.where_clauses.push_back(date_range_condition(ctx.dialect, e, dimension->type == DimensionType::Datetime,
                                                          (*range)[0], (*range)[1], plan.params));
    }
    return {};
}

Result<void> add_order(const GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request) {
    for (const OrderBy& term : request.order) {
        const ColumnInfo* column = find_order_column(plan.columns, term.id);
        if (column == nullptr)
            return query_error(fmt::format("order field '{}' is not projected by this query", term.id));
        plan.order_by.push_back(quote_identifier(ctx.dialect, column->alias) + (term.desc ? " DESC" : " ASC"));
    }
    return {};
}

Result<GeneratedSql> generate_plain(GeneratorContext& ctx, const QueryRequest& request) {
    std::vector<std::string> views = query_views(request);
    if (views.empty()) return query_error("Query must reference at least one view");
    RETURN_IF_ERROR(check_references(ctx, request));
    RETURN_IF_ERROR(check_time_texts(request));

    for (const std::string& reference : request.measures) {
        TRY(MemberPath path, parse_member_path(reference));
        if (references_shift_measure(ctx, path.view, path.member))
            return query_error(fmt::format(
                "measure '{}' is a period comparison (shift) measure, and shift queries are not supported by this "
                "build yet",
                reference));
    }

    TRY(std::string base, choose_base_view(ctx, request, views));
    std::vector<std::string> others;
    for (std::string& v : collect_needed_views(ctx, request, views))
        if (v != base) others.push_back(std::move(v));

    QueryPlan plan;
    plan.base_view = base;
    plan.alias_map[base] = base;
    RETURN_IF_ERROR(build_joins(ctx, plan, others, request.through));

    for (const std::string& reference : request.measures) {
        if (plan.multiplied_views.count(std::string(view_part(reference))))
            return query_error(fmt::format(
                "the joins of this query repeat the rows of view '{}', so measure '{}' needs fan-out protection, "
                "which is not supported by this build yet",
                view_part(reference), reference));
    }

    EntityMap entities = build_entity_map(ctx, base, others);
    RETURN_IF_ERROR(add_dimensions(ctx, plan, request, entities));
    for (const TimeDimensionQuery& td : request.time_dimensions)
        RETURN_IF_ERROR(time_dimension_column(ctx, plan, td, entities, request.timezone));
    RETURN_IF_ERROR(add_measures(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_filters(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_segments(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_date_ranges(ctx, plan, request, entities));
    RETURN_IF_ERROR(add_order(ctx, plan, request));

    if (request.motif)
        return query_error(
            fmt::format("motif '{}' cannot be applied: motifs are not supported by this build yet", *request.motif));
    TRY(std::string sql, assemble_select(ctx.layer, plan, request));
    return GeneratedSql{std::move(sql), std::move(plan.params), std::move(plan.columns)};
}

}  // namespace

Result<GeneratedSql> generate(const SemanticLayer& layer, const QueryRequest& request) {
    GeneratorContext ctx(layer, today_local());
    return generate_plain(ctx, request);
}

}  // namespace tessera
