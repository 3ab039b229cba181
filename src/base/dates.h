// Calendar dates: reading and writing "YYYY-MM-DD", today's local date, and day and month
// arithmetic that stays inside the supported calendar range.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessera {

// The supported calendar: 0001-01-01 to 9999-12-31, exactly the dates that "%Y-%m-%d" writes
// and reads back with a four-digit year. Arithmetic that would leave it gives no date.
inline constexpr int kMinSupportedYear = 1;
inline constexpr int kMaxSupportedYear = 9999;

// A valid date inside the supported calendar.
bool is_supported_date(std::chrono::year_month_day date);

// "%Y-%m-%d" read strictly: four ASCII digits of year, one or two of month and of day, nothing
// else, and a valid date of the supported calendar ("2024-02-30" is none).
std::optional<std::chrono::year_month_day> read_date(std::string_view text);

// "YYYY-MM-DD" with the year zero-padded to four digits.
std::string format_date(std::chrono::year_month_day date);

// The current calendar date in the machine's local time zone.
std::chrono::year_month_day today_local();

// `date` moved by `days` (either sign); none when the result leaves the supported calendar.
std::optional<std::chrono::year_month_day> add_days(std::chrono::year_month_day date, std::int64_t days);

// The month `months` (either sign) away from `month`; none when it leaves the supported calendar.
std::optional<std::chrono::year_month> add_months(std::chrono::year_month month, std::int64_t months);

// `date` moved by `months`, its day clamped to the target month's last day (Jan 31 + 1 month is
// the last day of February); none when the result leaves the supported calendar.
std::optional<std::chrono::year_month_day> add_months_clamped(std::chrono::year_month_day date,
                                                              std::int64_t months);

}  // namespace tessera
