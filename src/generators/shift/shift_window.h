// The calendar side of a shift query: intervals read as query errors, the requested window,
// the bucket it is grouped by, and dates moved by whole intervals.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "model/query/query_request.h"
#include "model/records/interval.h"

namespace tessera {

// Both bounds inclusive.
struct DateWindow {
    std::chrono::year_month_day start;
    std::chrono::year_month_day end;
};

// An interval as one calendar step: a number of months (month, quarter, year) or of days
// (day, week). `unit` is "month" or "day", the unit that date arithmetic in SQL receives.
struct CalendarStep {
    std::int64_t count = 0;
    std::string_view unit;
};

// The interval grammar with its reason as a QueryError.
Result<Interval> read_shift_interval(std::string_view text);

// "{count} {unit}" with the unit's name, e.g. "3 month".
std::string interval_text(const Interval& interval);

// The interval in months or days; fails when that length leaves the supported calendar.
Result<CalendarStep> calendar_step(const Interval& interval);

// The date one interval earlier or later. A month step keeps the day of month, clamped to the
// last day of the month reached (2024-03-31 minus one month is 2024-02-29).
Result<std::chrono::year_month_day> date_before(std::chrono::year_month_day date, const Interval& interval);
Result<std::chrono::year_month_day> date_after(std::chrono::year_month_day date, const Interval& interval);

// The resolved date range of the time dimension, which must hold exactly two dates.
Result<DateWindow> read_window(std::chrono::year_month_day today, const TimeDimensionQuery& td);

// The granularity the time dimension is bucketed by: its own, else the shift unit's name.
// Fails unless it is a calendar unit that evenly divides the shift.
Result<std::string> shift_bucket(const TimeDimensionQuery& td, const Interval& shift);

}  // namespace tessera
