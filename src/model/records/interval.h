// Shift intervals: a non-negative count and a calendar unit ("1 year", "3 months").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/engine_error.h"

namespace tessera {

enum class IntervalUnit { Day, Week, Month, Quarter, Year };

struct Interval {
    std::int64_t count = 0;
    IntervalUnit unit = IntervalUnit::Day;

    bool operator==(const Interval&) const = default;
};

// Reads "<int> <unit>": exactly two words separated by white space, a non-negative
// 64-bit count and a unit word as `parse_interval_unit` reads it. The error is the
// reason text that shift messages embed.
TextResult<Interval> parse_interval(std::string_view text);

// The word trimmed, lower-cased and stripped of one trailing "s": "Months" is a month.
std::optional<IntervalUnit> parse_interval_unit(std::string_view word);

// "day", "week", "month", "quarter", "year".
std::string_view interval_unit_name(IntervalUnit unit);

// Month and quarter and year are counted in months; day and week in days.
bool is_month_based(IntervalUnit unit);

// The interval's length in months for a month-based unit; none for a day-based
// unit or when the length does not fit in 64 bits.
std::optional<std::int64_t> interval_months(const Interval& interval);

// The interval's length in days for a day-based unit; none for a month-based
// unit or when the length does not fit in 64 bits.
std::optional<std::int64_t> interval_days(const Interval& interval);

}  // namespace tessera
