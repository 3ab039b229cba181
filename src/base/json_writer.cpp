/*
 * Turns a value into JSON text by recursion. A visitor picks the form for the alternative the
 * value holds, and arrays and objects call back into the same entry point for their elements, so
 * call depth follows nesting depth. Strings and object keys share one escaping routine, and finite
 * doubles share one number format. Nothing is kept between calls.
 */
#include "base/json_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <variant>

namespace tessera {

std::string number_text(double d) {
    std::string text = fmt::format("{}", d);
    // An exponent printed as "1e+308" loses its plus and becomes "1e308"; a negative one such as
    // "1e-07" has no "e+" and stays.
    if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
    // Keeps a whole double distinct from an integer: 10 prints as "10" and becomes "10.0".
    // Infinity would become "inf.0", so callers handle non-finite numbers first.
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

std::string json_text(const Value& value) {
    struct Writer {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
        std::string operator()(std::uint64_t u) const { return fmt::format("{}", u); }
        std::string operator()(double d) const { return std::isfinite(d) ? number_text(d) : "null"; }
        std::string operator()(const std::string& s) const { return json_string(s); }
        std::string operator()(const Array& items) const {
            std::string out = "[";
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out += ',';
                out += json_text(items[i]);
            }
            return out + "]";
        }
        std::string operator()(const Object& entries) const {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : entries) {
                if (!first) out += ',';
                out += json_string(key);
                out += ':';
                out += json_text(item);
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Writer{}, value.data);
}

}  // namespace tessera
