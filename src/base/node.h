// A parsed input document (JSON or YAML) as a small tree that keeps positions,
// so that typed readers can report "... at line L column C".
//
// The nodes of a document lie in one array in document order: a collection is followed by
// its children, each followed by its own, so a subtree is a contiguous run and reading,
// copying (aliases) and dropping a document costs no allocation per node. Texts live in the
// document's arena; a node's `text` views them. (A YAML tag only decides how a scalar resolves,
// so it is not kept.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/text_arena.h"
#include "base/value.h"

namespace tessera {

struct Mark {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based
};

enum class NodeKind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Sequence, Mapping };

// How a YAML scalar was written; JSON strings count as double-quoted.
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Node;

struct NodeEntry {
    const Node& key;
    const Node& value;
};

// The children of a collection in document order: a sequence's items (`const Node&`) or a
// mapping's entries (NodeEntry: a key and its value; repeated keys kept).
template <bool Entries>
class NodeChildren {
public:
    class iterator {
    public:
        using value_type = std::conditional_t<Entries, NodeEntry, Node>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const Node* node) : node_(node) {}
        decltype(auto) operator*() const;
        const Node* operator->() const
            requires(!Entries)
        {
            return node_;
        }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator&) const = default;

    private:
        const Node* node_ = nullptr;
    };
    NodeChildren(const Node* first, const Node* last, std::size_t count) : first_(first), last_(last), count_(count) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Walks `index` children.
    decltype(auto) operator[](std::size_t index) const {
        iterator it = begin();
        for (std::size_t i = 0; i < index; ++i) ++it;
        return *it;
    }

private:
    const Node* first_;
    const Node* last_;  // just past the last child
    std::size_t count_;
};

using NodeItems = NodeChildren<false>;
using NodeEntries = NodeChildren<true>;

struct Node {
    NodeKind kind = NodeKind::Null;
    ScalarStyle style = ScalarStyle::Plain;
    bool boolean = false;  // Bool
    union {
        std::int64_t integer = 0;          // Int (negative integers)
        std::uint64_t unsigned_integer;    // UInt (non-negative integers)
        double floating;                   // Float
    };
    std::size_t subtree = 1;   // nodes in this subtree, itself included
    std::size_t children = 0;  // items of a sequence, entries of a mapping
    Mark mark;                 // where the node starts
    Mark end_mark;             // just past its last character
    std::string_view text;     // String value; for other scalars the text as written

    bool is_null() const { return kind == NodeKind::Null; }
    bool is_string() const { return kind == NodeKind::String; }
    bool is_mapping() const { return kind == NodeKind::Mapping; }
    bool is_sequence() const { return kind == NodeKind::Sequence; }

    // Empty unless the node is of that kind.
    NodeItems items() const {
        return is_sequence() ? NodeItems(this + 1, this + subtree, children) : NodeItems(this + 1, this + 1, 0);
    }
    NodeEntries entries() const {
        return is_mapping() ? NodeEntries(this + 1, this + subtree, children) : NodeEntries(this + 1, this + 1, 0);
    }
    const Node& next_sibling() const { return *(this + subtree); }
};

template <bool Entries>
decltype(auto) NodeChildren<Entries>::iterator::operator*() const {
    if constexpr (Entries)
        return NodeEntry{*node_, node_->next_sibling()};
    else
        return static_cast<const Node&>(*node_);
}

template <bool Entries>
typename NodeChildren<Entries>::iterator& NodeChildren<Entries>::iterator::operator++() {
    node_ = &node_->next_sibling();
    if constexpr (Entries) node_ = &node_->next_sibling();
    return *this;
}

// The nodes and texts of one document; the first node is the root. Movable; the nodes'
// texts stay valid while the document lives (and is not cleared).
class Document {
public:
    const Node& root() const { return nodes_.front(); }
    bool empty() const { return nodes_.empty(); }

    // For the readers that build documents.
    std::vector<Node>& nodes() { return nodes_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    TextArena& texts() { return texts_; }
    // Drops the nodes and texts, keeping their memory for the next document.
    void clear() {
        nodes_.clear();
        texts_.clear();
        has_marks_ = true;
    }
    // False when the reader left every node's marks unset (the fast YAML reader does): a message
    // that needs a position reads the text again with a reader that sets them.
    bool has_marks() const { return has_marks_; }
    void set_has_marks(bool has_marks) { has_marks_ = has_marks; }
    // Gives the memory back when it grew past what a typical text needs, so that one large text
    // does not stay in memory beside the records read from it.
    void release_if_large() {
        if (nodes_.capacity() * sizeof(Node) > kKeptBytes) *this = Document();
    }
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

private:
    std::vector<Node> nodes_;
    TextArena texts_;
    bool has_marks_ = true;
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
