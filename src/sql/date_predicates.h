// Date comparisons shared by every path. A bare calendar date compared with a
// `datetime` dimension stands for the whole day, so "up to and including" a day
// becomes "before the next day".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/dialect.h"

namespace tessera {

// "YYYY-MM-DD" read strictly as a whole text; the next day in the same form.
std::optional<std::string> next_calendar_day(std::string_view date);

// Exactly four digits, "-", two digits, "-", two digits, naming a real day.
bool is_bare_date(std::string_view value);

// "{e} >= {p1} AND {e} <= {p2}", or "{e} >= {p1} AND {e} < {next day}" when the
// dimension holds timestamps and the end is a bare date.
std::string date_range_condition(Dialect dialect, std::string_view e, bool whole_days, const std::string& start,
                                 const std::string& end, std::vector<std::string>& params);

}  // namespace tessera
