// A parsed input document (JSON or YAML) as a small tree that keeps positions,
// so that typed readers can report "... at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/value.h"

namespace tessera {

struct Mark {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based
};

enum class NodeKind { Null, Bool, Int, UInt, Float, String, Sequence, Mapping };

// How a YAML scalar was written; JSON strings count as double-quoted.
enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Node {
    NodeKind kind = NodeKind::Null;
    Mark mark;                 // where the node starts
    Mark end_mark;             // just past its last character
    bool boolean = false;      // Bool
    std::int64_t integer = 0;  // Int (negative integers)
    std::uint64_t unsigned_integer = 0;  // UInt (non-negative integers)
    double floating = 0.0;     // Float
    std::string text;          // String value; for other scalars the text as written
    ScalarStyle style = ScalarStyle::Plain;
    std::string tag;           // YAML tag as written (empty when none)
    std::vector<Node> items;   // Sequence
    std::vector<std::pair<Node, Node>> entries;  // Mapping, in document order (duplicates kept)

    bool is_null() const { return kind == NodeKind::Null; }
    bool is_string() const { return kind == NodeKind::String; }
    bool is_mapping() const { return kind == NodeKind::Mapping; }
    bool is_sequence() const { return kind == NodeKind::Sequence; }
};

// serde-style description of what a node is, for "invalid type: {found}, expected ...":
// "null", "boolean `true`", "integer `5`", "floating point `10.0`", "string \"x\"",
// "sequence", "map".
std::string describe_node(const Node& node);

// The node as a generic value (mappings become objects; a repeated key keeps the later value).
Value node_to_value(const Node& node);

// " at line L column C"
std::string at_mark(const Mark& mark);

}  // namespace tessera
