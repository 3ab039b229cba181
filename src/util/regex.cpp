#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tessera {

namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

Regex::Regex(std::string_view pattern) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error_code, &error_offset,
                                     nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error_code, buffer, sizeof buffer);
        throw std::logic_error("invalid regular expression: " + std::string(reinterpret_cast<char*>(buffer)));
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // best effort; the interpreter is the fallback
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    group_count_ = count;
    code_ = code;
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

bool Regex::find(std::string_view subject, std::size_t from, RegexMatch& out, bool subject_checked) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
    if (!data) throw std::bad_alloc();
    // A subject that fails the UTF-8 check ends as "no match" rather than anything worse.
    int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                         subject_checked ? PCRE2_NO_UTF_CHECK : 0, data.get(), nullptr);
    if (rc < 0) return false;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    out.start = ovector[0];
    out.end = ovector[1];
    out.groups.assign(group_count_ + 1, {std::string_view::npos, std::string_view::npos});
    for (std::size_t i = 0; i <= group_count_ && i < static_cast<std::size_t>(rc); ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        out.groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    return true;
}

bool Regex::search(std::string_view subject) const {
    RegexMatch m;
    return find(subject, 0, m);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    std::size_t from = 0;
    RegexMatch m;
    while (from <= subject.size() && find(subject, from, m, !matches.empty())) {
        std::size_t next = m.end;
        if (m.end == m.start) {
            // Step over one whole UTF-8 character after an empty match.
            next = m.end + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
        }
        matches.push_back(m);
        from = next;
    }
    return matches;
}

}  // namespace tessera
