#include "schema/parser/unknown_key.h"

#include <fmt/format.h>

namespace tessera {

std::string unknown_key_warning(std::string_view label, const UnknownKey& key) {
    std::string line = fmt::format("Warning: [{}] unknown key `{}` is ignored", label, key.path);
    if (key.nearest) line += fmt::format("; did you mean '{}'?", *key.nearest);
    line += '\n';
    return line;
}

}  // namespace tessera
