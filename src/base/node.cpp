/*
 * Turns parsed nodes into what the rest of the program uses: wording for error messages, and
 * values that no longer depend on the document. Both switch on the node's kind, which decides the
 * union member that may be read. Conversion walks the children recursively, while a description
 * stays at the node itself.
 */
#include "base/node.h"

#include <fmt/format.h>

#include <cmath>

#include "base/json_writer.h"

namespace tessera {

std::string describe_node(const Node& node) {
    switch (node.kind) {
        case NodeKind::Null: return "null";
        case NodeKind::Bool: return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
        case NodeKind::Int: return fmt::format("integer `{}`", node.integer);
        case NodeKind::UInt: return fmt::format("integer `{}`", node.unsigned_integer);
        case NodeKind::Float: {
            const double d = node.floating;
            // NaN and the infinities are named before number_text is reached, because it would add
            // ".0" to them.
            std::string text = std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "inf" : "-inf") : number_text(d);
            return fmt::format("floating point `{}`", text);
        }
        case NodeKind::String: return "string " + json_string(node.text);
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
        // Copies the text, which is only a view into the document's arena and would dangle once
        // that is cleared.
        case NodeKind::String: return Value(std::string(node.text));
        case NodeKind::Sequence: {
            Array items;
            items.reserve(node.children);
            for (const Node& item : node.items()) items.push_back(node_to_value(item));
            return Value(std::move(items));
        }
        case NodeKind::Mapping: {
            Object object;
            for (auto [key, value] : node.entries()) {
                // Plain insertion would keep the first of two equal keys; here {"a": 1, "a": 2}
                // gives 2. The key's text is used whatever its kind.
                object.insert_or_assign(std::string(key.text), node_to_value(value));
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
