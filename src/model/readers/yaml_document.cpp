/*
 * Turns YAML text into a Document of typed nodes. The main path pulls libyaml's events one at a
 * time and hands each scalar, collection start, collection end and alias to a YamlTreeBuilder,
 * until the stream ends or something fails. Separately, resolve_plain_scalar gives an unquoted
 * text its kind by trying null, boolean, integer and float in turn and settling on string. The
 * unmarked variant tries rapidyaml first and falls back to the libyaml path.
 */
#include "model/readers/yaml_document.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "model/readers/rapidyaml_reader.h"
#include "model/readers/yaml_tree_builder.h"

namespace tessera {

namespace {

// The full form of the tag written as `!!str`.
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_octal_digit(char c) {
    return c >= '0' && c <= '7';
}
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Returns the first position at or after `pos` whose character fails `pred`, or the text's size.
// An unchanged position tells the callers that no digit was there.
template <class Pred>
std::size_t skip(std::string_view s, std::size_t pos, Pred pred) {
    while (pos < s.size() && pred(s[pos])) ++pos;
    return pos;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
    std::size_t pos = 0;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t digits = skip(s, pos + 1, is_digit);
        if (digits == pos + 1) return false;
        pos = digits;
    } else {
        std::size_t digits = skip(s, pos, is_digit);
        if (digits == pos) return false;
        pos = digits;
        // Digits after the point are optional here because some came before it.
        if (pos < s.size() && s[pos] == '.') pos = skip(s, pos + 1, is_digit);
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) ++pos;
        std::size_t digits = skip(s, pos, is_digit);
        if (digits == pos) return false;
        pos = digits;
    }
    // The pattern must cover the whole text: `1.5.2` stops at the second point and is refused.
    return pos == s.size();
}

// A text that matched the float pattern (or a decimal integer too large for 64 bits).
double parse_core_float(std::string_view s) {
    bool negative = !s.empty() && s.front() == '-';
    // std::from_chars takes a minus but not a plus, so either sign is removed first and the minus
    // is applied at the end. This also keeps the sign of `-0.0`.
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: an exponent below zero, or a mantissa that
        // starts with a zero before the point, means the value underflows.
        std::size_t e = s.find_first_of("eE");
        // On a range error from_chars leaves `value` unchanged, so the text itself has to tell
        // which way it went. `1e-400` has a minus after the `e` and gives 0, while `1e400` gives
        // infinity.
        bool tiny = e != std::string_view::npos
                        ? (e + 1 < s.size() && s[e + 1] == '-')
                        : (s.front() == '.' || (s.front() == '0' && s.size() > 1 && s[1] == '.'));
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

void set_float(Node& node, double value) {
    node.kind = NodeKind::Float;
    node.floating = value;
}

void set_unsigned(Node& node, std::uint64_t value) {
    node.kind = NodeKind::UInt;
    node.unsigned_integer = value;
}

// Returns false without touching the node when the text is no integer, so that the caller can try
// the next kind.
bool resolve_integer(Node& node) {
    std::string_view s = node.text;
    // Needs at least one digit after the prefix, and no sign. `0x1F` gives 31 and `0o17` gives 15,
    // while `0x` and `-0x1F` fall through to the decimal test and fail it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        int base = s[1] == 'o' ? 8 : 16;
        std::string_view digits = s.substr(2);
        bool valid =
            base == 8 ? std::ranges::all_of(digits, is_octal_digit) : std::ranges::all_of(digits, is_hex_digit);
        if (!valid) return false;
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (ec != std::errc()) return false;  // too large: it stays a string
        set_unsigned(node, value);
        return true;
    }
    std::size_t start = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // Refuses an empty text and a lone sign, so `s` has a first character below. Leading zeros are
    // allowed and stay decimal: `010` is 10.
    if (start == s.size() || skip(s, start, is_digit) != s.size()) return false;
    std::string_view digits = s.substr(start);
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // `-0` counts as not negative and becomes the unsigned 0.
    bool negative = s[0] == '-' && magnitude != 0;
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // Two cases go to float: 18446744073709551616 does not fit the unsigned magnitude at all, and
    // -9223372036854775809 fits it but lies below the smallest signed value. The sign is read from
    // the text again, as the magnitude is not usable after a failure.
    if (ec != std::errc() || (negative && magnitude > kMinMagnitude)) {
        set_float(node, parse_core_float(s));  // beyond 64 bits: read as a float
        return true;
    }
    // Every integer from zero up is stored as UInt, so the Int kind holds only negative values.
    if (!negative) {
        set_unsigned(node, magnitude);
        return true;
    }
    node.kind = NodeKind::Int;
    // The magnitude 2^63 has no positive counterpart in a signed 64-bit integer, so negating it
    // would overflow; the minimum is given directly.
    node.integer =
        magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return true;
}

bool resolve_special_float(Node& node) {
    std::string_view s = node.text;
    // Tested before the sign is removed, so `-.nan` is not a number and ends up a string.
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        set_float(node, std::numeric_limits<double>::quiet_NaN());
        return true;
    }
    bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    if (s == ".inf" || s == ".Inf" || s == ".INF") {
        double inf = std::numeric_limits<double>::infinity();
        set_float(node, negative ? -inf : inf);
        return true;
    }
    return false;
}

Mark to_mark(const yaml_mark_t& mark) {
    // libyaml counts lines and columns from 0 and Mark from 1. The value is held to one below the
    // 32-bit maximum so that adding 1 cannot wrap to 0.
    auto clamp = [](std::size_t v) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(v, std::numeric_limits<std::uint32_t>::max() - 1));
    };
    return Mark{clamp(mark.line) + 1, clamp(mark.column) + 1};
}

std::string mark_text(const yaml_mark_t& mark) {
    return at_mark(to_mark(mark));
}

ScalarStyle to_style(yaml_scalar_style_t style) {
    switch (style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        case YAML_ANY_SCALAR_STYLE:
        case YAML_PLAIN_SCALAR_STYLE: return ScalarStyle::Plain;
    }
    return ScalarStyle::Plain;
}

bool starts_with_letter(std::string_view s) {
    return !s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// libyaml gives a null pointer for an absent tag or anchor, and a string_view must not be built
// from one. Both cases become an empty view.
std::string_view c_text(const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Owns one libyaml parser. It reads from the caller's text without copying it, so the text must
// outlive the parser. Copying is disabled, as two copies would free the same buffers.
class YamlParser {
public:
    explicit YamlParser(std::string_view text) {
        ready_ = yaml_parser_initialize(&parser_) != 0;
        if (ready_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~YamlParser() {
        // After a failed initialisation there is nothing to delete.
        if (ready_) yaml_parser_delete(&parser_);
    }
    YamlParser(const YamlParser&) = delete;
    YamlParser& operator=(const YamlParser&) = delete;

    bool ready() const { return ready_; }
    bool next(yaml_event_t& event) { return yaml_parser_parse(&parser_, &event) != 0; }

    // libyaml's problem with its position, then its context with the context's position.
    std::string error() const {
        std::string message(parser_.problem ? parser_.problem : "unknown YAML error");
        // A reader error concerns the raw input, before there are lines and columns to count, so
        // libyaml gives an offset in place of a mark.
        if (parser_.error == YAML_READER_ERROR)
            message += fmt::format(" at position {}", parser_.problem_offset);
        else
            message += mark_text(parser_.problem_mark);
        if (parser_.context) message += fmt::format(", {}{}", parser_.context, mark_text(parser_.context_mark));
        return message;
    }

private:
    yaml_parser_t parser_{};
    bool ready_ = false;
};

// yaml_parser_parse fills the whole event (zeroed first), even when it fails.
class Event {
public:
    yaml_event_t event;
    ~Event() { yaml_event_delete(&event); }
};

}  // namespace

void resolve_plain_scalar(Node& node) {
    std::string_view s = node.text;
    // A text that starts with a letter is a string unless it is a null or boolean word.
    if (starts_with_letter(s)) {
        if (s == "null" || s == "Null" || s == "NULL") {
            node.kind = NodeKind::Null;
        } else if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
            node.kind = NodeKind::Bool;
            // Only the six boolean words get here, so the first letter is enough.
            node.boolean = s[0] == 't' || s[0] == 'T';
        } else {
            node.kind = NodeKind::String;
        }
        return;
    }
    // The order matters: `12` also matches the float pattern, so integers are tried first. `.inf`
    // and `.nan` fail that pattern and have their own test.
    if (s.empty() || s == "~") {
        node.kind = NodeKind::Null;
    } else if (resolve_integer(node) || resolve_special_float(node)) {
        return;
    } else if (is_core_float(s)) {
        set_float(node, parse_core_float(s));
    } else {
        node.kind = NodeKind::String;
    }
}

TextResult<void> read_yaml_document(std::string_view text, Document& document) {
    document.clear();
    YamlParser parser(text);
    if (!parser.ready()) return text_error("out of memory while parsing YAML");
    // Scalars take about as many bytes as they are written with, and a node per few bytes.
    document.texts().reserve(text.size());
    // A text of 800 bytes reserves 108 nodes. This is only a first guess at the size.
    document.nodes().reserve(text.size() / 8 + 8);
    YamlTreeBuilder builder(document, yaml_alias_budget(text.size()));
    while (true) {
        // Declared inside the loop so that each event is freed at the end of its turn, on an early
        // return too. The views passed to the builder point into it and end with it.
        Event event;
        if (!parser.next(event.event)) return text_error(parser.error());
        const yaml_event_t& e = event.event;
        switch (e.type) {
            case YAML_STREAM_START_EVENT: break;
            case YAML_NO_EVENT: return text_error("EOF while parsing a value");  // only past the stream's end
            case YAML_DOCUMENT_START_EVENT:
                // The builder is done once a first document has its root, so a further document
                // start means a second one.
                if (builder.done())
                    return text_error("deserializing from YAML containing more than one document is not supported");
                break;
            case YAML_DOCUMENT_END_EVENT: break;
            case YAML_STREAM_END_EVENT:
                // A text that is empty or holds only comments ends the stream without any node.
                if (!builder.done()) return text_error("EOF while parsing a value");
                return {};
            case YAML_SCALAR_EVENT: {
                const auto& data = e.data.scalar;
                std::string_view tag = c_text(data.tag);
                // The third argument is false for a scalar tagged as a string, so `!!str 5` is
                // told apart from a bare `5`. The length is passed along because the value may
                // contain a zero byte.
                RETURN_IF_ERROR(builder.scalar(std::string_view(reinterpret_cast<const char*>(data.value), data.length),
                                               to_style(data.style), tag != kStrTag && tag != "!",
                                               to_mark(e.start_mark), to_mark(e.end_mark), c_text(data.anchor)));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                RETURN_IF_ERROR(
                    builder.start(NodeKind::Sequence, to_mark(e.start_mark), c_text(e.data.sequence_start.anchor)));
                break;
            case YAML_MAPPING_START_EVENT:
                RETURN_IF_ERROR(
                    builder.start(NodeKind::Mapping, to_mark(e.start_mark), c_text(e.data.mapping_start.anchor)));
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: RETURN_IF_ERROR(builder.end(to_mark(e.end_mark))); break;
            case YAML_ALIAS_EVENT:
                RETURN_IF_ERROR(builder.alias(c_text(e.data.alias.anchor), to_mark(e.start_mark)));
                break;
        }
    }
}

TextResult<void> read_yaml_document_unmarked(std::string_view text, Document& document) {
    // Any outcome other than Read is dropped and the text is read again from the start. That
    // second read clears the document first, and any error the caller sees comes from it.
    if (read_yaml_with_rapidyaml(text, document) == FastRead::Read) return {};
    return read_yaml_document(text, document);
}

// For callers with no document to reuse: it makes a new one for each call.
TextResult<Document> read_yaml_document(std::string_view text) {
    Document document;
    RETURN_IF_ERROR(read_yaml_document(text, document));
    return document;
}

}  // namespace tessera
