// Unicode character classes and case mapping (ICU, root locale).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessera {

// Decode the UTF-8 character at `pos`; sets `length` to its byte length. A bad byte, or a `pos`
// at or past the end, decodes as U+FFFD of length 1.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length);

bool is_alphabetic(char32_t c);    // Unicode Alphabetic property
bool is_numeric(char32_t c);       // Unicode decimal digits and other numbers (Nd, Nl, No)
bool is_alphanumeric(char32_t c);  // is_alphabetic || is_numeric
bool is_whitespace(char32_t c);    // Unicode White_Space property

// Full case mapping of the whole text ("ß" upper-cases to "SS"). Texts of any size: ICU measures
// in 32 bits, so a long text is mapped in pieces split where no case context crosses.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

namespace detail {
// The same with pieces of at most `piece` bytes (at least 8), so that tests can split short texts.
std::string to_upper_in_pieces(std::string_view text, std::size_t piece);
std::string to_lower_in_pieces(std::string_view text, std::size_t piece);
}  // namespace detail

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);

}  // namespace tessera
