/*
 * Puts ICU's character properties and case mapping behind functions on UTF-8 views. decode_utf8 is
 * the base for walking text: trim uses it from both ends and advances by the length it reports.
 * Positions and sizes are narrowed to 32 bits for ICU, so texts must stay below 2 GiB.
 */
#include "util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>
#include <new>

namespace tessera {

// `pos` must lie inside the text. A malformed sequence decodes to U+FFFD, and `length` is the
// number of bytes consumed.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t i = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
    length = static_cast<std::size_t>(i) - pos;
    // A length of at least 1 keeps loops that advance by it from standing still.
    if (length == 0) length = 1;
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Wider than decimal digits: letter numbers such as "Ⅷ" and other numbers such as "½" count too.
bool is_numeric(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

namespace {

struct CaseMapDeleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Falls back to the unchanged text whenever ICU reports a failure, so callers get no error.
template <class Fn>
std::string map_case(std::string_view text, Fn fn) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return std::string(text);
    // Case mapping can lengthen text, so the first buffer is generous: 10 bytes for a 2-byte
    // input. If it still overflows, n is the full length needed, and the second attempt uses n + 1
    // bytes to leave room for the terminator.
    std::string out(text.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        std::int32_t n = fn(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                            static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }
std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

// The result is a view into `text` and is valid only as long as that text is.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        char32_t c = decode_utf8(text, begin, len);
        if (!is_whitespace(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Backs up from the last byte to the start of its character. For a trailing U+3000, which
        // takes three bytes, start moves back two bytes so that the whole character is decoded and
        // dropped.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 0;
        char32_t c = decode_utf8(text, start, len);
        if (!is_whitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace tessera
