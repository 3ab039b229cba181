// Wraps PCRE2's 8-bit interface, so pattern lengths and match offsets are counted in bytes; the
// width macro has to come before pcre2.h. The constructor compiles the pattern once, and try_find
// runs it with match data of its own on each call. try_search and try_find_all are built on
// try_find and pass its error on, while search, find and find_all turn that error into a
// RegexFailure. Running out of memory during a search is thrown as std::bad_alloc from both
// families.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.h"

#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <new>

namespace tessera {

namespace {

// The header holds the code as void*, so its users do not need pcre2.h.
pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

std::string error_message(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer));
}

}  // namespace

RegexFailure::RegexFailure(const RegexError& error)
    : std::runtime_error("regular expression search failed: " + error.message), code_(error.code) {}

Regex::Regex(std::string_view pattern) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // PCRE2_NO_UTF_CHECK skips validation of the pattern, so the caller must pass valid UTF-8;
    // PCRE2 leaves the result undefined otherwise.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error_code, &error_offset,
                                     nullptr);
    if (code == nullptr) throw std::logic_error("invalid regular expression: " + error_message(error_code));
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // best effort; the interpreter is the fallback
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    group_count_ = count;
    code_ = code;
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

RegexResult<std::optional<RegexMatch>> Regex::try_find(std::string_view subject, std::size_t from,
                                                       bool subject_checked) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                               subject_checked ? PCRE2_NO_UTF_CHECK : 0u, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    if (rc < 0) return std::unexpected(RegexError{rc, error_message(rc)});
    // rc == 0 would mean the match data has too few pairs; it is made from the pattern, so it has all.
    const std::size_t set_pairs = rc == 0 ? group_count_ + 1 : static_cast<std::size_t>(rc);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    RegexMatch match;
    match.start = ovector[0];
    match.end = ovector[1];
    // Groups start as unset because rc is only one more than the highest group that matched. With
    // (a)|(b)|(c) on "b", rc is 3: group 1 is PCRE2_UNSET and skipped, group 2 becomes {0, 1}, and
    // group 3 lies past rc and keeps npos.
    match.groups.assign(group_count_ + 1, {std::string_view::npos, std::string_view::npos});
    for (std::size_t i = 0; i <= group_count_ && i < set_pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    return match;
}

RegexResult<bool> Regex::try_search(std::string_view subject) const {
    auto match = try_find(subject, 0);
    if (!match) return std::unexpected(std::move(match).error());
    return match->has_value();
}

RegexResult<std::vector<RegexMatch>> Regex::try_find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    std::size_t from = 0;
    while (from <= subject.size()) {
        // The first call starts at 0 and checks the whole subject, so once it has matched, later
        // calls can skip the UTF-8 check instead of repeating it for each match.
        auto found = try_find(subject, from, !matches.empty());
        if (!found) return std::unexpected(std::move(found).error());
        if (!*found) break;
        RegexMatch& m = **found;
        std::size_t next = m.end;
        // Restarting at the same place would find the same empty match for ever. On "é" (two
        // bytes) an empty match at 0 gives next 1, then 2 past the continuation byte; an empty
        // match at 2 gives 3, which ends the loop.
        if (m.end == m.start) {
            // Step over one whole UTF-8 character after an empty match.
            next = m.end + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
        }
        matches.push_back(std::move(m));
        from = next;
    }
    return matches;
}

bool Regex::find(std::string_view subject, std::size_t from, RegexMatch& out, bool subject_checked) const {
    auto found = try_find(subject, from, subject_checked);
    if (!found) throw RegexFailure(found.error());
    if (!*found) return false;
    out = std::move(**found);
    return true;
}

bool Regex::search(std::string_view subject) const {
    auto found = try_search(subject);
    if (!found) throw RegexFailure(found.error());
    return *found;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    auto found = try_find_all(subject);
    if (!found) throw RegexFailure(found.error());
    return std::move(*found);
}

}  // namespace tessera
