/*
 * Turns relative date phrases into pairs of inclusive days, checks date ranges and reads single
 * dates. A phrase is normalised in resolve_phrase, looked up in a table of fixed phrases and then
 * tried as "last N units"; resolving and checking share that path, so both accept the same
 * phrases. Calendar steps pass optionals along, so a date that cannot be reached ends as "no
 * range". Resolving then hands the input back unchanged, while check_date_range reports an error.
 */
#include "model/query/date_range.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/dates.h"
#include "base/regex.h"
#include "base/unicode.h"

namespace tessera {

namespace {

using std::chrono::year_month;
using std::chrono::year_month_day;

// First and last day, both inclusive.
using DayRange = std::pair<year_month_day, year_month_day>;

// Gathers the missing-end test in one place, so the table entries can pass the results of date
// arithmetic straight in.
std::optional<DayRange> day_range(std::optional<year_month_day> first, std::optional<year_month_day> last) {
    if (!first || !last) return std::nullopt;
    return DayRange{*first, *last};
}

// From the 1st of `first` to the last day of `last`.
std::optional<DayRange> month_range(std::optional<year_month> first, std::optional<year_month> last) {
    // Dividing by `last` picks the real end of the month, so February ends on the 28th or 29th by
    // year.
    if (!first || !last) return std::nullopt;
    return DayRange{*first / 1, *last / std::chrono::last};
}

year_month month_of(year_month_day date) { return date.year() / date.month(); }

// Weeks run Monday to Sunday.
std::optional<year_month_day> monday_of(year_month_day date) {
    // iso_encoding counts Monday as 1 and Sunday as 7, so a Wednesday steps back 2 days and a
    // Sunday 6. Sunday therefore belongs to the week that began before it.
    const std::chrono::weekday weekday{std::chrono::sys_days{date}};
    return add_days(date, -static_cast<std::int64_t>(weekday.iso_encoding() - 1));
}

// Quarters start in January, April, July and October.
year_month quarter_of(year_month_day date) {
    // The integer division rounds down to the quarter. August is 8: (8 - 1) / 3 = 2, and 2 * 3 + 1
    // = 7, so July.
    const unsigned first_month = (static_cast<unsigned>(date.month()) - 1) / 3 * 3 + 1;
    return date.year() / std::chrono::month{first_month};
}

// Passes an absent date through, so steps can be chained without a test after each one.
std::optional<year_month_day> shifted_days(std::optional<year_month_day> date, std::int64_t days) {
    if (!date) return std::nullopt;
    return add_days(*date, days);
}

std::optional<year_month> shifted_months(std::optional<year_month> month, std::int64_t months) {
    if (!month) return std::nullopt;
    return add_months(*month, months);
}

// The resolver is a plain function pointer, so the lambdas in the table must stay without
// captures.
struct FixedPhrase {
    std::string_view phrase;
    std::optional<DayRange> (*resolve)(year_month_day today);
};

// The "this" forms cover the whole period, so they may end after today, while the "last" forms
// cover the whole period before it. If today is Wednesday the 15th, "this week" is the 13th to the
// 19th and "last week" the 6th to the 12th. Phrases are written in lower case with single spaces,
// because the lookup compares them exactly.
constexpr FixedPhrase kFixedPhrases[] = {
    {"today", [](year_month_day t) { return day_range(t, t); }},
    {"yesterday", [](year_month_day t) { return day_range(add_days(t, -1), add_days(t, -1)); }},
    {"this week", [](year_month_day t) { return day_range(monday_of(t), shifted_days(monday_of(t), 6)); }},
    {"this month", [](year_month_day t) { return month_range(month_of(t), month_of(t)); }},
    {"this quarter", [](year_month_day t) { return month_range(quarter_of(t), add_months(quarter_of(t), 2)); }},
    {"this year", [](year_month_day t) { return month_range(t.year() / 1, t.year() / 12); }},
    {"last week",
     [](year_month_day t) { return day_range(shifted_days(monday_of(t), -7), shifted_days(monday_of(t), -1)); }},
    {"last month",
     [](year_month_day t) {
         const auto previous = add_months(month_of(t), -1);
         return month_range(previous, previous);
     }},
    {"last quarter",
     [](year_month_day t) {
         // In May the current quarter starts in April; three months back is January, and two
         // months on from there is March.
         const auto previous = add_months(quarter_of(t), -3);
         return month_range(previous, shifted_months(previous, 2));
     }},
    {"last year",
     [](year_month_day t) { return month_range(add_months(t.year() / 1, -12), add_months(t.year() / 12, -12)); }},
};

// "last N days" and the like: from N units before today up to yesterday; the month and year
// forms cap the day of month at 28. A count the calendar cannot reach gives no range.
std::optional<DayRange> resolve_last_n(std::string_view phrase, year_month_day today) {
    // Expects text already trimmed and in lower case. Unlike the fixed phrases, it allows several
    // spaces between the words.
    static const Regex pattern(R"(^last\s+(\d+)\s+(day|days|week|weeks|month|months|year|years)$)");
    RegexMatch match;
    if (!pattern.find(phrase, 0, match)) return std::nullopt;
    const std::string_view digits = match.group(phrase, 1);
    std::int64_t count = 0;
    // Digits too large for 64 bits make from_chars report an error, and the end test demands that
    // the whole group was read.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;

    // Weeks are 7 days and years 12 months; a count whose product leaves 64 bits is too large.
    const char unit = match.group(phrase, 2).front();
    // The first letter identifies the unit, as d, w, m and y differ; singular and plural are thus
    // treated alike.
    const std::int64_t per_unit = unit == 'w' ? 7 : unit == 'y' ? 12 : 1;
    // Tested by division before multiplying, because signed overflow is undefined behaviour.
    if (count > std::numeric_limits<std::int64_t>::max() / per_unit) return std::nullopt;
    const std::int64_t back = per_unit * count;
    // Today is left out. On the 15th, "last 2 weeks" goes back 14 days and gives the 1st to the
    // 14th, exactly 14 days.
    const auto yesterday = add_days(today, -1);
    if (unit == 'd' || unit == 'w') return day_range(add_days(today, -back), yesterday);
    const auto first = add_months(month_of(today), -back);
    if (!first) return std::nullopt;
    // Every month has a 28th, so the capped day exists in whichever month is reached: on 31 May,
    // "last 1 month" gives 28 April to 30 May.
    return day_range(*first / std::min(today.day(), std::chrono::day{28}), yesterday);
}

std::optional<DayRange> resolve_phrase(std::string_view text, year_month_day today) {
    // Stops before any resolver runs its calendar arithmetic on a date outside the supported
    // range.
    if (!is_supported_date(today)) return std::nullopt;
    const std::string phrase = to_lower(trim(text));
    for (const FixedPhrase& fixed : kFixedPhrases) {
        if (fixed.phrase == phrase) return fixed.resolve(today);
    }
    return resolve_last_n(phrase, today);
}

// A date as the comparison stages read it: the first 10 bytes as "YYYY-MM-DD" (a time of day
// may follow).
bool starts_with_date(std::string_view text) {
    constexpr std::size_t kDateLength = 10;
    return text.size() >= kDateLength && read_date(text.substr(0, kDateLength));
}

// Quoted in the error text only. It is not derived from the table or the pattern, so it must be
// changed by hand along with them.
constexpr std::string_view kKnownPhrases =
    "today, yesterday, this week, this month, this quarter, this year, last week, last month, last quarter, "
    "last year, last N days, last N weeks, last N months, last N years";

// `today` is a callable rather than a date, so the clock is not read for an absent range or for a
// list of other than one text.
template <class Today>
std::optional<std::vector<std::string>> resolve(const std::optional<std::vector<std::string>>& date_range,
                                                Today&& today) {
    if (!date_range || date_range->size() != 1) return date_range;
    const auto range = resolve_phrase(date_range->front(), today());
    if (!range) return date_range;
    return std::vector<std::string>{format_date(range->first), format_date(range->second)};
}

}  // namespace

std::optional<std::vector<std::string>> resolve_date_range(const std::optional<std::vector<std::string>>& date_range,
                                                           year_month_day today) {
    return resolve(date_range, [today] { return today; });
}

std::optional<std::vector<std::string>> resolve_date_range_today(
    const std::optional<std::vector<std::string>>& date_range) {
    return resolve(date_range, today_local);
}

Result<void> check_date_range(const std::vector<std::string>& date_range, std::string_view dimension,
                              year_month_day today) {
    // A lone text has to be a phrase, so a single plain date is refused here.
    if (date_range.size() == 1) {
        if (resolve_phrase(date_range.front(), today)) return {};
        return query_error(fmt::format(
            "Unknown date range '{}' on time dimension '{}': expected two dates (YYYY-MM-DD) or one of the phrases {}",
            date_range.front(), dimension, kKnownPhrases));
    }
    // An empty list ends here too, reported as holding 0 texts.
    if (date_range.size() != 2)
        return query_error(fmt::format(
            "The date_range of time dimension '{}' holds {} texts: expected two dates (YYYY-MM-DD) or one phrase",
            dimension, date_range.size()));
    // Phrases are not resolved in a pair: "today" twice fails as an invalid date. The first bad
    // text ends the check.
    for (const std::string& text : date_range)
        if (!starts_with_date(text))
            return query_error(fmt::format("Invalid date '{}' in the date_range of time dimension '{}': expected "
                                           "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS",
                                           text, dimension));
    return {};
}

TextResult<year_month_day> parse_date(std::string_view text) {
    constexpr std::size_t kDateLength = 10;
    std::string_view head = text;
    // In UTF-8 a byte of the form 10xxxxxx continues a character. If the byte after the tenth is
    // one, cutting there would split a character, so the whole text goes to read_date instead. A
    // text shorter than ten bytes is also passed whole.
    const bool ends_character =
        text.size() == kDateLength ||
        (text.size() > kDateLength && (static_cast<unsigned char>(text[kDateLength]) & 0xC0) != 0x80);
    if (ends_character) head = text.substr(0, kDateLength);
    if (auto date = read_date(head)) return *date;
    return text_error(fmt::format("invalid date '{}': expected YYYY-MM-DD", text));
}

}  // namespace tessera
