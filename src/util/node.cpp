#include "util/node.h"

#include <fmt/format.h>

#include <cmath>

namespace tessera {

namespace {

std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", d);
    if (auto plus = s.find("e+"); plus != std::string::npos) s.erase(plus + 1, 1);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// A string as written in messages: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe_node(const Node& node) {
    switch (node.kind) {
        case NodeKind::Null: return "null";
        case NodeKind::Bool: return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
        case NodeKind::Int: return fmt::format("integer `{}`", node.integer);
        case NodeKind::UInt: return fmt::format("integer `{}`", node.unsigned_integer);
        case NodeKind::Float: return fmt::format("floating point `{}`", format_float(node.floating));
        case NodeKind::String: return "string " + quoted(node.text);
        case NodeKind::Sequence: return "sequence";
        case NodeKind::Mapping: return "map";
    }
    return "value";
}

Value node_to_value(const Node& node) {
    switch (node.kind) {
        case NodeKind::Null: return Value();
        case NodeKind::Bool: return Value(node.boolean);
        case NodeKind::Int: return Value(node.integer);
        case NodeKind::UInt: return Value(node.unsigned_integer);
        case NodeKind::Float: return Value(node.floating);
        case NodeKind::String: return Value(node.text);
        case NodeKind::Sequence: {
            Array items;
            items.reserve(node.items.size());
            for (const Node& item : node.items) items.push_back(node_to_value(item));
            return Value(std::move(items));
        }
        case NodeKind::Mapping: {
            Object object;
            for (const auto& [key, value] : node.entries) {
                object.insert_or_assign(key.text, node_to_value(value));
            }
            return Value(std::move(object));
        }
    }
    return Value();
}

std::string at_mark(const Mark& mark) {
    return fmt::format(" at line {} column {}", mark.line, mark.column);
}

}  // namespace tessera
