// The `{{ name }}` and `{{ view.name }}` placeholders of expression templates.
//
// They are the matches of the Unicode patterns `\{\{\s*(\w+)\s*\}\}` and
// `\{\{\s*(\w+)\.(\w+)\s*\}\}`. Templates are almost always ASCII, and on an ASCII subject the
// patterns cannot backtrack (white space, word characters, the dot and the braces are disjoint),
// so a single scan finds the same matches without the regex engine; any other subject is searched
// with the patterns themselves.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace tessera {

class NamePlaceholders {
public:
    enum class Form { Name, Qualified };  // one group (the name), or two (the view and the name)
    explicit NamePlaceholders(Form form);

    // Whether there is a match, as Regex::search answers.
    bool search(std::string_view subject) const;
    // Every non-overlapping match, left to right, as Regex::find_all gives them.
    std::vector<RegexMatch> find_all(std::string_view subject) const;

private:
    // On an ASCII subject: the first match whose "{{" is at or after `from`.
    bool scan(std::string_view subject, std::size_t from, RegexMatch& match) const;

    Form form_;
    Regex regex_;
};

}  // namespace tessera
