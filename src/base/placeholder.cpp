#include "base/placeholder.h"

#include "base/unicode.h"

namespace tessera {

namespace {

// White space as the engine's patterns read it (PCRE2's `\s` with Unicode properties): the
// Unicode White_Space property, and U+180E MONGOLIAN VOWEL SEPARATOR, which PCRE2 still counts
// as a horizontal space. A placeholder the renderer keeps as `{{ variables.x }}` must read the
// same here.
bool is_pattern_space(char32_t c) { return c == U'\u180E' || is_whitespace(c); }

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the character that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    return start;
}

// The inside of a placeholder as the group `\s*([^{}]+?)\s*` captures it: without the white
// space around it, or the last character when it is white space alone.
std::string_view reference_of(std::string_view inside) {
    std::size_t begin = 0;
    while (begin < inside.size()) {
        std::size_t length = 1;
        if (!is_pattern_space(decode_utf8(inside, begin, length))) break;
        begin += length;
    }
    if (begin == inside.size()) return inside.substr(previous_start(inside, inside.size()));
    std::size_t end = inside.size();
    while (end > begin) {
        const std::size_t start = previous_start(inside, end);
        std::size_t length = 1;
        if (!is_pattern_space(decode_utf8(inside, start, length))) break;
        end = start;
    }
    return inside.substr(begin, end - begin);
}

}  // namespace

std::optional<Placeholder> find_placeholder(std::string_view text, std::size_t from) {
    // Every "{{" looks ahead to the next brace only, and no later "{{" starts before that brace
    // (the one exception, "{{{", looks ahead by nothing), so each byte is looked at a bounded
    // number of times.
    for (std::size_t open = text.find("{{", from); open != std::string_view::npos; open = text.find("{{", open + 1)) {
        const std::size_t inside = open + 2;
        const std::size_t brace = text.find_first_of("{}", inside);
        if (brace == std::string_view::npos) return std::nullopt;
        if (brace == inside || text.substr(brace, 2) != "}}") continue;
        return Placeholder{open, brace + 2, reference_of(text.substr(inside, brace - inside))};
    }
    return std::nullopt;
}

}  // namespace tessera
