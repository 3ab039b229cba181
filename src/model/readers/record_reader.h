// Typed reading of a parsed YAML tree into records: field dispatch with the duplicate,
// missing-field, invalid-type and unknown-variant messages, paths for nested records,
// and the readers of texts, lists, numbers, enumerations and meta maps.
//
// Readers copy the texts they keep out of the document, which is dropped after reading.
#pragma once

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/unknown_key.h"
#include "model/records/meta.h"

namespace tessera {

// How text values are read.
enum class TextMode {
    // The view's own keys, segments, pre-aggregations, topics, motifs, saved queries:
    // any scalar is accepted and keeps its text as written (`name: 123` gives "123").
    AnyScalar,
    // Inside entity, dimension and measure entries: only YAML strings are texts.
    StringOnly,
};

class RecordReader {
public:
    explicit RecordReader(TextMode mode) : mode_(mode) {}

    TextMode mode() const { return mode_; }

    // Reads in another mode while it lives (entries read their inline form as StringOnly).
    class [[nodiscard]] ModeGuard {
    public:
        ModeGuard(RecordReader& reader, TextMode mode) : reader_(reader), saved_(reader.mode_) { reader.mode_ = mode; }
        ~ModeGuard() { reader_.mode_ = saved_; }
        ModeGuard(const ModeGuard&) = delete;
        ModeGuard& operator=(const ModeGuard&) = delete;

    private:
        RecordReader& reader_;
        TextMode saved_;
    };
    ModeGuard with_mode(TextMode mode) { return ModeGuard(*this, mode); }

    // Extends the path shown in messages ("dimensions[0].name") while it lives.
    class [[nodiscard]] PathGuard {
    public:
        explicit PathGuard(RecordReader& reader) : reader_(reader) {}
        ~PathGuard() { reader_.path_.pop_back(); }
        PathGuard(const PathGuard&) = delete;
        PathGuard& operator=(const PathGuard&) = delete;

    private:
        RecordReader& reader_;
    };
    PathGuard enter(std::string_view key) {
        path_.push_back(PathSegment{key, 0});
        return PathGuard(*this);
    }
    PathGuard enter(std::size_t index) {
        path_.push_back(PathSegment{{}, index + 1});
        return PathGuard(*this);
    }

    // Notes a skipped key with the nearest of `names`.
    void note_unknown_key(std::string_view key, std::span<const std::string_view> names);
    // Notes keys that another reader skipped below the current path.
    void note_unknown_keys_within(std::vector<UnknownKey> keys);
    // Entries that fall back from one form to another drop what the failed form noted.
    std::size_t unknown_key_count() const { return unknown_keys_.size(); }
    void forget_unknown_keys_from(std::size_t count) { unknown_keys_.resize(count); }
    std::vector<UnknownKey> take_unknown_keys() { return std::move(unknown_keys_); }
    // For a mapping that two records share (a saved query and its inline query): of the keys
    // noted since `count`, those in `names` were known after all, and the others are suggested
    // from `names`.
    void reconsider_unknown_keys_from(std::size_t count, std::span<const std::string_view> names);

    // "data did not match any variant of untagged enum {item}" at `mark`, followed by what the
    // inline form found wrong ("; as a measure: type: unknown variant `avg`, ..."), so that the
    // message says in words what to mend.
    std::unexpected<std::string> fail_entry(std::string_view item, std::string_view form, const Mark& mark,
                                            std::string_view inline_error) const;

    // "dimensions[0].name: " inside a record, "" at the top level.
    std::string path_prefix() const;

    // "{path}: {message} at line L column C".
    std::unexpected<std::string> fail(std::string_view message, const Mark& mark) const;
    // "invalid type: {found}, expected {expected}" at the node.
    std::unexpected<std::string> invalid_type(const Node& node, std::string_view expected) const;

private:
    std::vector<PathSegment> path_;
    std::vector<UnknownKey> unknown_keys_;
    TextMode mode_;
};

// A missing list or record written as an empty plain scalar (`key:`) reads as empty
// outside entries.
bool reads_as_empty(const RecordReader& reader, const Node& node);

// `Target` is T or another type that takes a T (a Boxed field takes a std::optional).
template <class Target, class T>
TextResult<void> assign(Target& target, TextResult<T> value) {
    if (!value) return std::unexpected(std::move(value).error());
    target = std::move(*value);
    return {};
}

// The names of a record's fields, in the order of the enumeration `Field`.
template <class Field, std::size_t N>
struct RecordShape {
    std::string_view expected;  // "struct Segment", for the invalid-type message
    std::array<std::string_view, N> names;
    // Another spelling of one field (`adds` for `outputs`); empty when there is none.
    std::string_view alias = {};
    Field alias_of = {};
};

template <class Field, std::size_t N>
class SeenFields {
public:
    void add(Field field) { bits_.set(static_cast<std::size_t>(field)); }
    bool has(Field field) const { return bits_.test(static_cast<std::size_t>(field)); }

private:
    std::bitset<N> bits_;
};

std::unexpected<std::string> field_key_error(const RecordReader& reader, const Node& key);

// Walks a record's mapping in document order. A key that names a field calls
// `on_field(field, value)` with the path extended by the key; a field given twice (under
// either spelling) fails with "duplicate field `{field}`"; unknown keys are noted and skipped with their values. A value that is
// not a mapping fails with the invalid-type message (an empty plain scalar outside entries reads as an empty mapping).
template <class Field, std::size_t N, class OnField>
TextResult<SeenFields<Field, N>> walk_fields(RecordReader& reader, const Node& node, const RecordShape<Field, N>& shape,
                                             OnField&& on_field) {
    SeenFields<Field, N> seen;
    if (reads_as_empty(reader, node)) return seen;
    if (!node.is_mapping()) return reader.invalid_type(node, shape.expected);
    for (auto [key, value] : node.entries()) {
        if (key.is_sequence() || key.is_mapping()) return field_key_error(reader, key);
        std::size_t index = 0;
        while (index < N && shape.names[index] != key.text) ++index;
        if (index == N && !shape.alias.empty() && shape.alias == key.text)
            index = static_cast<std::size_t>(shape.alias_of);
        if (index == N) {
            reader.note_unknown_key(key.text, shape.names);
            continue;
        }
        auto field = static_cast<Field>(index);
        if (seen.has(field)) return reader.fail(fmt::format("duplicate field `{}`", shape.names[index]), key.mark);
        seen.add(field);
        auto guard = reader.enter(std::string_view(key.text));
        TextResult<void> read = on_field(field, value);
        if (!read) return std::unexpected(std::move(read).error());
    }
    return seen;
}

// "missing field `{key}`" at the record for the first of `required` (in the given order)
// that was not seen.
template <class Field, std::size_t N>
TextResult<void> require_fields(const RecordReader& reader, const Node& node, const RecordShape<Field, N>& shape,
                                const SeenFields<Field, N>& seen, std::initializer_list<Field> required) {
    for (Field field : required)
        if (!seen.has(field))
            return reader.fail(fmt::format("missing field `{}`", shape.names[static_cast<std::size_t>(field)]),
                               node.mark);
    return {};
}

// Reads a sequence item by item with the path extended by the index.
template <class T, class ReadItem>
TextResult<std::vector<T>> read_list(RecordReader& reader, const Node& node, ReadItem&& read_item) {
    std::vector<T> out;
    if (reads_as_empty(reader, node)) return out;
    if (!node.is_sequence()) return reader.invalid_type(node, "a sequence");
    out.reserve(node.children);
    std::size_t i = 0;
    for (const Node& child : node.items()) {
        auto guard = reader.enter(i++);
        TextResult<T> item = read_item(child);
        if (!item) return std::unexpected(std::move(item).error());
        out.push_back(std::move(*item));
    }
    return out;
}

// A mapping from names to records, in file order; a repeated name keeps its first place and
// takes the later record.
template <class T, class ReadItem>
TextResult<std::vector<std::pair<std::string, T>>> read_named_records(RecordReader& reader, const Node& node,
                                                                      ReadItem&& read_item) {
    std::vector<std::pair<std::string, T>> out;
    if (reads_as_empty(reader, node)) return out;
    if (!node.is_mapping()) return reader.invalid_type(node, "a map");
    std::unordered_map<std::string_view, std::size_t> places;  // views of the keys' texts
    for (auto [key, value] : node.entries()) {
        if (key.is_sequence() || key.is_mapping()) return reader.invalid_type(key, "a string");
        auto guard = reader.enter(std::string_view(key.text));
        TextResult<T> item = read_item(reader, value);
        if (!item) return std::unexpected(std::move(item).error());
        auto [place, added] = places.try_emplace(key.text, out.size());
        if (added)
            out.emplace_back(key.text, std::move(*item));
        else
            out[place->second].second = std::move(*item);
    }
    return out;
}

// Adapts `read(reader, node)` to the one-argument form that read_list and read_optional take.
template <class Read>
auto with_reader(RecordReader& reader, Read read) {
    return [&reader, read](const Node& node) { return read(reader, node); };
}

// A null value counts as absent.
template <class Read>
auto read_optional(const Node& node, Read&& read) -> TextResult<std::optional<typename decltype(read(node))::value_type>> {
    if (node.is_null()) return std::nullopt;
    auto value = read(node);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional(std::move(*value));
}

template <class Enum, std::size_t N>
struct EnumShape {
    std::string_view name;  // "MeasureType"
    std::array<std::pair<std::string_view, Enum>, N> variants;
};

std::string unknown_variant_message(std::string_view value, const std::string_view* names, std::size_t count);

// One of the spellings of `shape`, else "unknown variant `{text}`, expected ...".
template <class Enum, std::size_t N>
TextResult<Enum> read_enum(RecordReader& reader, const Node& node, const EnumShape<Enum, N>& shape) {
    bool text = reader.mode() == TextMode::AnyScalar ? !node.is_sequence() && !node.is_mapping() : node.is_string();
    if (!text) return reader.invalid_type(node, fmt::format("enum {}", shape.name));
    for (const auto& [spelling, value] : shape.variants)
        if (spelling == node.text) return value;
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = shape.variants[i].first;
    return reader.fail(unknown_variant_message(node.text, names.data(), N), node.mark);
}

// Texts: see TextMode. The node's text is moved into the result.
TextResult<std::string> read_text(RecordReader& reader, const Node& node);
TextResult<std::optional<std::string>> read_optional_text(RecordReader& reader, const Node& node);
TextResult<std::vector<std::string>> read_text_list(RecordReader& reader, const Node& node);
TextResult<std::optional<std::vector<std::string>>> read_optional_text_list(RecordReader& reader, const Node& node);

TextResult<std::optional<bool>> read_optional_bool(RecordReader& reader, const Node& node);
// Any integer or float, as a 64-bit float.
TextResult<double> read_number(RecordReader& reader, const Node& node);
TextResult<std::optional<double>> read_optional_number(RecordReader& reader, const Node& node);
TextResult<std::optional<std::vector<double>>> read_optional_number_list(RecordReader& reader, const Node& node);
// A non-negative integer of 64 bits.
TextResult<std::optional<std::uint64_t>> read_optional_count(RecordReader& reader, const Node& node);

// A mapping from text keys to lists of texts; a repeated key keeps the later list.
TextResult<std::optional<MetaMap>> read_meta(RecordReader& reader, const Node& node);

}  // namespace tessera
