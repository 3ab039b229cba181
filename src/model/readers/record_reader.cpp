/*
 * Turns parsed nodes into texts, numbers, booleans, lists and maps, or into an error that names
 * the place where reading stopped. The value readers take a RecordReader for its text mode and
 * current path; their failures go through fail, which puts that path before the message and the
 * node's mark after it. Optional and list readers wrap the plain ones, so the type check for an
 * element is written once. Unknown keys are not errors here: they gather in unknown_keys_ under
 * full paths, so a key must be noted while the path is still that of the record holding it.
 */
#include "model/readers/record_reader.h"

#include <algorithm>

#include "base/closest_name.h"

namespace tessera {

std::string RecordReader::path_prefix() const {
    if (path_.empty()) return {};
    return path_text(path_) + ": ";
}

namespace {

// "steps[0].query." for the message prefix "steps[0].query: ", "" at the top level.
std::string key_path_prefix(std::string prefix) {
    // A prefix that is not empty must end in the two characters ": " that path_prefix appends,
    // since exactly two are cut off.
    if (!prefix.empty()) {
        prefix.resize(prefix.size() - 2);
        prefix += '.';
    }
    return prefix;
}

}  // namespace

void RecordReader::note_unknown_key(std::string_view key, std::span<const std::string_view> names) {
    std::string path = key_path_prefix(path_prefix());
    path += key;
    std::optional<std::string> nearest;
    if (auto near = closest_name(key, names)) nearest = std::string(*near);
    unknown_keys_.push_back({std::move(path), std::move(nearest)});
}

// Takes over notes whose paths start at the current record: at "steps[0]" a key noted as
// "query.limit" becomes "steps[0].query.limit". Suggestions move along unchanged.
void RecordReader::note_unknown_keys_within(std::vector<UnknownKey> keys) {
    const std::string prefix = key_path_prefix(path_prefix());
    for (UnknownKey& key : keys) {
        key.path.insert(0, prefix);
        unknown_keys_.push_back(std::move(key));
    }
}

// Checks the notes from index `count` on against another list of names, leaving earlier ones as
// they are. The path must be the one those notes were made under, and `count` must not exceed the
// number of notes.
void RecordReader::reconsider_unknown_keys_from(std::size_t count, std::span<const std::string_view> names) {
    std::vector<UnknownKey> kept(unknown_keys_.begin(), unknown_keys_.begin() + static_cast<std::ptrdiff_t>(count));
    const std::string prefix = path_prefix();
    // With the prefix "steps[0]: " (10 characters) a noted path starts with "steps[0]." (9), hence
    // the size less one.
    for (UnknownKey& key : std::span(unknown_keys_).subspan(count)) {
        // The key's own name: its path without the record's path before it.
        const std::string_view name = std::string_view(key.path).substr(prefix.empty() ? 0 : prefix.size() - 1);
        if (name.find_first_of(".[") != std::string_view::npos) {  // a key further down keeps its note
            kept.push_back(std::move(key));
            continue;
        }
        // A key found in the new list is known after all, so its note is dropped.
        if (std::ranges::find(names, name) != names.end()) continue;
        // The old suggestion came from other names and must not survive when nothing in the new
        // list is close.
        key.nearest.reset();
        if (auto near = closest_name(name, names)) key.nearest = std::string(*near);
        kept.push_back(std::move(key));
    }
    unknown_keys_ = std::move(kept);
}

std::unexpected<std::string> RecordReader::fail_entry(std::string_view item, std::string_view form, const Mark& mark,
                                                      std::string_view inline_error) const {
    const std::string prefix = path_prefix();
    // The inline error names its place from the record down; the entry's own path is said once.
    std::string_view detail = inline_error;
    const std::string key_prefix = key_path_prefix(prefix);
    // At "steps[0]", an inline error "steps[0].query: x" shrinks to "query: x", and "steps[0]: x"
    // to "x". At the top level both prefixes are empty and nothing is removed.
    if (!key_prefix.empty() && detail.starts_with(key_prefix)) detail.remove_prefix(key_prefix.size());
    else if (detail.starts_with(prefix)) detail.remove_prefix(prefix.size());
    return std::unexpected(fmt::format("{}data did not match any variant of untagged enum {}{}; as {}: {}", prefix,
                                       item, at_mark(mark), form, detail));
}

std::unexpected<std::string> RecordReader::fail(std::string_view message, const Mark& mark) const {
    return std::unexpected(path_prefix() + std::string(message) + at_mark(mark));
}

std::unexpected<std::string> RecordReader::invalid_type(const Node& node, std::string_view expected) const {
    return fail(fmt::format("invalid type: {}, expected {}", describe_node(node), expected), node.mark);
}

// True only for a plain null without any text, and only in AnyScalar mode; a null with text of its
// own does not count.
bool reads_as_empty(const RecordReader& reader, const Node& node) {
    return reader.mode() == TextMode::AnyScalar && node.is_null() && node.text.empty() &&
           node.style == ScalarStyle::Plain;
}

std::unexpected<std::string> field_key_error(const RecordReader& reader, const Node& key) {
    return reader.invalid_type(key, "field identifier");
}

// Two names are joined with "or", three or more are listed with commas alone: "expected one of
// `a`, `b`, `c`". `names` is not read when `count` is 0.
std::string unknown_variant_message(std::string_view value, const std::string_view* names, std::size_t count) {
    std::string message = fmt::format("unknown variant `{}`, ", value);
    if (count == 0) return message + "there are no variants";
    if (count == 1) return message + fmt::format("expected `{}`", names[0]);
    if (count == 2) return message + fmt::format("expected `{}` or `{}`", names[0], names[1]);
    message += "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) message += ", ";
        message += fmt::format("`{}`", names[i]);
    }
    return message;
}

TextResult<std::string> read_text(RecordReader& reader, const Node& node) {
    // In AnyScalar mode a number, boolean or null passes too and gives its text; otherwise only a
    // string does.
    bool text = reader.mode() == TextMode::AnyScalar ? !node.is_sequence() && !node.is_mapping() : node.is_string();
    if (!text) return reader.invalid_type(node, "a string");
    return std::string(node.text);
}

TextResult<std::optional<std::string>> read_optional_text(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) { return read_text(reader, n); });
}

TextResult<std::vector<std::string>> read_text_list(RecordReader& reader, const Node& node) {
    return read_list<std::string>(reader, node, [&](const Node& item) { return read_text(reader, item); });
}

TextResult<std::optional<std::vector<std::string>>> read_optional_text_list(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) { return read_text_list(reader, n); });
}

TextResult<std::optional<bool>> read_optional_bool(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) -> TextResult<bool> {
        // The text mode plays no part: a string is refused even if it spells a boolean.
        if (n.kind != NodeKind::Bool) return reader.invalid_type(n, "a boolean");
        return n.boolean;
    });
}

TextResult<double> read_number(RecordReader& reader, const Node& node) {
    // Integers beyond 2^53 in magnitude may be rounded to the nearest double. With no default
    // case, a compiler can warn here when a new kind is added.
    switch (node.kind) {
        case NodeKind::Int: return static_cast<double>(node.integer);
        case NodeKind::UInt: return static_cast<double>(node.unsigned_integer);
        case NodeKind::Float: return node.floating;
        case NodeKind::Null:
        case NodeKind::Bool:
        case NodeKind::String:
        case NodeKind::Sequence:
        case NodeKind::Mapping: break;
    }
    return reader.invalid_type(node, "f64");
}

TextResult<std::optional<double>> read_optional_number(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) { return read_number(reader, n); });
}

TextResult<std::optional<std::vector<double>>> read_optional_number_list(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) {
        return read_list<double>(reader, n, [&](const Node& item) { return read_number(reader, item); });
    });
}

TextResult<std::optional<std::uint64_t>> read_optional_count(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) -> TextResult<std::uint64_t> {
        if (n.kind == NodeKind::UInt) return n.unsigned_integer;
        // An Int node is refused whatever its value, and the message shows that value; a Float
        // gets the type error below, even when it is whole.
        if (n.kind == NodeKind::Int)
            return reader.fail(fmt::format("invalid value: integer `{}`, expected u64", n.integer), n.mark);
        return reader.invalid_type(n, "u64");
    });
}

TextResult<std::optional<MetaMap>> read_meta(RecordReader& reader, const Node& node) {
    return read_optional(node, [&](const Node& n) -> TextResult<MetaMap> {
        MetaMap meta;
        if (reads_as_empty(reader, n)) return meta;
        if (!n.is_mapping()) return reader.invalid_type(n, "a map");
        meta.reserve(n.children);
        for (auto [key, value] : n.entries()) {
            // Keys are read like texts but copied: the path of later messages refers to them.
            bool text =
                reader.mode() == TextMode::AnyScalar ? !key.is_sequence() && !key.is_mapping() : key.is_string();
            if (!text) return reader.invalid_type(key, "a string");
            // Held until the iteration ends, so an error inside the value's list is reported with
            // this key in its path.
            auto guard = reader.enter(std::string_view(key.text));
            TRY(std::vector<std::string> list, read_text_list(reader, value));
            // When a key occurs twice, the later list replaces the earlier one.
            meta.insert_or_assign(std::string(key.text), std::move(list));
        }
        return meta;
    });
}

}  // namespace tessera
