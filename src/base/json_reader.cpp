/*
 * Parses JSON text in one forward pass into a flat document, where each container's node is
 * followed by the nodes of its children. One cursor moves through the text, and every parse step
 * starts at it and leaves it just after what it consumed. The first failure travels up through the
 * nested calls and ends the parse, so depth and cursor need no repair on error paths. Messages
 * carry a position found by rescanning the text, while node marks come from line counters kept
 * during the pass.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace tessera {

namespace {

using Status = std::expected<void, std::string>;

// Zero is a valid digit, so failure has to be an empty optional instead of a number.
std::optional<std::uint32_t> hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    return std::nullopt;
}

// Picks the shortest form for the code point: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC. It
// checks nothing, so callers must not pass surrogates.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The range allowed for the second byte. Some lead bytes narrow it below; later bytes take
        // the full 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            // A lower second byte after E0 would encode something that fits in two bytes.
            if (b0 == 0xE0) low = 0xA0;
            // ED followed by A0 or more would be a surrogate.
            if (b0 == 0xED) high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused without reading past it.
        if (i + length > s.size()) return false;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < low || b1 > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

// Decimal order of magnitude of a JSON number literal, used only to tell an
// overflowing literal from an underflowing one (zero counts as underflowing).
long long decimal_magnitude(std::string_view literal) {
    // The literal must be non-empty and already match the number grammar; its characters are not
    // checked again here.
    std::size_t i = literal[0] == '-' ? 1 : 0;
    long long integer_digits = 0;
    std::optional<long long> first_significant;
    long long position = 0;
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i, ++integer_digits, ++position) {
        if (literal[i] != '0' && !first_significant) first_significant = position;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i, ++position) {
            if (literal[i] != '0' && !first_significant) first_significant = position;
        }
    }
    // All digits are zero, so no exponent can make the number large.
    if (!first_significant) return -1;
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
        constexpr long long kCap = 1'000'000'000'000LL;
        // The cap keeps the sum within range however many exponent digits there are, and is far
        // beyond any exponent a double can hold.
        for (; i < literal.size(); ++i) exponent = std::min(kCap, exponent * 10 + (literal[i] - '0'));
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 1 - 0 - 1 + 400 = 400, and "0.001" gives 1 - 3 - 1 = -3, as its first nonzero
    // digit has position 3.
    return integer_digits - *first_significant - 1 + exponent;
}

// Holds the state of a single parse. The document is moved out at the end, so a parser serves one
// text.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : s_(text) {}

    TextResult<Document> parse_document() {
        if (Status status = parse_value(); !status) return std::unexpected(std::move(status).error());
        skip_whitespace();
        // Only whitespace may follow the top-level value, so "1 2" fails at the second number.
        if (i_ < s_.size()) return peek_error("trailing characters");
        return std::move(document_);
    }

private:
    Document document_;
    // Shared by keys and values: the next string overwrites it, so its text is copied into the
    // document before parsing goes on.
    std::string scratch_;  // a string being unescaped
    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    // Byte offset at which the current line begins, from which here() gets the column.
    std::size_t line_start_ = 0;
    int depth_ = 0;

    // Line and column of the gap before byte `index`: the column counts the bytes
    // before it on its line, so it names the byte just before the gap.
    Mark position_of_index(std::size_t index) const {
        Mark mark;
        std::size_t start_of_line = 0;
        // Scans from the start of the text, which is affordable because it runs once, for the
        // error that ends the parse.
        for (std::size_t k = 0; k < index; ++k) {
            if (s_[k] == '\n') {
                ++mark.line;
                start_of_line = k + 1;
            }
        }
        mark.column = index - start_of_line;
        return mark;
    }

    // An error about the byte just consumed (or the last byte, at the end of input).
    std::unexpected<std::string> error(std::string_view message) const {
        return std::unexpected(std::string(message) + at_mark(position_of_index(i_)));
    }

    // An error about the next, not yet consumed byte (or the last byte, at the end of input).
    std::unexpected<std::string> peek_error(std::string_view message) const {
        // Counts the next byte as though it were consumed, capped so that the end of input names
        // the last byte.
        return std::unexpected(std::string(message) + at_mark(position_of_index(std::min(i_ + 1, s_.size()))));
    }

    // Columns start at one and count bytes, so a multi-byte character advances the column by more
    // than one.
    Mark here() const { return Mark{line_, i_ - line_start_ + 1}; }

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    bool peek_is_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = peek();
            if (c == '\n') {
                // The only place that counts lines. This suffices because a raw line feed inside a
                // string is an error.
                ++line_;
                line_start_ = i_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++i_;
        }
    }

    // The node at `index`: collections add nodes after theirs, so no reference is kept across a child.
    Node& node(std::size_t index) { return document_.nodes()[index]; }

    // Appends the value and its children in document order.
    Status parse_value() {
        skip_whitespace();
        if (at_end()) return peek_error("EOF while parsing a value");
        // Takes the node's place before its children are parsed, which puts a parent ahead of
        // them. The index stays valid while the node list grows.
        const std::size_t index = document_.nodes().size();
        document_.nodes().emplace_back().mark = here();
        switch (peek()) {
            // Passing a reference is fine for literals and numbers, as neither adds nodes while it
            // is in use.
            case 'n': RETURN_IF_ERROR(parse_literal(node(index), "null", NodeKind::Null)); break;
            case 't': RETURN_IF_ERROR(parse_literal(node(index), "true", NodeKind::Bool)); break;
            case 'f': RETURN_IF_ERROR(parse_literal(node(index), "false", NodeKind::Bool)); break;
            case '"': {
                ++i_;
                RETURN_IF_ERROR(parse_string());
                Node& out = node(index);
                out.kind = NodeKind::String;
                out.style = ScalarStyle::DoubleQuoted;
                out.text = document_.texts().copy(scratch_);
                break;
            }
            case '[': RETURN_IF_ERROR(parse_array(index)); break;
            case '{': RETURN_IF_ERROR(parse_object(index)); break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    RETURN_IF_ERROR(parse_number(node(index)));
                    break;
                }
                return peek_error("expected value");
        }
        // Looked up again, since parsing children may have added nodes.
        Node& out = node(index);
        out.end_mark = here();
        // Counts the node itself and everything below it: "[1,[2]]" has four nodes, so the outer
        // list gets 4 and the inner one 2. Adding it to a node's index leads past the whole value.
        out.subtree = document_.nodes().size() - index;
        return {};
    }

    // `word` is a literal of static storage: the node views it.
    Status parse_literal(Node& out, std::string_view word, NodeKind kind) {
        // The first letter was matched by the caller's switch.
        ++i_;
        for (char expected : word.substr(1)) {
            if (at_end()) return error("EOF while parsing a value");
            if (s_[i_++] != expected) return error("expected ident");
        }
        out.kind = kind;
        out.boolean = word == "true";
        out.text = word;
        return {};
    }

    Status enter_container() {
        // Each level is a nested call, so the limit bounds the stack used by input such as a long
        // run of "[". A container at exactly the limit is still accepted.
        if (++depth_ > kJsonMaxDepth) return peek_error("recursion limit exceeded");
        ++i_;
        return {};
    }

    Status parse_array(std::size_t index) {
        RETURN_IF_ERROR(enter_container());
        node(index).kind = NodeKind::Sequence;
        for (bool first = true;; first = false) {
            skip_whitespace();
            if (at_end()) return peek_error("EOF while parsing a list");
            // Tested before any comma is required, which accepts "[]" on the first round and ends
            // the list on later ones.
            if (peek() == ']') break;
            if (!first) {
                if (peek() != ',') return peek_error("expected `,` or `]`");
                ++i_;
                skip_whitespace();
                if (at_end()) return peek_error("EOF while parsing a value");
                // After a comma a value must follow; checking here gives "[1,]" its own message.
                if (peek() == ']') return peek_error("trailing comma");
            }
            RETURN_IF_ERROR(parse_value());
            // Counts direct elements only, unlike `subtree`.
            ++node(index).children;
        }
        ++i_;
        --depth_;
        return {};
    }

    Status parse_object(std::size_t index) {
        RETURN_IF_ERROR(enter_container());
        node(index).kind = NodeKind::Mapping;
        for (bool first = true;; first = false) {
            skip_whitespace();
            if (at_end()) return peek_error("EOF while parsing an object");
            if (peek() == '}') break;
            if (!first) {
                if (peek() != ',') return peek_error("expected `,` or `}`");
                ++i_;
                skip_whitespace();
                if (at_end()) return peek_error("EOF while parsing a value");
                if (peek() == '}') return peek_error("trailing comma");
            }
            if (peek() != '"') return peek_error("key must be a string");
            // Built aside and appended whole, because a key has no children that need its index.
            Node key;
            key.kind = NodeKind::String;
            key.style = ScalarStyle::DoubleQuoted;
            key.mark = here();
            ++i_;
            RETURN_IF_ERROR(parse_string());
            // Must come before the member's value is parsed, which may overwrite the scratch text.
            key.text = document_.texts().copy(scratch_);
            key.end_mark = here();
            // Key and value are neighbours in the node list. Keys are not compared, so duplicates
            // are kept in input order.
            document_.nodes().push_back(key);
            skip_whitespace();
            if (at_end()) return peek_error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            ++i_;
            RETURN_IF_ERROR(parse_value());
            // Counts key and value pairs, so "{\"a\":1}" has one child but two nodes below it.
            ++node(index).children;
        }
        ++i_;
        --depth_;
        return {};
    }

    // After the opening quote; consumes the closing one. The text is left in `scratch_`.
    Status parse_string() {
        std::string& out = scratch_;
        out.clear();
        std::size_t start = i_;
        for (;;) {
            while (!at_end() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20) ++i_;
            if (at_end()) return error("EOF while parsing a string");
            const char c = peek();
            // Copies the whole run of plain bytes up to the quote, backslash or control character,
            // then steps over that byte.
            out.append(s_.substr(start, i_ - start));
            ++i_;
            if (c == '"') break;
            if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
            RETURN_IF_ERROR(parse_escape(out));
            // The next run starts after the escape, whose decoded text is already in `out`.
            start = i_;
        }
        // Escapes add only well-formed UTF-8, so this catches bad raw bytes. By now the closing
        // quote is consumed, and the error is placed there.
        if (!is_valid_utf8(out)) return error("invalid unicode code point");
        return {};
    }

    // After the backslash.
    Status parse_escape(std::string& out) {
        if (at_end()) return error("EOF while parsing a string");
        switch (s_[i_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': return parse_unicode_escape(out);
            default: return error("invalid escape");
        }
        return {};
    }

    // After "\u": four hex digits, and for a leading surrogate the "\uXXXX" of its
    // trailing one.
    Status parse_unicode_escape(std::string& out) {
        std::uint32_t unit = 0;
        RETURN_IF_ERROR(parse_hex4(unit));
        if (unit >= 0xDC00 && unit <= 0xDFFF) return error("lone leading surrogate in hex escape");
        // Outside the surrogate range, the unit is the code point itself.
        if (unit < 0xD800 || unit > 0xDBFF) {
            append_utf8(out, unit);
            return {};
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return error("EOF while parsing a string");
            if (s_[i_++] != expected) return error("unexpected end of hex escape");
        }
        std::uint32_t trailing = 0;
        RETURN_IF_ERROR(parse_hex4(trailing));
        if (trailing < 0xDC00 || trailing > 0xDFFF) return error("lone leading surrogate in hex escape");
        // Each half carries ten bits: D83D and DE00 give (3D << 10 | 200) + 10000 in hex, which is
        // U+1F600.
        append_utf8(out, (((unit - 0xD800) << 10) | (trailing - 0xDC00)) + 0x10000);
        return {};
    }

    // Shifts the digits into `unit`, which the caller must have set to zero; "00e9" gives E9.
    Status parse_hex4(std::uint32_t& unit) {
        if (s_.size() - i_ < 4) {
            // Moves to the end so that the error names the end of input, not the start of the
            // escape.
            i_ = s_.size();
            return error("EOF while parsing a string");
        }
        for (int k = 0; k < 4; ++k) {
            const auto digit = hex_digit_value(s_[i_++]);
            if (!digit) return error("invalid escape");
            unit = (unit << 4) | *digit;
        }
        return {};
    }

    // Checks the grammar by hand while summing up the integer part, then picks the narrowest exact
    // kind and leaves the rest to floating point.
    Status parse_number(Node& out) {
        const std::size_t start = i_;
        const bool negative = peek() == '-';
        if (negative) ++i_;
        if (at_end()) return error("EOF while parsing a value");
        const char first = s_[i_++];
        if (first < '0' || first > '9') return error("invalid number");
        bool is_integer = true;
        bool fits = true;
        std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
        if (first == '0') {
            // A leading zero must stand alone, so "01" is refused while "0", "0.5" and "0e1" pass.
            if (peek_is_digit()) return peek_error("invalid number");
        } else {
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            for (; peek_is_digit(); ++i_) {
                const auto digit = static_cast<std::uint64_t>(peek() - '0');
                // Tests before multiplying. The largest accepted value is 18446744073709551615;
                // with a last digit of 6 it no longer fits, and the remaining digits are only
                // skipped.
                if (fits && (significand > kMax / 10 || (significand == kMax / 10 && digit > kMax % 10))) fits = false;
                if (fits) significand = significand * 10 + digit;
            }
        }
        if (!at_end() && peek() == '.') {
            is_integer = false;
            ++i_;
            if (!peek_is_digit()) return peek_error(at_end() ? "EOF while parsing a value" : "invalid number");
            while (peek_is_digit()) ++i_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_integer = false;
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
            if (at_end()) return error("EOF while parsing a value");
            if (!peek_is_digit()) {
                // Steps over the offending byte so that error() names it.
                ++i_;
                return error("invalid number");
            }
            while (peek_is_digit()) ++i_;
        }
        // Keeps the literal as written, whatever kind is chosen, so digits lost in a double can
        // still be read from the text.
        out.text = document_.texts().copy(s_.substr(start, i_ - start));
        // Integers that fit keep their exact value; -0 and integers below the signed
        // range are read as floating point, like any number beyond the unsigned range.
        if (is_integer && fits) {
            constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
            // Every integer without a minus sign becomes unsigned, even a small one, so readers of
            // signed values must accept this kind too.
            if (!negative) {
                out.kind = NodeKind::UInt;
                out.unsigned_integer = significand;
                return {};
            }
            // Zero is excluded here because an integer cannot hold -0; it falls through and keeps
            // its sign as a double.
            if (significand != 0 && significand <= kMinMagnitude) {
                out.kind = NodeKind::Int;
                // The magnitude 2^63 has no positive signed counterpart, so negating it would
                // overflow.
                out.integer = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                           : -static_cast<std::int64_t>(significand);
                return {};
            }
        }
        out.kind = NodeKind::Float;
        double value = 0.0;
        // Independent of the locale, unlike strtod, so the decimal point is always a dot.
        const auto [end, ec] = std::from_chars(out.text.data(), out.text.data() + out.text.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small alike: "1e400" is an error, while
            // "1e-400" becomes zero.
            if (decimal_magnitude(out.text) > 0) return error("number out of range");
            // The value is not set on a range error, so zero is stored explicitly with the
            // literal's sign.
            value = negative ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != out.text.data() + out.text.size()) {
            return error("invalid number");
        }
        out.floating = value;
        return {};
    }
};

}  // namespace

// The parser is a temporary and the document is moved out of it, so nothing of the parse state
// remains.
TextResult<Document> read_json(std::string_view text) { return JsonParser(text).parse_document(); }

}  // namespace tessera
