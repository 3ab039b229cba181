// Keys that a record does not know: noted while reading, written as warnings after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessera {

// A key that no record field names, skipped while reading: `path` is where it stands
// ("dimensions[0].descripton"), `nearest` the closest field name of its record.
struct UnknownKey {
    std::string path;
    std::optional<std::string> nearest;
};

// "Warning: [{label}] unknown key `{path}` is ignored; did you mean '{nearest}'?" and a line feed.
std::string unknown_key_warning(std::string_view label, const UnknownKey& key);

}  // namespace tessera
