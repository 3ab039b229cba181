// Finding `{{ ... }}` placeholders by a linear scan: no backtracking, no failure mode.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tessera {

struct Placeholder {
    std::size_t start = 0;       // the first '{' of "{{"
    std::size_t end = 0;         // just past the closing "}}"
    std::string_view reference;  // the inside without the white space around it
};

// The first placeholder that starts at or after `from`: "{{", then at least one character and no
// brace, then "}}". The reference is the inside without the white space around it; an inside
// of white space alone keeps its last character. This is what the pattern
// `\{\{\s*([^{}]+?)\s*\}\}` finds, in one pass over the text whatever the text holds.
std::optional<Placeholder> find_placeholder(std::string_view text, std::size_t from = 0);

}  // namespace tessera
