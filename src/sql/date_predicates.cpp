/*
 * Reads calendar dates strictly and writes range conditions whose bounds are bound as parameters,
 * start before end.
 */
#include "sql/date_predicates.h"

#include <fmt/format.h>

#include "base/dates.h"

namespace tessera {

std::optional<std::string> next_calendar_day(std::string_view date) {
    auto parsed = read_date(date);
    if (!parsed) return std::nullopt;
    auto next = add_days(*parsed, 1);
    if (!next) return std::nullopt;
    return format_date(*next);
}

bool is_bare_date(std::string_view value) {
    // The length is tested first, so the two index reads stay inside the text.
    if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
    return read_date(value).has_value();
}

std::string date_range_condition(Dialect dialect, std::string_view e, bool whole_days, const std::string& start,
                                 const std::string& end, std::vector<std::string>& params) {
    std::string p1 = bind_param(dialect, start, params);
    if (whole_days && is_bare_date(end)) {
        // An end of 2024-01-31 becomes "< 2024-02-01". If no next day can be formed, the inclusive
        // form below is used.
        if (auto next = next_calendar_day(end)) {
            std::string p2 = bind_param(dialect, *next, params);
            return fmt::format("{0} >= {1} AND {0} < {2}", e, p1, p2);
        }
    }
    std::string p2 = bind_param(dialect, end, params);
    return fmt::format("{0} >= {1} AND {0} <= {2}", e, p1, p2);
}

}  // namespace tessera
