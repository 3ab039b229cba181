#include "base/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace tessera {

char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
    if (pos >= text.size()) {
        length = 1;
        return U'\uFFFD';
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
        length = 1;
        return static_cast<char32_t>(text[pos]);
    }
    // ICU counts in int32_t; a character is at most four bytes, so decode from a window that
    // starts at `pos` and keep every position of the text a size_t.
    const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    const std::int32_t window_size = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(window, i, window_size, c);
    length = i > 0 ? static_cast<std::size_t>(i) : 1;
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// ASCII characters (most of any text) are answered without ICU, as ICU answers them: the letters
// are the alphabetic ones, the digits the numeric ones, tab to carriage return and the space the
// white space.
bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_whitespace(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

namespace {

struct CaseMapDeleter {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

using CaseMapFn = std::int32_t (*)(const UCaseMap*, char*, std::int32_t, const char*, std::int32_t, UErrorCode*);

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the character that contains byte `pos`, or `floor` if that comes first.
std::size_t character_start(std::string_view text, std::size_t pos, std::size_t floor) {
    while (pos > floor && is_continuation(text[pos])) --pos;
    return pos;
}

// Lower-casing in the root locale looks at the context of one character only: a capital sigma
// becomes final when a cased letter comes before it and none after it, looking across
// case-ignorable characters. Between two characters that are neither case-ignorable nor a
// capital sigma no such look crosses, so mapping the two sides apart changes nothing.
bool is_clean_split(std::string_view text, std::size_t at) {
    auto context_stops_at = [](char32_t c) {
        return c != U'\u03A3' && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
    };
    std::size_t length = 1;
    const std::size_t before = character_start(text, at - 1, 0);
    return context_stops_at(decode_utf8(text, before, length)) && context_stops_at(decode_utf8(text, at, length));
}

// Where the piece that starts at `start` ends: at most `piece` bytes on, at the last clean split
// in the piece. A piece without one (a quarter of a GiB of capital sigmas and case-ignorable
// characters) ends at a character boundary, where a capital sigma may read the end of its piece
// as the end of the text. Each byte is scanned at most twice: the bytes after a piece's split
// hold no clean split, so the next piece stops before them or ends at its limit.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t piece) {
    if (text.size() - start <= piece) return text.size();
    const std::size_t limit = character_start(text, start + piece, start + 1);
    for (std::size_t at = limit; at > start; at = character_start(text, at - 1, start))
        if (is_clean_split(text, at)) return at;
    return limit;
}

// One ICU call on a piece short enough for its int32_t lengths, growth included.
std::string map_piece(const UCaseMap* map, std::string_view text, CaseMapFn fn) {
    std::string out(text.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t n = fn(map, out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                  static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || n < 0) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

std::string map_case(std::string_view text, CaseMapFn fn, std::size_t piece) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) return std::string(text);
    if (text.size() <= piece) return map_piece(map.get(), text, fn);
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = piece_end(text, start, piece);
        out += map_piece(map.get(), text.substr(start, end - start), fn);
        start = end;
    }
    return out;
}

// Three bytes out for one in, plus slack, must stay below INT32_MAX.
constexpr std::size_t kCasePiece = std::size_t{1} << 28;

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper, kCasePiece); }
std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower, kCasePiece); }

namespace detail {

std::string to_upper_in_pieces(std::string_view text, std::size_t piece) {
    return map_case(text, ucasemap_utf8ToUpper, std::clamp<std::size_t>(piece, 8, kCasePiece));
}
std::string to_lower_in_pieces(std::string_view text, std::size_t piece) {
    return map_case(text, ucasemap_utf8ToLower, std::clamp<std::size_t>(piece, 8, kCasePiece));
}

}  // namespace detail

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
        const std::size_t start = character_start(text, end - 1, begin);
        std::size_t len = 0;
        char32_t c = decode_utf8(text, start, len);
        if (!is_whitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace tessera
