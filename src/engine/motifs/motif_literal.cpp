#include "engine/motifs/motif_literal.h"

#include <fmt/format.h>

#include <variant>

#include "util/json_writer.h"
#include "util/regex.h"
#include "util/unicode.h"

namespace tessera {

namespace {

// The text of a floating-point number: sign, digits with an optional fraction and
// exponent, or the names of infinity and not-a-number.
bool reads_as_float(std::string_view text) {
    static const Regex pattern(R"(^[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:inf|infinity|nan))\z)");
    return pattern.search(text);
}

bool is_identifier_text(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        char32_t c = decode_utf8(text, pos, length);
        if (c != U'.' && c != U'_' && !is_alphanumeric(c)) return false;
        pos += length;
    }
    return true;
}

}  // namespace

TextResult<std::string> bind_literal(std::string_view param, const Value& value) {
    if (const bool* b = std::get_if<bool>(&value.data)) return std::string(*b ? "1" : "0");
    if (const std::string* text = value.as_string()) {
        if (reads_as_float(*text) || is_identifier_text(*text)) return *text;
        return text_error(fmt::format(
            "Motif param '{}' has unsafe value '{}' \u2014 only numbers and identifiers are allowed", param, *text));
    }
    if (value.is_null() || value.as_array() != nullptr || value.as_object() != nullptr)
        return text_error(fmt::format("Motif param '{}' has unsupported type: {}", param, json_text(value)));
    return json_text(value);
}

std::string default_literal(const Value& value) {
    if (const bool* b = std::get_if<bool>(&value.data)) return *b ? "1" : "0";
    if (const std::string* text = value.as_string()) return *text;
    return json_text(value);
}

}  // namespace tessera
