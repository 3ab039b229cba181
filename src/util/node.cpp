#include "util/node.h"

#include <fmt/format.h>

#include <cmath>

namespace tessera {

namespace {

std::string format_float(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", d);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string describe_node(const Node& node) {
    switch (node.kind) {
        case NodeKind::Null: return "null";
        case NodeKind::Bool: return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
        case NodeKind::Int: return fmt::format("integer `{}`", node.integer);
        case NodeKind::UInt: return fmt::format("integer `{}`", node.unsigned_integer);
        case NodeKind::Float: return fmt::format("floating point `{}`", format_float(node.floating));
        case NodeKind::String: return fmt::format("string \"{}\"", node.text);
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
                std::string name = key.kind == NodeKind::String ? key.text : key.text;
                object.insert_or_assign(std::move(name), node_to_value(value));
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
