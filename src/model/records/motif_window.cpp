/*
 * Decides whether a value can serve as a number of rows, yielding its text if so and the wording
 * of the refusal if not. Strings and numbers are first turned into text, then all pass the same
 * digit check.
 */
#include "model/records/motif_window.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <variant>

#include "base/json_writer.h"

namespace tessera {

namespace {

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos;
}

// Accepts "6" and "2.5"; refuses "", ".5", "6.", "-1" and "1e3", because digits must stand on both
// sides of a point and nothing may follow them.
bool is_plain_number_text(std::string_view text) {
    std::size_t pos = skip_digits(text, 0);
    if (pos == 0) return false;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        if (fraction_end == pos + 1) return false;
        pos = fraction_end;
    }
    return pos == text.size();
}

std::string shown_value(const Value& value) {
    if (const std::string* given = value.as_string()) return *given;
    // JSON has no notation for NaN or the infinities, so they are named here.
    if (const auto* d = std::get_if<double>(&value.data); d != nullptr && !std::isfinite(*d))
        return std::isnan(*d) ? "nan" : *d > 0 ? "inf" : "-inf";
    return json_text(value);
}

}  // namespace

// An accepted string is returned unchanged, leading zeros included. Values of other types and
// non-finite doubles leave `text` unset and give none.
std::optional<std::string> row_count_literal(const Value& value) {
    std::optional<std::string> text;
    if (const std::string* given = value.as_string()) text = *given;
    else if (const auto* i = std::get_if<std::int64_t>(&value.data)) text = std::to_string(*i);
    else if (const auto* u = std::get_if<std::uint64_t>(&value.data)) text = std::to_string(*u);
    else if (const auto* d = std::get_if<double>(&value.data); d != nullptr && std::isfinite(*d))
        text = number_text(*d);
    if (!text || !is_plain_number_text(*text)) return std::nullopt;
    return text;
}

std::string window_value_reason(const Value& value) {
    return fmt::format("must be a plain number of rows (digits, optionally with a decimal part), got '{}'",
                       shown_value(value));
}

}  // namespace tessera
