/*
 * Turns motif parameter values into the text that stands for them in SQL. bind_literal refuses
 * null, arrays and objects first, then strings that read neither as a number nor as an identifier,
 * and only after that chooses the written form. default_literal uses the same written forms
 * without those checks. An accepted string is passed on exactly as received, with no quotes added,
 * so the scanners decide what may reach the SQL.
 */
#include "generators/motif/motif_literal.h"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "model/records/motif_window.h"

namespace tessera {

namespace {

// Returns `pos` itself when no digit stands there; the callers compare the two to tell "no digits"
// from "some".
std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos;
}

// `lower` must already be in lower case, since letters are folded in `text` alone.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// The text of a floating-point number: sign, digits with an optional fraction and exponent
// (`1`, `1.`, `1.5`, `.5`, `1e3`), or the names of infinity and not-a-number in any case.
// A scan rather than a backtracking pattern, which gives up on long runs of digits.
bool reads_as_float(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::string_view unsigned_part = text.substr(pos);
    for (std::string_view name : {"inf", "infinity", "nan"})
        if (equals_ignoring_ascii_case(unsigned_part, name)) return true;
    const std::size_t whole_end = skip_digits(text, pos);
    const bool has_whole = whole_end > pos;
    pos = whole_end;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        // A lone "." is refused, because a digit is needed on at least one side: "1." and ".5"
        // both pass.
        if (!has_whole && fraction_end == pos + 1) return false;
        pos = fraction_end;
    } else if (!has_whole) {
        return false;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exponent_end = skip_digits(text, pos);
        // "1e+" stops here, and its '+' fails the identifier test too, so bind_literal refuses it.
        // "1e" also stops here but still passes as an identifier.
        if (exponent_end == pos) return false;
        pos = exponent_end;
    }
    return pos == text.size();
}

bool is_identifier_text(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        char32_t c = decode_utf8(text, pos, length);
        if (c != U'.' && c != U'_' && !is_alphanumeric(c)) return false;
        // Steps over a whole decoded character, so that the next decode does not begin inside a
        // multi-byte one.
        pos += length;
    }
    return true;
}

}  // namespace

TextResult<std::string> bind_literal(std::string_view param, const Value& value) {
    if (value.is_null() || value.as_array() != nullptr || value.as_object() != nullptr)
        return text_error(fmt::format("Motif param '{}' has unsupported type: {}", param, json_text(value)));
    const std::string* text = value.as_string();
    if (text != nullptr && !reads_as_float(*text) && !is_identifier_text(*text))
        return text_error(fmt::format(
            "Motif param '{}' has unsafe value '{}' \u2014 only numbers and identifiers are allowed", param, *text));
    // Comes before the general forms, so a boolean or an identifier given as the window must
    // satisfy row_count_literal instead of being written as it is.
    if (param == kWindowParam) {
        if (std::optional<std::string> rows = row_count_literal(value)) return std::move(*rows);
        return text_error(fmt::format("Motif param '{}' {}", param, window_value_reason(value)));
    }
    if (const bool* b = std::get_if<bool>(&value.data)) return std::string(*b ? "1" : "0");
    if (text != nullptr) return *text;
    return json_text(value);
}

std::string default_literal(const Value& value) {
    if (const bool* b = std::get_if<bool>(&value.data)) return *b ? "1" : "0";
    if (const std::string* text = value.as_string()) return *text;
    return json_text(value);
}

}  // namespace tessera
