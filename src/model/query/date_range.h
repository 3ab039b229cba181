// Date ranges of time dimensions: relative phrases ("last month", "last 7 days") resolved
// against today's date, and the date reading used by comparison queries.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"

namespace tessera {

// Absent stays absent; a list of other than one text is copied unchanged. A single recognised
// phrase becomes its first and last day, both inclusive, as "YYYY-MM-DD"; any other text
// (including a count too large for the calendar) is handed on unchanged.
std::optional<std::vector<std::string>> resolve_date_range(const std::optional<std::vector<std::string>>& date_range,
                                                           std::chrono::year_month_day today);

// The same against today's date in the local time zone, read only when a phrase needs it.
std::optional<std::vector<std::string>> resolve_date_range_today(
    const std::optional<std::vector<std::string>>& date_range);

// A range the SQL stages can apply: one phrase that resolves against `today`, or two dates (each
// possibly with a time of day). Anything else is a QueryError naming the text and the phrases
// that work, so that a mistyped range never leaves a query without its date condition.
Result<void> check_date_range(const std::vector<std::string>& date_range, std::string_view dimension,
                              std::chrono::year_month_day today);

// The first 10 bytes of the text (the whole text when shorter or when they would cut a
// character) read as "%Y-%m-%d"; otherwise "invalid date '{text}': expected YYYY-MM-DD".
TextResult<std::chrono::year_month_day> parse_date(std::string_view text);

}  // namespace tessera
