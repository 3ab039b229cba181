/*
 * Writes paths and warnings for keys that a record does not know.
 */
#include "model/readers/unknown_key.h"

#include <fmt/format.h>

namespace tessera {

std::string path_text(std::span<const PathSegment> segments) {
    std::string path;
    for (const PathSegment& segment : segments) {
        // The index is stored one higher, so 1 prints as `[0]`.
        if (segment.index_plus_one != 0) {
            path += fmt::format("[{}]", segment.index_plus_one - 1);
        } else {
            // No dot comes before the first key or before an index.
            if (!path.empty()) path += '.';
            path += segment.key;
        }
    }
    return path;
}

std::string unknown_key_warning(std::string_view label, const UnknownKey& key) {
    std::string line = fmt::format("Warning: [{}] unknown key `{}` is ignored", label, key.path);
    if (key.nearest) line += fmt::format("; did you mean '{}'?", *key.nearest);
    line += '\n';
    return line;
}

}  // namespace tessera
