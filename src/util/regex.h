// Unicode-aware regular expressions (PCRE2 with UTF and UCP), compiled once.
// Declare patterns as function-local statics: `static const Regex re(R"(...)");`
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

struct RegexMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    // Byte ranges of the capture groups (index 0 is the whole match); an unset group is {npos, npos}.
    std::vector<std::pair<std::size_t, std::size_t>> groups;

    bool has_group(std::size_t i) const { return i < groups.size() && groups[i].first != std::string_view::npos; }
    std::string_view group(std::string_view subject, std::size_t i) const {
        if (!has_group(i)) return {};
        return subject.substr(groups[i].first, groups[i].second - groups[i].first);
    }
};

class Regex {
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // True when the pattern matches somewhere in the subject.
    bool search(std::string_view subject) const;
    // The first match at or after `from`, if any. `subject_checked`: the subject was already
    // found to be valid UTF-8 by an earlier call, so the check is not repeated.
    bool find(std::string_view subject, std::size_t from, RegexMatch& out, bool subject_checked = false) const;
    // Every non-overlapping match, left to right.
    std::vector<RegexMatch> find_all(std::string_view subject) const;

private:
    void* code_ = nullptr;  // pcre2_code*
    std::size_t group_count_ = 0;
};

}  // namespace tessera
