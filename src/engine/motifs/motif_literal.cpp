#include "engine/motifs/motif_literal.h"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "util/regex.h"
#include "util/unicode.h"

namespace tessera {

namespace {

std::string json_number(double d) {
    if (!std::isfinite(d)) return "null";
    std::string text = fmt::format("{}", d);
    if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    return out + "\"";
}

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

std::string json_text(const Value& value) {
    struct Writer {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
        std::string operator()(std::uint64_t u) const { return fmt::format("{}", u); }
        std::string operator()(double d) const { return json_number(d); }
        std::string operator()(const std::string& s) const { return json_string(s); }
        std::string operator()(const Array& items) const {
            std::string out = "[";
            for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_text(items[i]);
            return out + "]";
        }
        std::string operator()(const Object& entries) const {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : entries) {
                out += (first ? "" : ",") + json_string(key) + ":" + json_text(item);
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Writer{}, value.data);
}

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
