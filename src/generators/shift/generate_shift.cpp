#include "generators/shift/generate_shift.h"

#include <fmt/format.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "generators/shift/cohort.h"
#include "generators/shift/shift_base.h"
#include "generators/shift/shift_layout.h"
#include "generators/shift/shift_measures.h"
#include "generators/shift/shift_window.h"
#include "sql/cte_names.h"
#include "sql/filters.h"
#include "sql/query_plan.h"
#include "sql/statement.h"

namespace tessera {

namespace {

// One comparison per distinct shift (calendar step and direction), in the order the shift
// measures are found; each shift measure reads the columns of its own comparison.
struct Comparisons {
    std::vector<ShiftJoin> joins;
    std::unordered_map<std::string, std::string> suffixes;  // shift measure name -> column suffix
};

Result<Comparisons> read_comparisons(const std::vector<ShiftRecord>& records) {
    Comparisons out;
    for (const ShiftRecord& record : records) {
        TRY(Interval interval, read_shift_interval(record.shift.by));
        TRY(CalendarStep step, calendar_step(interval));
        // "12 months" and "1 year" are the same comparison.
        auto same = std::find_if(out.joins.begin(), out.joins.end(), [&](const ShiftJoin& join) {
            return join.step.count == step.count && join.step.unit == step.unit &&
                   join.direction == record.shift.direction;
        });
        if (same == out.joins.end()) {
            const std::size_t n = out.joins.size() + 1;
            same = out.joins.insert(out.joins.end(),
                                    ShiftJoin{interval, record.shift.direction, step,
                                              n == 1 ? "prior" : fmt::format("prior_{}", n),
                                              n == 1 ? "__prior" : fmt::format("__prior_{}", n)});
        }
        out.suffixes.emplace(record.name, same->suffix);
    }
    return out;
}

Result<const BoundTimeDimension*> shift_time_dimension(const BoundQuery& query) {
    if (query.time_dimensions.empty())
        return query_error(
            "a shift measure needs a time window: add a time_dimension with a date_range (there is no current window "
            "to shift from)");
    if (query.time_dimensions.size() > 1)
        return query_error(fmt::format("a shift query uses one time dimension; '{}' cannot be added",
                                       query.time_dimensions[1].query->dimension));
    return &query.time_dimensions.front();
}

// The base query covers the compared periods too: before the window for a prior shift,
// after it for a next one, for every comparison.
Result<DateWindow> widen(const DateWindow& window, const std::vector<ShiftJoin>& joins) {
    DateWindow widened = window;
    for (const ShiftJoin& join : joins) {
        switch (join.direction) {
            case ShiftDirection::Prior: {
                TRY(auto start, date_before(window.start, join.interval));
                widened.start = std::min(widened.start, start);
                break;
            }
            case ShiftDirection::Next: {
                TRY(auto end, date_after(window.end, join.interval));
                widened.end = std::max(widened.end, end);
                break;
            }
        }
    }
    return widened;
}

// The grouping columns as they are, then each requested measure over the aligned columns.
Result<std::vector<FinalItem>> final_items(const GeneratorContext& ctx, const BoundQuery& query,
                                           const std::string& fact_view, const std::vector<ColumnInfo>& base_columns,
                                           const std::unordered_map<std::string, std::string>& suffixes) {
    std::vector<FinalItem> items;
    std::unordered_set<std::string> measure_columns;
    for (const ColumnInfo& column : base_columns) {
        if (column.kind == ColumnKind::Measure)
            measure_columns.insert(column.alias);
        else
            items.push_back({quote_identifier(ctx.dialect, column.alias), column});
    }
    for (const BoundMeasure& bound : query.measures) {
        TRY(std::string expression,
            aligned_measure_sql(ctx, bound.view, bound.measure->name, fact_view, measure_columns, suffixes));
        items.push_back({std::move(expression), {bound.reference, column_alias(bound.reference), ColumnKind::Measure}});
    }
    return items;
}

// One fact view's side of a shift query: its base, its aligned comparisons and the final
// items of its measures (after the grouping columns, as their quoted aliases).
struct FactShift {
    std::optional<NamedSelect> lifespan;
    std::string base_sql;
    std::string aligned_sql;
    std::vector<FinalItem> items;
};

struct SharedShift {
    BoundTimeDimension time_dimension;  // with the bucket granularity every fact uses
    DateWindow window;
};

Result<FactShift> fact_shift(const GeneratorContext& ctx, const BoundQuery& query, const ShiftMeasures& shifts,
                             const SharedShift& shared, std::string_view base_name, std::vector<std::string>& params) {
    TRY(Comparisons comparisons, read_comparisons(shifts.records));
    TRY(std::optional<CohortSettings> cohort_settings, read_cohort_settings(shifts.records));
    // A cohort is the set of instances alive across one comparison.
    if (cohort_settings && comparisons.joins.size() > 1)
        return query_error(
            "a cohort shift compares one window: it cannot stand beside shifts of another interval or direction in "
            "the same query; ask for them in separate queries");
    for (const ShiftJoin& join : comparisons.joins)
        RETURN_IF_ERROR(shift_bucket(*shared.time_dimension.query, join.interval));
    TRY(DateWindow widened, widen(shared.window, comparisons.joins));
    std::optional<Cohort> cohort;
    if (cohort_settings) {
        const ShiftJoin& first = comparisons.joins.front();
        TRY(cohort, resolve_cohort(ctx, *cohort_settings, shifts.fact_view, shared.window, first.interval,
                                   first.direction));
    }

    TRY(std::vector<std::string> base_measures, collect_base_measures(ctx, query.measures, shifts));
    const ShiftBaseInputs inputs{.fact_view = shifts.fact_view,
                                 .time_dimension = &shared.time_dimension,
                                 .granularity = *shared.time_dimension.query->granularity,
                                 .widened = widened,
                                 .base_measures = std::move(base_measures),
                                 .cohort = cohort ? &*cohort : nullptr};
    TRY(ShiftBase base, build_shift_base(ctx, query, inputs, params));

    FactShift out;
    out.base_sql = std::move(base.sql);
    out.aligned_sql =
        aligned_select(ctx.dialect, base_name, base.plan.columns, base.bucket, comparisons.joins, shared.window);
    TRY(out.items, final_items(ctx, query, shifts.fact_view, base.plan.columns, comparisons.suffixes));
    if (cohort && cohort->expression)
        out.lifespan = NamedSelect{quote_identifier(ctx.dialect, cohort->alias), cohort->expression->select};
    return out;
}

// Filters on measures test the aligned rows of the current period, each measure as the final
// select writes it (a shift measure is its compared value), so that no compared period loses
// rows before it is read. Their values are bound after those of every base query.
Result<std::vector<std::string>> measure_conditions(const GeneratorContext& ctx, const BoundQuery& query,
                                                    const std::vector<const FinalItem*>& measures,
                                                    std::vector<std::string>& params) {
    std::unordered_map<std::string, std::string> sql;
    for (const FinalItem* item : measures) sql.emplace(item->column.member, item->expression);
    std::vector<std::string> conditions;
    for (const BoundFilter& filter : query.filters) {
        if (!filter_is_on_measures(filter)) continue;
        TRY(std::string condition, compile_measure_filter(ctx.dialect, filter, sql, params));
        if (!condition.empty()) conditions.push_back(std::move(condition));
    }
    return conditions;
}

bool requested(const QueryRequest& request, const FinalItem& item) {
    return item.column.kind != ColumnKind::Measure || std::ranges::find(request.measures, item.column.member) !=
                                                          request.measures.end();
}

Cte named(std::string name, std::string_view select) { return {std::move(name), indent(select)}; }

// Several facts: each aligned on its own, then met on the distinct union of their grouping
// values, as the multi-fact path meets its facts. Facts of one view (a cohort beside the view's
// other measures) hold columns of the same names, so each first projects its measures in a
// table of its own (`final_names`, empty when the views differ).
Result<GeneratedSql> combine(const GeneratorContext& ctx, const BoundQuery& query,
                             const std::vector<std::string>& base_names, const std::vector<std::string>& aligned_names,
                             const std::vector<std::string>& final_names, std::vector<FactShift>& facts,
                             std::vector<std::string> params) {
    const QueryRequest& request = *query.request;
    const Dialect dialect = ctx.dialect;
    GeneratedSql out;
    std::vector<Cte> ctes;
    std::vector<std::string> grouping, selects;
    std::vector<JoinClause> joins;
    for (const FinalItem& item : facts.front().items)
        if (item.column.kind != ColumnKind::Measure) grouping.push_back(quote_identifier(dialect, item.column.alias));
    for (std::size_t i = 0; i < facts.size(); ++i) {
        std::string source = aligned_names[i];
        if (facts[i].lifespan) ctes.push_back(named(facts[i].lifespan->name, facts[i].lifespan->select));
        ctes.push_back(named(base_names[i], facts[i].base_sql));
        ctes.push_back(named(aligned_names[i], facts[i].aligned_sql));
        if (!final_names.empty()) {
            std::vector<std::string> projected = grouping;
            for (FinalItem& item : facts[i].items) {
                if (item.column.kind != ColumnKind::Measure) continue;
                std::string alias = quote_identifier(dialect, item.column.alias);
                projected.push_back(fmt::format("{} AS {}", item.expression, alias));
                item.expression = fmt::format("{}.{}", final_names[i], alias);
            }
            source = final_names[i];
            ctes.push_back(named(source, fmt::format("SELECT\n  {}\nFROM {}", fmt::join(projected, ",\n  "),
                                                     aligned_names[i])));
        }
        selects.push_back(fmt::format("SELECT\n  {}\nFROM {}", fmt::join(grouping, ",\n  "), source));
        std::vector<std::string> matches;
        for (const std::string& column : grouping)
            matches.push_back(null_safe_equals(dialect, "__dim_spine." + column, fmt::format("{}.{}", source, column)));
        joins.push_back({"LEFT", source, "", fmt::format("{}", fmt::join(matches, " AND "))});
    }
    ctes.push_back(named("__dim_spine", fmt::format("{}", fmt::join(selects, fmt::format("\n{}\n", union_distinct(dialect))))));

    std::vector<FinalItem> items;
    for (const FinalItem& item : facts.front().items)
        if (item.column.kind != ColumnKind::Measure)
            items.push_back({"__dim_spine." + quote_identifier(dialect, item.column.alias), item.column});
    std::vector<const FinalItem*> measures;
    for (const FactShift& fact : facts)
        for (const FinalItem& item : fact.items)
            if (item.column.kind == ColumnKind::Measure) measures.push_back(&item);
    for (const std::string& reference : request.measures)
        for (const FinalItem* item : measures)
            if (item->column.member == reference) items.push_back(*item);
    TRY(std::vector<std::string> conditions, measure_conditions(ctx, query, measures, params));
    TRY(std::string final, final_select(dialect, items, "__dim_spine" + joins_text(dialect, joins), conditions, query));
    out.sql = with_statement(ctes, final);
    out.params = std::move(params);
    for (FinalItem& item : items) out.columns.push_back(std::move(item.column));
    out.joins = true;  // each fact's comparison joins the spine
    return out;
}

}  // namespace

Result<GeneratedSql> generate_shift(const GeneratorContext& ctx, const BoundQuery& query) {
    const QueryRequest& request = *query.request;
    // Each requested measure belongs to the fact view of the shift measures it reaches (its own
    // view when it reaches none); every such view is a fact of its own, in order of first use.
    // A cohort keeps only the rows of its instances, so the measures that compare a cohort
    // stand apart from the other measures of their view, which keep every row. A measure that
    // only a filter names is computed in its fact too, for the filter to test, and not selected.
    std::vector<std::string> computed = request.measures;
    for (std::string& reference : filtered_measures(query))
        if (std::ranges::find(computed, reference) == computed.end()) computed.push_back(std::move(reference));
    std::vector<std::string> views;
    std::vector<bool> cohorts;
    std::vector<QueryRequest> per_view;
    std::vector<std::vector<BoundMeasure>> per_view_measures;
    for (std::size_t i = 0; i < computed.size(); ++i) {
        const std::string& reference = computed[i];
        std::vector<BoundMeasure> single;
        if (i < query.measures.size()) {
            single = {query.measures[i]};
        } else {
            TRY(single, bind_measures(ctx.layer, {reference}));
        }
        TRY(ShiftMeasures found, find_shift_measures(ctx, single));
        std::string view = found.records.empty() ? single.front().view : found.fact_view;
        const bool cohort = std::any_of(found.records.begin(), found.records.end(),
                                        [](const ShiftRecord& r) { return r.shift.comparable_by.has_value(); });
        std::size_t fact = 0;
        while (fact < views.size() && (views[fact] != view || cohorts[fact] != cohort)) ++fact;
        if (fact == views.size()) {
            views.push_back(view);
            cohorts.push_back(cohort);
            per_view.push_back(request);
            per_view.back().measures.clear();
            per_view_measures.emplace_back();
        }
        per_view[fact].measures.push_back(reference);
        per_view_measures[fact].push_back(std::move(single.front()));
    }
    // Each fact answers the request with its own measures.
    std::vector<BoundQuery> fact_queries;
    for (std::size_t i = 0; i < views.size(); ++i) {
        BoundQuery fact_query = query;
        fact_query.request = &per_view[i];
        fact_query.views = query_views(per_view[i]);
        fact_query.measures = std::move(per_view_measures[i]);
        fact_queries.push_back(std::move(fact_query));
    }
    std::vector<ShiftMeasures> shifts;
    const ShiftRecord* first_shift = nullptr;
    for (std::size_t i = 0; i < views.size(); ++i) {
        TRY(ShiftMeasures found, find_shift_measures(ctx, fact_queries[i].measures));
        if (found.records.empty()) found.fact_view = views[i];
        shifts.push_back(std::move(found));
    }
    for (const ShiftMeasures& found : shifts)
        if (first_shift == nullptr && !found.records.empty()) first_shift = &found.records.front();
    if (first_shift == nullptr) return query_error("internal: generate_shift called without a shift measure");

    TRY(const BoundTimeDimension* time_dimension, shift_time_dimension(query));
    // Periods are compared bucket by bucket, so the base query must be grouped.
    if (request.ungrouped)
        return query_error("a shift query compares grouped periods, so `ungrouped: true` cannot be used with it");
    TRY(DateWindow window, read_window(ctx.today, *time_dimension->query));
    TRY(Interval first_interval, read_shift_interval(first_shift->shift.by));
    TimeDimensionQuery bucketed = *time_dimension->query;
    TRY(bucketed.granularity, shift_bucket(*time_dimension->query, first_interval));
    const SharedShift shared{{&bucketed, time_dimension->view, time_dimension->dimension}, window};

    // Placeholders are numbered by their position in the statement's one list of values.
    std::vector<std::string> params;
    if (views.size() == 1) {
        TRY(FactShift fact, fact_shift(ctx, fact_queries.front(), shifts.front(), shared, "__shift_base", params));
        std::vector<const FinalItem*> measures;
        for (const FinalItem& item : fact.items)
            if (item.column.kind == ColumnKind::Measure) measures.push_back(&item);
        TRY(std::vector<std::string> conditions, measure_conditions(ctx, query, measures, params));
        std::erase_if(fact.items, [&](const FinalItem& item) { return !requested(request, item); });
        GeneratedSql generated;
        TRY(std::string final, final_select(ctx.dialect, fact.items, "__shift_aligned", conditions, query));
        generated.sql = shift_statement(fact.lifespan, fact.base_sql, fact.aligned_sql, final);
        generated.params = std::move(params);
        for (FinalItem& item : fact.items) generated.columns.push_back(std::move(item.column));
        generated.joins = true;  // the aligned periods join the base rows
        return generated;
    }
    CteNames names(ctx.dialect);
    std::vector<std::string> base_names, aligned_names;
    for (const std::string& view : views) base_names.push_back(names.add("__shift_base_", view));
    for (const std::string& view : views) aligned_names.push_back(names.add("__shift_aligned_", view));
    std::vector<std::string> final_names;
    for (std::size_t i = 0; i < views.size(); ++i)
        if (std::count(views.begin(), views.end(), views[i]) > 1) {
            for (const std::string& view : views) final_names.push_back(names.add("__shift_final_", view));
            break;
        }
    std::vector<FactShift> facts;
    for (std::size_t i = 0; i < views.size(); ++i) {
        TRY(FactShift fact, fact_shift(ctx, fact_queries[i], shifts[i], shared, base_names[i], params));
        facts.push_back(std::move(fact));
    }
    return combine(ctx, query, base_names, aligned_names, final_names, facts, std::move(params));
}

}  // namespace tessera
