// Unicode-aware regular expressions (PCRE2 with UTF and UCP), compiled once.
// Declare patterns as function-local statics: `static const Regex re(R"(...)");`
//
// A search can fail without deciding whether the pattern matches: PCRE2's match, depth or heap
// limit (a pattern that backtracks on a hostile subject), a subject that is not valid UTF-8, a
// start offset inside a character. Such a failure is a `RegexError`, never "no match": the
// `try_` forms return it and their callers must handle it; the plain forms throw `RegexFailure`,
// a broken invariant, and are only for patterns that cannot backtrack without bound, on
// subjects known to be valid UTF-8. A check that needs no backtracking at all is better written
// as a scan (see util/placeholder.h).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// A search that ended without an answer.
struct RegexError {
    int code = 0;         // the PCRE2 error code
    std::string message;  // PCRE2's text for it, e.g. "match limit exceeded"
};

template <class T>
using RegexResult = std::expected<T, RegexError>;

// Thrown by the plain forms when a search ends without an answer.
class RegexFailure : public std::runtime_error {
public:
    explicit RegexFailure(const RegexError& error);
    int code() const { return code_; }

private:
    int code_;
};

class Regex {
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the pattern matches somewhere in the subject.
    [[nodiscard]] RegexResult<bool> try_search(std::string_view subject) const;
    // The first match at or after `from`, or nullopt. `subject_checked`: the subject was already
    // found to be valid UTF-8 by an earlier call, so the check is not repeated.
    [[nodiscard]] RegexResult<std::optional<RegexMatch>> try_find(std::string_view subject, std::size_t from,
                                                                  bool subject_checked = false) const;
    // Every non-overlapping match, left to right.
    [[nodiscard]] RegexResult<std::vector<RegexMatch>> try_find_all(std::string_view subject) const;

    // The same, throwing RegexFailure instead of returning a RegexError.
    bool search(std::string_view subject) const;
    bool find(std::string_view subject, std::size_t from, RegexMatch& out, bool subject_checked = false) const;
    std::vector<RegexMatch> find_all(std::string_view subject) const;

private:
    void* code_ = nullptr;  // pcre2_code*
    std::size_t group_count_ = 0;
};

}  // namespace tessera
