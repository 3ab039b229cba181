#include "schema/parser/record_reader.h"

namespace tessera {

std::string RecordReader::path_prefix() const {
    if (path_.empty()) return {};
    std::string path;
    for (const PathSegment& segment : path_) {
        if (segment.index_plus_one != 0) {
            path += fmt::format("[{}]", segment.index_plus_one - 1);
        } else {
            if (!path.empty()) path += '.';
            path += segment.key;
        }
    }
    path += ": ";
    return path;
}

std::unexpected<std::string> RecordReader::fail(std::string_view message, const Mark& mark) const {
    return std::unexpected(path_prefix() + std::string(message) + at_mark(mark));
}

std::unexpected<std::string> RecordReader::invalid_type(const Node& node, std::string_view expected) const {
    return fail(fmt::format("invalid type: {}, expected {}", describe_node(node), expected), node.mark);
}

bool reads_as_empty(const RecordReader& reader, const Node& node) {
    return reader.mode() == TextMode::AnyScalar && node.is_null() && node.text.empty() &&
           node.style == ScalarStyle::Plain;
}

std::unexpected<std::string> field_key_error(const RecordReader& reader, const Node& key) {
    return reader.invalid_type(key, "field identifier");
}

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
        if (n.kind != NodeKind::Bool) return reader.invalid_type(n, "a boolean");
        return n.boolean;
    });
}

TextResult<double> read_number(RecordReader& reader, const Node& node) {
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
            auto guard = reader.enter(std::string_view(key.text));
            TRY(std::vector<std::string> list, read_text_list(reader, value));
            meta.insert_or_assign(std::string(key.text), std::move(list));
        }
        return meta;
    });
}

}  // namespace tessera
