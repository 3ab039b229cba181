/*
 * Builds the grouped base SELECT of one fact view, whose rows span the requested window and the
 * compared periods together. build_shift_base fills a single QueryPlan step by step: joins come
 * first because they register the view aliases that filters and the window look up, then select
 * items, then WHERE clauses. The plan is assembled directly unless a join multiplies the fact
 * view's rows; in that case deduplicated rewrites it around a distinct subquery. The result
 * carries the SQL, the bucket column's alias and the original plan, whose columns describe the
 * base to the code that aligns the periods.
 */
#include "generators/shift/shift_base.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "analysis/fan_out_measures.h"
#include "analysis/member_reach.h"
#include "base/dates.h"
#include "generators/shift/shift_layout.h"
#include "sql/assemble.h"
#include "sql/filters.h"
#include "sql/planner.h"
#include "sql/select_builder.h"
#include "sql/statement.h"
#include "sql/time_dimension.h"

namespace tessera {

namespace {

// The views joined to the fact view: those of the requested dimensions, the time
// dimension's and the lifespan's, then those that dimension filters and segments read, as
// the query without its shift measures would join them. Filters on measures test the aligned
// rows and join nothing here.
std::vector<std::string> joined_views(const GeneratorContext& ctx, const BoundQuery& query,
                                      const ShiftBaseInputs& inputs) {
    std::vector<std::string> views;
    // Keeps views in order of first use and joins each once, even when a dimension and a filter
    // both need it. The fact view is skipped because it is already the FROM of the plan.
    auto add = [&](std::string_view view) {
        if (view != inputs.fact_view && std::ranges::find(views, view) == views.end()) views.emplace_back(view);
    };
    for (const BoundDimension& dimension : query.dimensions) add(dimension.view);
    add(inputs.time_dimension->view);
    // Set only for a lifespan declared without `from`; the other kind is a table expression rather
    // than a view, and build_shift_base joins it separately.
    if (inputs.cohort != nullptr && inputs.cohort->lifespan_view) add(*inputs.cohort->lifespan_view);
    MemberSet conditions;
    for (const BoundSegment& s : query.segments) conditions.add({s.view, s.segment->name});
    for (const BoundFilter& filter : query.filters)
        if (!filter_is_on_measures(filter)) conditions.add_filter(filter);
    // An unknown view stays unjoined: its filter then reports it as not in the query.
    for (const std::string& view : needed_views(ctx.layer, conditions))
        if (ctx.layer.find_view(view) != nullptr) add(view);
    return views;
}

// Filters on dimensions restrict the rows of every compared period; filters on measures
// are left to the aligned rows, so one group cannot hold both.
Result<void> add_dimension_filters(const GeneratorContext& ctx, QueryPlan& plan, const BoundQuery& query,
                                   const EntityMap& entities, std::vector<std::string>& params) {
    for (const BoundFilter& filter : query.filters) {
        if (filter_is_on_measures(filter)) continue;
        // A filter that got past the skip above but still holds a measure leaf is a mixed group,
        // such as status = 'paid' OR revenue > 100. Its status half needs single rows and its
        // revenue half needs aggregated ones, so neither stage could evaluate it whole.
        std::vector<const BoundFilter*> measures;
        collect_measure_leaves(filter, measures);
        if (!measures.empty())
            return query_error(fmt::format(
                "a filter group names the measure '{}' beside dimensions; in a period comparison a dimension filter "
                "restricts the rows of every compared period and a measure filter tests the current period's "
                "values, so give each a filter of its own",
                *measures.front()->filter->member));
        TRY(std::string condition, compile_dimension_filter(ctx, filter, plan.alias_map, entities, params));
        // An empty condition would leave a dangling AND in the WHERE clause.
        if (!condition.empty()) plan.where_clauses.push_back(std::move(condition));
    }
    return {};
}

// The bucket of the time dimension as a date column.
Result<std::string> add_bucket(const GeneratorContext& ctx, QueryPlan& plan, const QueryRequest& request,
                               const ShiftBaseInputs& inputs, const EntityMap& entities) {
    const BoundTimeDimension& time_dimension = *inputs.time_dimension;
    // The granularity comes from the inputs and the date range is left out, since window_predicate
    // restricts the dates with the widened window instead.
    const TimeDimensionQuery bucketed{time_dimension.query->dimension, inputs.granularity, std::nullopt};
    RETURN_IF_ERROR(time_dimension_column(ctx, plan,
                                          BoundTimeDimension{&bucketed, time_dimension.view, time_dimension.dimension},
                                          entities, request.timezone));
    // Relies on time_dimension_column having just appended its item, so nothing may add a select
    // item between the two. The cast rewrites the expression only; the alias returned is the one
    // later used to align periods.
    SelectItem& bucket = plan.select_items.back();
    bucket.expression = cast_to_date(ctx.dialect, bucket.expression);
    return bucket.alias;
}

// Base measures arrive as bare names of the fact view, so each is qualified with that view before
// binding.
Result<void> add_base_measures(const GeneratorContext& ctx, QueryPlan& plan, const ShiftBaseInputs& inputs,
                               const EntityMap& entities) {
    std::vector<std::string> references;
    for (const std::string& name : inputs.base_measures) references.push_back(fmt::format("{}.{}", inputs.fact_view, name));
    TRY(std::vector<BoundMeasure> measures, bind_measures(ctx.layer, references));
    return add_measures(ctx, plan, measures, entities);
}

// The widened window on the time dimension's date, bounds written as date literals.
Result<std::string> window_predicate(const GeneratorContext& ctx, const QueryPlan& plan, const QueryRequest& request,
                                     const ShiftBaseInputs& inputs, const EntityMap& entities) {
    const BoundTimeDimension& time_dimension = *inputs.time_dimension;
    auto alias = plan.alias_map.find(time_dimension.view);
    if (alias == plan.alias_map.end()) return query_error(fmt::format("view '{}' not in query", time_dimension.view));
    // Casting to a date is what makes the inclusive upper bound work: an event at 18:00 on 31
    // January becomes 31 January and passes `<= 31 January`, where the raw timestamp would fail.
    // The range is continuous, so with a one-year prior shift the months between the two periods
    // are read as well.
    const std::string date = cast_to_date(
        ctx.dialect, time_dimension_expr(ctx, alias->second, *time_dimension.dimension, request.timezone, entities));
    return fmt::format("{0} >= {1} AND {0} <= {2}", date, date_literal(ctx.dialect, format_date(inputs.widened.start)),
                       date_literal(ctx.dialect, format_date(inputs.widened.end)));
}

// When the joins repeat the fact view's rows, the grouping values are first taken once per
// fact row (its primary key beside them, in the distinct `__grain`), and the measures are
// aggregated over the fact view's own rows matched to their grain: no row counts twice.
Result<QueryPlan> deduplicated(const GeneratorContext& ctx, const QueryPlan& plan, const ShiftBaseInputs& inputs) {
    const std::string& view = inputs.fact_view;
    const View* fact = ctx.layer.find_view(view);
    if (fact == nullptr) return query_error(fmt::format("View '{}' not found", view));
    // The first one-to-many join stands for the cause of the repetition, in the key lookup and in
    // the error below.
    std::string target;
    for (const JoinClause& join : plan.joins)
        if (target.empty() && join.relationship == Relationship::OneToMany) target = join.alias;
    TRY(std::vector<std::string> keys, deduplication_keys(ctx.layer, view, target));
    // The outer query drops every planned join, so a measure that reads another view would have
    // nothing to read from.
    for (const std::string& name : inputs.base_measures)
        if (const Measure* measure = fact->find_measure(name); measure && is_cross_view(ctx.layer, view, *measure))
            return query_error(fmt::format(
                "shift base measure '{0}.{1}' reads another view while a one-to-many join into '{2}' repeats '{0}' "
                "rows, so it cannot be aggregated over '{0}''s own rows; drop the member that forces that join",
                view, name, target));

    const Dialect dialect = ctx.dialect;
    const std::string grain = quote_identifier(dialect, "__grain");
    std::vector<std::string> grain_items, matches;
    // The same key SQL serves inside the subquery and in the outer match, because both select from
    // the fact view under its own name. Keys are named by position, `__grain_k0`, `__grain_k1` and
    // so on, apart from the grouping aliases.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key_sql = join_key_sql(ctx, *fact, view, keys[i]);
        const std::string key_name = quote_identifier(dialect, fmt::format("__grain_k{}", i));
        grain_items.push_back(fmt::format("{} AS {}", key_sql, key_name));
        matches.push_back(fmt::format("{} = {}.{}", key_sql, grain, key_name));
    }
    // Joins and conditions move into the grain subquery instead of being copied, so each bound
    // placeholder still appears once in the statement.
    QueryPlan outer = plan;
    outer.joins.clear();
    outer.where_clauses.clear();
    for (SelectItem& item : outer.select_items) {
        // Aggregates stay outside and read the fact view's own rows. Grouping expressions may read
        // joined views that the outer query no longer has, so they are computed inside and read
        // back through `__grain`.
        if (item.aggregate) continue;
        const std::string alias = quote_identifier(dialect, item.alias);
        grain_items.push_back(fmt::format("{} AS {}", item.expression, alias));
        item.expression = fmt::format("{}.{}", grain, alias);
    }
    std::string grain_sql = fmt::format("SELECT DISTINCT\n  {}\nFROM\n  {} AS {}", fmt::join(grain_items, ",\n  "),
                                        view_source(dialect, *fact), quote_identifier(dialect, view));
    grain_sql += joins_text(dialect, plan.joins);
    if (!plan.where_clauses.empty())
        grain_sql += fmt::format("\nWHERE\n  {}", fmt::join(plan.where_clauses, "\n  AND "));
    // Example: an order of amount 10 with three items in one category gives three joined rows but
    // one distinct grain row, so its category sums 10, not 30. With items in two categories it has
    // two grain rows and counts once in each.
    outer.joins.push_back(JoinClause{"INNER", fmt::format("(\n{}\n)", indent(grain_sql)), "__grain",
                                     fmt::format("{}", fmt::join(matches, " AND ")), Relationship::ManyToOne});
    return outer;
}

}  // namespace

// Appends to `params` only through the dimension filters; the window and the cohort add conditions
// without bound values. Callers with several facts pass the same list to each call, so the order
// of calls fixes the placeholder order.
Result<ShiftBase> build_shift_base(const GeneratorContext& ctx, const BoundQuery& query, const ShiftBaseInputs& inputs,
                                   std::vector<std::string>& params) {
    const QueryRequest& request = *query.request;
    ShiftBase base;
    QueryPlan& plan = base.plan;
    plan.base_view = inputs.fact_view;
    plan.alias_map[inputs.fact_view] = inputs.fact_view;
    const std::vector<std::string> others = joined_views(ctx, query, inputs);
    RETURN_IF_ERROR(build_joins(ctx, plan, others, request.through));
    if (inputs.cohort != nullptr) add_lifespan_join(ctx.dialect, *inputs.cohort, plan);

    const EntityMap entities = build_entity_map(ctx, inputs.fact_view, others);
    RETURN_IF_ERROR(add_dimensions(ctx, plan, query.dimensions, entities));
    TRY(base.bucket, add_bucket(ctx, plan, request, inputs, entities));
    RETURN_IF_ERROR(add_base_measures(ctx, plan, inputs, entities));

    RETURN_IF_ERROR(add_dimension_filters(ctx, plan, query, entities, params));
    RETURN_IF_ERROR(add_segments(ctx, plan, query.segments, entities));
    TRY(std::string window, window_predicate(ctx, plan, request, inputs, entities));
    plan.where_clauses.push_back(std::move(window));
    if (inputs.cohort != nullptr) {
        TRY(std::string cohort, cohort_predicate(ctx, *inputs.cohort, plan));
        plan.where_clauses.push_back(std::move(cohort));
    }

    // Limit, offset and ordering belong to the final select. Applied here, a limit of 10 could cut
    // base rows that a compared period still needs.
    QueryRequest grouped = request;
    grouped.limit.reset();
    grouped.offset.reset();
    grouped.motif.reset();
    grouped.order.clear();
    // Tested only after build_joins has filled the plan. `base.plan` keeps the plan before the
    // rewrite, and the rewrite leaves its column list as it was.
    if (plan.multiplied_views.contains(inputs.fact_view)) {
        TRY(QueryPlan outer, deduplicated(ctx, plan, inputs));
        TRY(base.sql, assemble_select(ctx.layer, ctx.dialect, outer, grouped));
    } else {
        TRY(base.sql, assemble_select(ctx.layer, ctx.dialect, plan, grouped));
    }
    return base;
}

}  // namespace tessera
