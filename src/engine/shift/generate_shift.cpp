#include "engine/shift/generate_shift.h"

#include <fmt/format.h>

#include <unordered_set>

#include "engine/member_sql/member_path.h"
#include "engine/shift/cohort.h"
#include "engine/shift/shift_base.h"
#include "engine/shift/shift_layout.h"
#include "engine/shift/shift_measures.h"
#include "engine/shift/shift_window.h"
#include "engine/sql_generator/query_plan.h"

namespace tessera {

namespace {

// All shifts of one query move by the same interval in the same direction.
Result<Interval> agreed_interval(const std::vector<ShiftRecord>& records) {
    std::vector<Interval> intervals;
    for (const ShiftRecord& record : records) {
        TRY(Interval interval, read_shift_interval(record.shift.by));
        intervals.push_back(interval);
    }
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (intervals[i] != intervals[0] || records[i].shift.direction != records[0].shift.direction)
            return query_error(fmt::format(
                "shift measure '{}' uses a different by/direction than another shift in the same query; mixing "
                "shift windows in one query is not supported (TODO)",
                records[i].name));
    }
    return intervals[0];
}

Result<const TimeDimensionQuery*> shift_time_dimension(const QueryRequest& request) {
    if (request.time_dimensions.empty())
        return query_error(
            "a shift measure needs a time window: add a time_dimension with a date_range (there is no current window "
            "to shift from)");
    if (request.time_dimensions.size() > 1)
        return query_error(fmt::format("a shift query uses one time dimension; '{}' cannot be added",
                                       request.time_dimensions[1].dimension));
    return &request.time_dimensions.front();
}

// The base query covers the compared periods too: before the window for a prior shift,
// after it for a next one.
Result<DateWindow> widen(const DateWindow& window, const Interval& shift, ShiftDirection direction) {
    DateWindow widened = window;
    switch (direction) {
        case ShiftDirection::Prior: {
            TRY(widened.start, date_before(window.start, shift));
            break;
        }
        case ShiftDirection::Next: {
            TRY(widened.end, date_after(window.end, shift));
            break;
        }
    }
    return widened;
}

// The grouping columns as they are, then each requested measure over the aligned columns.
Result<std::vector<FinalItem>> final_items(const GeneratorContext& ctx, const QueryRequest& request,
                                           const std::string& fact_view, const std::vector<ColumnInfo>& base_columns) {
    std::vector<FinalItem> items;
    std::unordered_set<std::string> measure_columns;
    for (const ColumnInfo& column : base_columns) {
        if (column.kind == ColumnKind::Measure)
            measure_columns.insert(column.alias);
        else
            items.push_back({quote_identifier(ctx.dialect, column.alias), column});
    }
    for (const std::string& reference : request.measures) {
        TRY(MemberPath path, parse_member_path(reference));
        TRY(std::string expression, aligned_measure_sql(ctx, path.view, path.member, fact_view, measure_columns));
        items.push_back({std::move(expression), {reference, column_alias(reference), ColumnKind::Measure}});
    }
    return items;
}

}  // namespace

Result<GeneratedSql> generate_shift(GeneratorContext& ctx, const QueryRequest& request) {
    TRY(ShiftMeasures shifts, find_shift_measures(ctx, request));
    TRY(Interval shift, agreed_interval(shifts.records));
    const ShiftDirection direction = shifts.records.front().shift.direction;
    TRY(std::optional<CohortSettings> cohort_settings, read_cohort_settings(shifts.records));

    TRY(const TimeDimensionQuery* time_dimension, shift_time_dimension(request));
    // Periods are compared bucket by bucket, so the base query must be grouped.
    if (request.ungrouped)
        return query_error("a shift query compares grouped periods, so `ungrouped: true` cannot be used with it");
    TRY(DateWindow window, read_window(ctx.today, *time_dimension));
    TRY(std::string granularity, shift_bucket(*time_dimension, shift));
    TRY(DateWindow widened, widen(window, shift, direction));
    TRY(CalendarStep step, calendar_step(shift));
    std::optional<Cohort> cohort;
    if (cohort_settings) {
        TRY(cohort, resolve_cohort(ctx, *cohort_settings, shifts.fact_view, window, shift, direction));
    }

    TRY(std::vector<std::string> base_measures, collect_base_measures(ctx, request, shifts));
    const ShiftBaseInputs inputs{.fact_view = shifts.fact_view,
                                 .time_dimension = time_dimension,
                                 .granularity = std::move(granularity),
                                 .widened = widened,
                                 .base_measures = std::move(base_measures),
                                 .cohort = cohort ? &*cohort : nullptr};
    TRY(ShiftBase base, build_shift_base(ctx, request, inputs));

    const std::string aligned = aligned_select(ctx.dialect, base.plan.columns, base.bucket, step, direction, window);
    TRY(std::vector<FinalItem> items, final_items(ctx, request, shifts.fact_view, base.plan.columns));
    std::optional<NamedSelect> lifespan;
    if (cohort && cohort->expression)
        lifespan = NamedSelect{quote_identifier(ctx.dialect, cohort->alias), cohort->expression->select};

    GeneratedSql generated;
    generated.sql = shift_statement(lifespan, base.sql, aligned, final_select(ctx.dialect, items, request));
    generated.params = std::move(base.plan.params);
    for (FinalItem& item : items) generated.columns.push_back(std::move(item.column));
    return generated;
}

}  // namespace tessera
