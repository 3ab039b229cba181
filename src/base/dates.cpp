/*
 * Reads, writes and shifts calendar dates by turning them into plain counts of days or months,
 * where range checks and addition are integer arithmetic. The bounds of the supported calendar are
 * computed once in the same counts. Each shift first checks its starting date, then compares the
 * requested offset with the distance left to each bound, and only then adds, so a huge offset
 * gives no date instead of overflowing.
 */
#include "base/dates.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace tessera {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month;
using std::chrono::year_month_day;

// Days since 1970-01-01, negative before it.
constexpr std::int64_t day_number(year_month_day date) { return sys_days{date}.time_since_epoch().count(); }

constexpr std::int64_t kFirstDay = day_number(year{kMinSupportedYear} / 1 / 1);
constexpr std::int64_t kLastDay = day_number(year{kMaxSupportedYear} / 12 / 31);

// Months counted from January of year 0.
constexpr std::int64_t month_number(year_month ym) {
    // Months are counted from zero within the year, so March 2024 is 2024 * 12 + 2 = 24290.
    return std::int64_t{static_cast<int>(ym.year())} * 12 + static_cast<unsigned>(ym.month()) - 1;
}

constexpr std::int64_t kFirstMonth = month_number(year{kMinSupportedYear} / 1);
constexpr std::int64_t kLastMonth = month_number(year{kMaxSupportedYear} / 12);

// Reads a run of `min`..`max` ASCII digits at `pos`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max) {
    unsigned value = 0;
    std::size_t count = 0;
    // Stopping at `max` leaves further digits unread: in "2024-003-05" the month reads as "00" and
    // the dash check then meets "3". With at most four digits the value cannot overflow.
    while (pos < text.size() && count < max && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
        ++count;
    }
    // `pos` has already moved past the digits read, so a caller must give up after a failure.
    if (count < min) return std::nullopt;
    return value;
}

bool read_dash(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    return true;
}

}  // namespace

bool is_supported_date(year_month_day date) {
    // ok() comes first because a year within range says nothing about a day such as February 30.
    return date.ok() && date.year() >= year{kMinSupportedYear} && date.year() <= year{kMaxSupportedYear};
}

std::optional<year_month_day> read_date(std::string_view text) {
    std::size_t pos = 0;
    const auto y = read_digits(text, pos, 4, 4);
    if (!y || !read_dash(text, pos)) return std::nullopt;
    const auto m = read_digits(text, pos, 1, 2);
    if (!m || !read_dash(text, pos)) return std::nullopt;
    const auto d = read_digits(text, pos, 1, 2);
    // Anything left after the day, even a space, makes the text no date.
    if (!d || pos != text.size()) return std::nullopt;
    const year_month_day date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
    if (!is_supported_date(date)) return std::nullopt;
    return date;
}

std::string format_date(year_month_day date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

year_month_day today_local() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the caller's buffer, so threads do not share a result.
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) {
        return year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                              day{static_cast<unsigned>(local.tm_mday)}};
    }
    // Without a local time the date falls back to the system clock's, which is in UTC.
    return year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
}

std::optional<year_month_day> add_days(year_month_day date, std::int64_t days) {
    // An impossible or out-of-range start is refused before it is turned into a day number.
    if (!is_supported_date(date)) return std::nullopt;
    const std::int64_t from = day_number(date);
    // Both bounds are small, so neither comparison can overflow.
    if (days < kFirstDay - from || days > kLastDay - from) return std::nullopt;
    return year_month_day{sys_days{std::chrono::days{from + days}}};
}

std::optional<year_month> add_months(year_month ym, std::int64_t months) {
    if (!ym.ok() || ym.year() < year{kMinSupportedYear} || ym.year() > year{kMaxSupportedYear}) return std::nullopt;
    const std::int64_t from = month_number(ym);
    // Compares before adding, so `from + months` stays within bounds for every offset that gets
    // through.
    if (months < kFirstMonth - from || months > kLastMonth - from) return std::nullopt;
    const std::int64_t target = from + months;
    // Undoes month_number. Three months before March 2024 is 24287, which splits into year 2023
    // and remainder 11, so December. The target is never negative here, so division and remainder
    // need no correction.
    return year{static_cast<int>(target / 12)} / month{static_cast<unsigned>(target % 12 + 1)};
}

std::optional<year_month_day> add_months_clamped(year_month_day date, std::int64_t months) {
    if (!is_supported_date(date)) return std::nullopt;
    // The day is set aside while the month moves, then fitted to the month reached.
    const auto target = add_months(date.year() / date.month(), months);
    if (!target) return std::nullopt;
    const day last = (*target / std::chrono::last).day();
    // January 31, 2024 plus one month gives min(31, 29), so February 29.
    return *target / std::min(date.day(), last);
}

}  // namespace tessera
