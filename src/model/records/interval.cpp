/*
 * Reads shift texts into a count and a unit, and converts such intervals into a length in months
 * or in days. Parsing splits the text into words, then reads the count and the unit, ending at the
 * first part that fails with a message quoting the text. Units form two families that are never
 * converted into each other, since a month has no fixed number of days; within a family the length
 * is the count times the unit's length, or none on overflow.
 */
#include "model/records/interval.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"

namespace tessera {

namespace {

// Words separated by runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
    // The words are views into `text` and must not outlive it. `word_start` is npos while the scan
    // is between words, so runs of white space yield no empty words.
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t length = 1;
        char32_t c = decode_utf8(text, pos, length);
        if (is_whitespace(c)) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += length;
    }
    // A word that reaches the end of the text has no white space after it to close it: in "1 year"
    // the loop adds "1" and this line adds "year".
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

// An optional sign followed by ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_count(std::string_view word) {
    // The sign is taken off by hand because `std::from_chars` accepts no "+", and no "-" for an
    // unsigned type.
    std::string_view digits = word;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Rejects a lone sign, a second sign as in "+-3", and fractions such as "1.5".
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Unsigned, because the magnitude of the lowest 64-bit value, 9223372036854775808, does not
    // fit in the signed type.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1) return std::nullopt;
    // Returned directly, since negating this magnitude as a signed number would overflow.
    if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

// Counts days for day and week but months for the rest, so the result means something only
// together with `is_month_based`: a week gives 7, a quarter 3.
std::int64_t unit_length(IntervalUnit unit) {
    switch (unit) {
        case IntervalUnit::Day: return 1;
        case IntervalUnit::Week: return 7;
        case IntervalUnit::Month: return 1;
        case IntervalUnit::Quarter: return 3;
        case IntervalUnit::Year: return 12;
    }
    return 1;
}

std::optional<std::int64_t> scaled_count(const Interval& interval) {
    std::int64_t result = 0;
    // The builtin returns true when the product does not fit, which avoids the undefined behavior
    // of signed overflow.
    if (__builtin_mul_overflow(interval.count, unit_length(interval.unit), &result)) return std::nullopt;
    return result;
}

}  // namespace

TextResult<Interval> parse_interval(std::string_view text) {
    std::vector<std::string_view> words = split_words(text);
    if (words.size() != 2)
        return text_error(fmt::format("invalid interval '{}': expected \"<int> <unit>\" (e.g. \"1 year\")", text));
    std::optional<std::int64_t> count = parse_count(words[0]);
    if (!count) return text_error(fmt::format("invalid interval count '{}' in '{}'", words[0], text));
    // `parse_count` lets negative numbers through so that "-1 day" gets this message and not the
    // one for an unreadable count; "-0 day" passes as zero.
    if (*count < 0) return text_error(fmt::format("interval count must be non-negative, got '{}'", text));
    std::optional<IntervalUnit> unit = parse_interval_unit(words[1]);
    if (!unit) return text_error(fmt::format("unknown interval unit '{}' in '{}'", words[1], text));
    return Interval{*count, *unit};
}

std::optional<IntervalUnit> parse_interval_unit(std::string_view word) {
    // `unit` is a view into this string, so the string needs a name that lives as long as the
    // comparisons. Lowering comes before the suffix test so that "DAYS" loses its "S" too.
    std::string lowered = to_lower(trim(word));
    std::string_view unit = lowered;
    if (unit.ends_with('s')) unit.remove_suffix(1);
    if (unit == "day") return IntervalUnit::Day;
    if (unit == "week") return IntervalUnit::Week;
    if (unit == "month") return IntervalUnit::Month;
    if (unit == "quarter") return IntervalUnit::Quarter;
    if (unit == "year") return IntervalUnit::Year;
    return std::nullopt;
}

std::string_view interval_unit_name(IntervalUnit unit) {
    switch (unit) {
        case IntervalUnit::Day: return "day";
        case IntervalUnit::Week: return "week";
        case IntervalUnit::Month: return "month";
        case IntervalUnit::Quarter: return "quarter";
        case IntervalUnit::Year: return "year";
    }
    return "";
}

bool is_month_based(IntervalUnit unit) {
    switch (unit) {
        case IntervalUnit::Day:
        case IntervalUnit::Week: return false;
        case IntervalUnit::Month:
        case IntervalUnit::Quarter:
        case IntervalUnit::Year: return true;
    }
    return false;
}

// None has two causes, a day-based unit or an overflow; `is_month_based` tells them apart. Two
// years give 24.
std::optional<std::int64_t> interval_months(const Interval& interval) {
    if (!is_month_based(interval.unit)) return std::nullopt;
    return scaled_count(interval);
}

// Three weeks give 21; one month gives none.
std::optional<std::int64_t> interval_days(const Interval& interval) {
    if (is_month_based(interval.unit)) return std::nullopt;
    return scaled_count(interval);
}

}  // namespace tessera
