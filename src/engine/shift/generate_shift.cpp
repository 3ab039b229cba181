#include "engine/shift/generate_shift.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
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
Result<std::vector<FinalItem>> final_items(const GeneratorContext& ctx, const QueryRequest& request,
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
    for (const std::string& reference : request.measures) {
        TRY(MemberPath path, parse_member_path(reference));
        TRY(std::string expression,
            aligned_measure_sql(ctx, path.view, path.member, fact_view, measure_columns, suffixes));
        items.push_back({std::move(expression), {reference, column_alias(reference), ColumnKind::Measure}});
    }
    return items;
}

}  // namespace

Result<GeneratedSql> generate_shift(GeneratorContext& ctx, const QueryRequest& request) {
    TRY(ShiftMeasures shifts, find_shift_measures(ctx, request));
    TRY(Comparisons comparisons, read_comparisons(shifts.records));
    const Interval& shift = comparisons.joins.front().interval;
    const ShiftDirection direction = comparisons.joins.front().direction;
    TRY(std::optional<CohortSettings> cohort_settings, read_cohort_settings(shifts.records));
    // A cohort is the set of instances alive across one comparison.
    if (cohort_settings && comparisons.joins.size() > 1)
        return query_error(
            "a cohort shift compares one window: it cannot stand beside shifts of another interval or direction in "
            "the same query; ask for them in separate queries");

    TRY(const TimeDimensionQuery* time_dimension, shift_time_dimension(request));
    // Periods are compared bucket by bucket, so the base query must be grouped.
    if (request.ungrouped)
        return query_error("a shift query compares grouped periods, so `ungrouped: true` cannot be used with it");
    TRY(DateWindow window, read_window(ctx.today, *time_dimension));
    TRY(std::string granularity, shift_bucket(*time_dimension, shift));
    for (const ShiftJoin& join : comparisons.joins) RETURN_IF_ERROR(shift_bucket(*time_dimension, join.interval));
    TRY(DateWindow widened, widen(window, comparisons.joins));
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

    const std::string aligned = aligned_select(ctx.dialect, base.plan.columns, base.bucket, comparisons.joins, window);
    TRY(std::vector<FinalItem> items,
        final_items(ctx, request, shifts.fact_view, base.plan.columns, comparisons.suffixes));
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
