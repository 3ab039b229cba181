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
#include <vector>

#include "util/text_arena.h"
#include "util/value.h"

namespace tessera {

struct Mark {
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based
};

enum class NodeKind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Sequence, Mapping };

// How a YAML scalar was written; JSON strings count as double-quoted.
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Node;

// The children of a sequence, in order.
class NodeItems {
public:
    class iterator {
    public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const Node* node) : node_(node) {}
        const Node& operator*() const { return *node_; }
        const Node* operator->() const { return node_; }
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
    NodeItems(const Node* first, const Node* last, std::size_t count) : first_(first), last_(last), count_(count) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Node& operator[](std::size_t index) const;  // walks `index` items

private:
    const Node* first_;
    const Node* last_;  // just past the last child
    std::size_t count_;
};

struct NodeEntry {
    const Node& key;
    const Node& value;
};

// The entries of a mapping, in document order (repeated keys kept).
class NodeEntries {
public:
    class iterator {
    public:
        using value_type = NodeEntry;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const Node* key) : key_(key) {}
        NodeEntry operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator&) const = default;

    private:
        const Node* key_ = nullptr;
    };
    NodeEntries(const Node* first, const Node* last, std::size_t count) : first_(first), last_(last), count_(count) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    NodeEntry operator[](std::size_t index) const;  // walks `index` entries

private:
    const Node* first_;
    const Node* last_;  // just past the last entry
    std::size_t count_;
};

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

inline NodeItems::iterator& NodeItems::iterator::operator++() {
    node_ = &node_->next_sibling();
    return *this;
}

inline const Node& NodeItems::operator[](std::size_t index) const {
    iterator it = begin();
    for (std::size_t i = 0; i < index; ++i) ++it;
    return *it;
}

inline NodeEntry NodeEntries::iterator::operator*() const {
    return NodeEntry{*key_, key_->next_sibling()};
}

inline NodeEntries::iterator& NodeEntries::iterator::operator++() {
    key_ = &key_->next_sibling().next_sibling();
    return *this;
}

inline NodeEntry NodeEntries::operator[](std::size_t index) const {
    iterator it = begin();
    for (std::size_t i = 0; i < index; ++i) ++it;
    return *it;
}

// The nodes and texts of one document; the first node is the root. Movable; the nodes'
// texts stay valid while the document lives (and is not cleared).
class Document {
public:
    const Node& root() const { return nodes_.front(); }
    bool empty() const { return nodes_.empty(); }

    // For the readers that build documents.
    std::vector<Node>& nodes() { return nodes_; }
    TextArena& texts() { return texts_; }
    // Drops the nodes and texts, keeping their memory for the next document.
    void clear() {
        nodes_.clear();
        texts_.clear();
    }
    // Gives the memory back when it grew past what a typical text needs, so that one large text
    // does not stay in memory beside the records read from it.
    void release_if_large() {
        if (nodes_.capacity() * sizeof(Node) > kKeptBytes) *this = Document();
    }
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

private:
    std::vector<Node> nodes_;
    TextArena texts_;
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
