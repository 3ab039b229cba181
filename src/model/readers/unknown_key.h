// Keys that a record does not know: noted while reading, written as warnings after it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessera {

// One step of a path into a document: a key, or an index into a sequence.
struct PathSegment {
    std::string_view key;
    std::size_t index_plus_one;  // 0 for a key segment
};

// "dimensions[0].name" for the segments `dimensions`, [0], `name`; "" for none.
std::string path_text(std::span<const PathSegment> segments);

// A key that no record field names, skipped while reading: `path` is where it stands
// ("dimensions[0].descripton"), `nearest` the closest field name of its record.
struct UnknownKey {
    std::string path;
    std::optional<std::string> nearest;
};

// "Warning: [{label}] unknown key `{path}` is ignored; did you mean '{nearest}'?" and a line feed.
std::string unknown_key_warning(std::string_view label, const UnknownKey& key);

}  // namespace tessera
