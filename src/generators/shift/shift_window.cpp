/*
 * Does the date arithmetic behind a shift and turns its failures into query errors. An interval is
 * first reduced by calendar_step to a count of months or days, and date_before and date_after both
 * move a date by that step through one helper. read_window and shift_bucket work on the time
 * dimension of the request, giving the dates asked for and a bucket that fits the shift.
 */
#include "generators/shift/shift_window.h"

#include <fmt/format.h>

#include "base/dates.h"
#include "model/query/date_range.h"

namespace tessera {

namespace {

using std::chrono::year_month_day;

std::unexpected<EngineError> calendar_error(const Interval& interval) {
    return query_error(
        fmt::format("date arithmetic with the interval '{}' leaves the supported calendar (0001-01-01 to 9999-12-31)",
                    interval_text(interval)));
}

// Months in one unit of a month-based interval (1, 3 or 12).
std::int64_t months_per_unit(IntervalUnit unit) {
    // The fallback of 1 also keeps the divisor in divides from being zero.
    return interval_months(Interval{1, unit}).value_or(1);
}

// Whether the shift is a whole number of buckets, without forming the shift's length.
bool divides(const Interval& shift, IntervalUnit bucket) {
    if (is_month_based(shift.unit)) {
        // Months differ in length, so a shift in months is never a fixed number of days or weeks.
        if (!is_month_based(bucket)) return false;
        const std::int64_t b = months_per_unit(bucket);
        // Both factors are reduced before they are multiplied, so the product stays below 144 and
        // cannot overflow. With year buckets, 4 quarters give 4 * 3 % 12 = 0 and pass, while 2
        // quarters give 6 and are refused.
        return (shift.count % b) * (months_per_unit(shift.unit) % b) % b == 0;
    }
    switch (bucket) {
        case IntervalUnit::Day: return true;
        // A shift in days fits week buckets when it is a multiple of 7, so 14 days pass and 10 do
        // not.
        case IntervalUnit::Week: return shift.unit == IntervalUnit::Week || shift.count % 7 == 0;
        case IntervalUnit::Month:
        case IntervalUnit::Quarter:
        case IntervalUnit::Year: return false;
    }
    return false;
}

Result<year_month_day> move(year_month_day date, const Interval& interval, bool forward) {
    TRY(CalendarStep step, calendar_step(interval));
    const std::int64_t amount = forward ? step.count : -step.count;
    auto moved = is_month_based(interval.unit) ? add_months_clamped(date, amount) : add_days(date, amount);
    // The step itself may be valid and still carry the date past either end of the calendar.
    if (!moved) return calendar_error(interval);
    return *moved;
}

}  // namespace

Result<Interval> read_shift_interval(std::string_view text) {
    auto interval = parse_interval(text);
    if (!interval) return query_error(std::move(interval).error());
    return *interval;
}

std::string interval_text(const Interval& interval) {
    return fmt::format("{} {}", interval.count, interval_unit_name(interval.unit));
}

Result<CalendarStep> calendar_step(const Interval& interval) {
    if (is_month_based(interval.unit)) {
        // If the length in months cannot be formed, control falls through to the shared error
        // below; days are not tried for a month-based unit.
        if (auto months = interval_months(interval)) return CalendarStep{*months, "month"};
    } else if (auto days = interval_days(interval)) {
        return CalendarStep{*days, "day"};
    }
    return calendar_error(interval);
}

Result<year_month_day> date_before(year_month_day date, const Interval& interval) {
    return move(date, interval, false);
}

Result<year_month_day> date_after(year_month_day date, const Interval& interval) {
    return move(date, interval, true);
}

Result<DateWindow> read_window(year_month_day today, const TimeDimensionQuery& td) {
    auto range = resolve_date_range(td.date_range, today);
    // A range that cannot be resolved and one without exactly two dates get the same message; the
    // check also guards the two index accesses below.
    if (!range || range->size() != 2)
        return query_error(fmt::format("shift measure requires a date_range on time dimension '{}'", td.dimension));
    auto start = parse_date((*range)[0]);
    if (!start) return query_error(std::move(start).error());
    auto end = parse_date((*range)[1]);
    if (!end) return query_error(std::move(end).error());
    return DateWindow{*start, *end};
}

Result<std::string> shift_bucket(const TimeDimensionQuery& td, const Interval& shift) {
    // Without a granularity the bucket takes the unit of the shift, which always divides it: a
    // shift of 2 weeks is bucketed by week.
    std::string granularity = td.granularity.value_or(std::string(interval_unit_name(shift.unit)));
    auto bucket = parse_interval_unit(granularity);
    if (!bucket) return query_error(fmt::format("unsupported bucket granularity '{}' for a shift", granularity));
    if (!divides(shift, *bucket))
        return query_error(fmt::format(
            "shift interval '{}' is not a whole multiple of the '{}' bucket; the time dimension granularity must "
            "evenly divide the shift (e.g. a 1-year shift needs month/quarter/year buckets, not week/day)",
            interval_text(shift), granularity));
    return granularity;
}

}  // namespace tessera
