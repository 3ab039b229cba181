// The flat node array of one YAML document, built from a parser's events in document order.
// Both readers (libyaml's events, rapidyaml's) feed it, so that anchors, aliases, their budget,
// the nesting limit and the resolution of plain scalars are one code whatever parsed the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/yaml_document.h"

namespace tessera {

// Alias expansion copies nodes; the copies may cost (in approximate bytes of memory) a fixed
// allowance plus a multiple of the text's length, and never more than a hard cap, so that an
// alias bomb ends with an error instead of exhausting memory or time.
inline std::size_t yaml_alias_budget(std::size_t text_size) {
    constexpr std::size_t kBase = std::size_t{1} << 20;
    constexpr std::size_t kPerByte = 64;
    constexpr std::size_t kCap = std::size_t{64} << 20;
    return std::min(kCap, kBase + kPerByte * std::min(text_size, kCap));
}

// Most plain scalars are names. No number starts with a letter, and the null and boolean words
// are four or five letters long and start with "nu", "tr" or "fa" (in either case), so any other
// plain scalar that starts with a letter is a string without resolving.
inline bool is_plain_name(std::string_view s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    if (s.size() != 4 && s.size() != 5) return true;
    const char first = static_cast<char>(s[0] | 0x20);  // lower case, for letters
    const char second = static_cast<char>(s[1] | 0x20);
    return !((first == 'n' && second == 'u') || (first == 't' && second == 'r') || (first == 'f' && second == 'a'));
}

// Keeps open collections on an explicit stack, so that nesting never recurses. Errors carry the
// marks the events gave (a reader without marks reads the text again for the message).
class YamlTreeBuilder {
public:
    YamlTreeBuilder(Document& document, std::size_t alias_budget)
        : nodes_(document.nodes()), texts_(document.texts()), alias_budget_(alias_budget) {
        stack_.reserve(16);
    }

    // `resolve`: a plain scalar without a tag that keeps it a string (`!!str`, `!`). `kept`: the
    // value already lives in the document's texts (else it is copied there).
    TextResult<void> scalar(std::string_view value, ScalarStyle style, bool resolve, Mark mark, Mark end_mark,
                            std::string_view anchor, bool kept = false) {
        Node& node = nodes_.emplace_back();
        node.mark = mark;
        node.end_mark = end_mark;
        node.kind = NodeKind::String;
        node.text = kept ? value : texts_.copy(value);
        node.style = style;
        if (resolve && style == ScalarStyle::Plain && !is_plain_name(node.text)) resolve_plain_scalar(node);
        return complete(nodes_.size() - 1, 0, anchor);
    }

    TextResult<void> start(NodeKind kind, Mark mark, std::string_view anchor) {
        if (stack_.size() >= kMaxYamlDepth) return text_error("recursion limit exceeded" + at_mark(mark));
        Node& node = nodes_.emplace_back();
        node.kind = kind;
        node.mark = mark;
        // The parser's anchor name may be gone when the collection ends: the name is copied.
        std::string_view name = texts_.copy(anchor);
        stack_.push_back(Frame{nodes_.size() - 1, 0, 0, name});
        // Until the collection is complete, an alias to it would be a cycle.
        if (!name.empty()) anchors_[std::string(name)] = Anchor{};
        return {};
    }

    TextResult<void> end(Mark end_mark) {
        const Frame frame = stack_.back();
        stack_.pop_back();
        Node& node = nodes_[frame.index];
        node.end_mark = end_mark;
        node.subtree = nodes_.size() - frame.index;
        node.children = node.is_mapping() ? frame.children / 2 : frame.children;
        return complete(frame.index, frame.height + 1, frame.anchor);
    }

    TextResult<void> alias(std::string_view name, Mark mark) {
        auto found = anchors_.find(std::string(name));
        if (found == anchors_.end()) return text_error("unknown anchor" + at_mark(mark));
        const Anchor anchor = found->second;
        if (!anchor.complete || stack_.size() + anchor.height > kMaxYamlDepth)
            return text_error("recursion limit exceeded" + at_mark(mark));
        RETURN_IF_ERROR(spend(anchor.cost, mark));
        // The copy reads from the same array: make room first so that nothing moves under it.
        std::size_t count = nodes_[anchor.index].subtree;
        if (nodes_.capacity() - nodes_.size() < count)
            nodes_.reserve(std::max(nodes_.capacity() * 2, nodes_.size() + count));
        std::size_t copy = nodes_.size();
        for (std::size_t i = 0; i < count; ++i) nodes_.push_back(nodes_[anchor.index + i]);
        return complete(copy, anchor.height, {});
    }

    // The root is complete.
    bool done() const { return has_root_; }
    // Collections opened and not yet closed.
    std::size_t depth() const { return stack_.size(); }

private:
    struct Frame {
        std::size_t index = 0;     // of the collection's node
        std::size_t children = 0;  // nodes completed directly inside it (a mapping's keys and values)
        std::size_t height = 0;    // of its highest child
        std::string_view anchor;   // its anchor's name, in the document's texts
    };
    struct Anchor {
        std::size_t index = 0;
        std::size_t cost = 0;
        std::size_t height = 0;
        bool complete = false;
    };

    TextResult<void> spend(std::size_t cost, const Mark& mark) {
        if (cost > alias_budget_) return text_error("repetition limit exceeded" + at_mark(mark));
        alias_budget_ -= cost;
        return {};
    }

    // Approximate memory of a subtree, and of what reading it costs: its nodes and texts.
    std::size_t measure(std::size_t index) const {
        std::size_t cost = 0;
        for (std::size_t i = index, end = index + nodes_[index].subtree; i < end; ++i)
            cost += sizeof(Node) + nodes_[i].text.size();
        return cost;
    }

    TextResult<void> complete(std::size_t index, std::size_t height, std::string_view anchor_name) {
        if (!anchor_name.empty()) RETURN_IF_ERROR(add_anchor(index, height, anchor_name));
        if (stack_.empty()) {
            has_root_ = true;
            return {};
        }
        Frame& parent = stack_.back();
        ++parent.children;
        parent.height = std::max(parent.height, height);
        return {};
    }

    TextResult<void> add_anchor(std::size_t index, std::size_t height, std::string_view name) {
        Anchor anchor{index, measure(index), height, true};
        RETURN_IF_ERROR(spend(anchor.cost, nodes_[index].mark));
        anchors_[std::string(name)] = anchor;
        return {};
    }

    std::vector<Node>& nodes_;
    TextArena& texts_;
    std::vector<Frame> stack_;
    std::unordered_map<std::string, Anchor> anchors_;
    std::size_t alias_budget_;
    bool has_root_ = false;
};

}  // namespace tessera
