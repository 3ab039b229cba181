/*
 * Finds double-brace placeholders by one of two routes that must give the same matches. A subject
 * without "{{" is answered at once, one with a byte outside ASCII goes to the regex, and the rest
 * is scanned by hand. The scan tries each "{{" in turn and reports byte offsets in the regex's own
 * match type, so callers cannot tell the routes apart. A change to the patterns therefore needs
 * the same change in the scan.
 */
#include "base/name_placeholders.h"

#include <algorithm>
#include <cstddef>

namespace tessera {

namespace {

constexpr std::string_view kName = R"(\{\{\s*(\w+)\s*\}\})";
constexpr std::string_view kQualified = R"(\{\{\s*(\w+)\.(\w+)\s*\}\})";

bool is_ascii(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// `\s` and `\w` on ASCII characters.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_spaces(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}
std::size_t skip_word(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_word(s[pos])) ++pos;
    return pos;
}

// The match that starts with the "{{" at `open`, if one does.
bool match_at(std::string_view s, std::size_t open, bool qualified, RegexMatch& match) {
    // Resets what an earlier attempt left, as callers reuse one match object. In "{{ a.b }}" the
    // groups end as {0, 9}, {3, 4} and {5, 6}. After a failure the contents mean nothing.
    match.groups.assign(qualified ? 3 : 2, {std::string_view::npos, std::string_view::npos});
    std::size_t pos = skip_spaces(s, open + 2);
    for (std::size_t group = 1; group < match.groups.size(); ++group) {
        if (group == 2) {
            // The dot must touch both words, since no spaces are skipped around it: "{{ a . b }}"
            // fails.
            if (pos >= s.size() || s[pos] != '.') return false;
            ++pos;
        }
        const std::size_t end = skip_word(s, pos);
        if (end == pos) return false;
        match.groups[group] = {pos, end};
        pos = end;
    }
    pos = skip_spaces(s, pos);
    // Near the end of the text substr returns fewer than two characters, so a cut-off placeholder
    // fails here without reading past the end.
    if (s.substr(pos, 2) != "}}") return false;
    match.start = open;
    match.end = pos + 2;
    match.groups[0] = {open, match.end};
    return true;
}

}  // namespace

NamePlaceholders::NamePlaceholders(Form form) : form_(form), regex_(form == Form::Name ? kName : kQualified) {}

bool NamePlaceholders::scan(std::string_view subject, std::size_t from, RegexMatch& match) const {
    for (std::size_t open = subject.find("{{", from); open != std::string_view::npos;
         open = subject.find("{{", open + 1))
        if (match_at(subject, open, form_ == Form::Qualified, match)) return true;
    return false;
}

bool NamePlaceholders::search(std::string_view subject) const {
    if (subject.find("{{") == std::string_view::npos) return false;
    if (!is_ascii(subject)) return regex_.search(subject);
    RegexMatch match;
    return scan(subject, 0, match);
}

std::vector<RegexMatch> NamePlaceholders::find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    if (subject.find("{{") == std::string_view::npos) return matches;
    if (!is_ascii(subject)) return regex_.find_all(subject);
    RegexMatch match;
    // Continuing at the end of the last match keeps matches from overlapping, and the loop
    // advances because a match is never empty.
    for (std::size_t from = 0; scan(subject, from, match); from = match.end) matches.push_back(match);
    return matches;
}

}  // namespace tessera
