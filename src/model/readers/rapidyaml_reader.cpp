#include "model/readers/rapidyaml_reader.h"

#include <c4/yml/extra/event_handler_ints.hpp>
#include <c4/yml/parse_engine.def.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/readers/yaml_tree_builder.h"

namespace tessera {

namespace {

namespace ievt = c4::yml::extra::ievt;

// Thrown out of rapidyaml (its error callbacks may not return) and out of the budget of its
// allocations; caught below, where it means "read this text with libyaml".
struct Declined {};

// The events' offsets are 32-bit, and the estimate of their count grows by up to 7 a byte.
constexpr std::size_t kLargestText = std::size_t{64} << 20;
// libyaml ends a simple key 1024 characters after its start; a key is only trusted well inside that.
constexpr std::size_t kLongestKeySpan = 1000;

// What a byte of the text asks for: a weight towards the estimate of the event count (rapidyaml's
// own estimate_events_ints_size, one pass with the check), or that the text is declined, or that
// it starts a character outside ASCII.
constexpr std::int8_t kDecline = -1;
constexpr std::int8_t kNonAscii = -2;
constexpr std::int8_t kLineBreak = -3;  // weighs 3; the next line may start with a marker
constexpr std::int8_t kBang = -4;       // weighs 3; a tag unless "!=" inside a scalar
constexpr std::int8_t kQuestion = -5;   // weighs 5; an explicit key before a space or a break

constexpr std::array<std::int8_t, 256> byte_classes() {
    std::array<std::int8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c) classes[c] = kDecline;  // controls, tab and carriage return among them
    classes['\n'] = kLineBreak;
    classes[0x7f] = kDecline;
    for (int c = 0x80; c < 0x100; ++c) classes[c] = kNonAscii;
    for (char c : {':', ',', '%'}) classes[static_cast<unsigned char>(c)] = 6;
    for (char c : {'-', '*', '<', '\'', '"', '|', '>'}) classes[static_cast<unsigned char>(c)] = 3;
    // An anchor (or any '&'): rapidyaml reads past the end of the text for some keys after one
    // (`&li "` over a line break and `":`), so such texts are libyaml's.
    classes['&'] = kDecline;
    for (char c : {'[', ']'}) classes[static_cast<unsigned char>(c)] = 4;
    for (char c : {'{', '}'}) classes[static_cast<unsigned char>(c)] = 7;
    classes['!'] = kBang;
    classes['?'] = kQuestion;
    return classes;
}
constexpr std::array<std::int8_t, 256> kByteClasses = byte_classes();

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `i` whose code point libyaml reads as a
// printable character and not as a line break or a byte order mark; 0 otherwise.
std::size_t trusted_character(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(byte(i + k))) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Shortest form only, and no surrogates (as libyaml's reader checks).
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    // Printable for libyaml (C1 controls are not; NEL, LS and PS are line breaks to it).
    const bool printable = (code >= 0xA0 && code <= 0xFFFD) || code >= 0x10000;
    if (!printable || code == 0x2028 || code == 0x2029 || code == 0xFEFF) return 0;
    return length;
}

// A line that starts with a directive or a document marker: rapidyaml reads some of them as text.
bool is_marker_line(std::string_view text, std::size_t start) {
    if (start >= text.size()) return false;
    const char c = text[start];
    if (c == '%') return true;
    if ((c != '-' && c != '.') || text.size() - start < 3 || text[start + 1] != c || text[start + 2] != c)
        return false;
    return text.size() - start == 3 || text[start + 3] == ' ' || text[start + 3] == '\n';
}

// True when the byte at `at` follows other text of a scalar on its line ("a != b"), where a "!"
// starts no tag; at the start of a line or after an indicator ("x: !=", "- !=") a "!=" is a tag.
bool inside_scalar(std::string_view text, std::size_t at) {
    std::size_t i = at;
    while (i > 0 && text[i - 1] == ' ') --i;
    if (i == 0) return false;
    const char before = text[i - 1];
    return before != '\n' && before != ':' && before != '-' && before != '[' && before != '{' && before != ',' &&
           before != '?';
}

// rapidyaml's estimate of the events a text may give, or -1 when the text is declined: besides the
// bytes, a text whose last line has no line break (its last block scalar would keep one more), a
// directive or document marker, a tag, and an explicit key.
std::int64_t estimate_events(std::string_view text) {
    if (text.empty() || text.back() != '\n' || is_marker_line(text, 0)) return -1;
    std::int64_t count = 7;
    for (std::size_t i = 0; i < text.size();) {
        const std::int8_t weight = kByteClasses[static_cast<unsigned char>(text[i])];
        ++i;
        if (weight >= 0) {
            count += weight;
            continue;
        }
        const char next = i < text.size() ? text[i] : '\n';
        switch (weight) {
            case kLineBreak:
                if (is_marker_line(text, i)) return -1;
                count += 3;
                break;
            case kBang:
                if (next != '=' || !inside_scalar(text, i - 1)) return -1;
                count += 3;
                break;
            case kQuestion:
                if (next == ' ' || next == '\n') return -1;
                count += 5;
                break;
            case kNonAscii: {
                const std::size_t length = trusted_character(text, i - 1);
                if (length == 0) return -1;
                i += length - 1;
                break;
            }
            default: return -1;
        }
    }
    return count;
}

// libyaml's anchor names: letters, digits, '-' and '_' (rapidyaml takes more).
bool is_libyaml_anchor(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

// Where the quoted scalar whose content starts at `start` ends (just past its closing quote), in
// the text as written; npos when it does not close.
std::size_t quoted_end(std::string_view text, std::size_t start, char quote) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
            } else {
                return i + 1;
            }
        }
    }
    return std::string_view::npos;
}

// After the closing quote of a quoted value: the end of the line or a comment in a block, or also
// the next flow indicator in a flow collection (rapidyaml takes more text there; libyaml refuses it).
bool is_trusted_quoted_value_end(std::string_view text, std::size_t offset, ScalarStyle style, bool in_flow) {
    const char quote = style == ScalarStyle::SingleQuoted ? '\'' : '"';
    if (offset == 0 || offset > text.size() || text[offset - 1] != quote) return false;
    const std::size_t end = quoted_end(text, offset, quote);
    if (end == std::string_view::npos) return false;
    std::size_t i = end;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size() || text[i] == '\n' || (text[i] == '#' && i > end)) return true;
    return in_flow && std::string_view(",]}").find(text[i]) != std::string_view::npos;
}

// The escapes of the double-quoted scalar whose content starts at `offset` are libyaml's, with code
// points it takes (rapidyaml takes surrogates and code points past U+10FFFF).
bool is_trusted_double_quoted(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset > text.size() || text[offset - 1] != '"') return false;
    constexpr std::string_view kSimple = "0abt\tnvfre \"/\\N_LP\n";
    for (std::size_t i = offset; i < text.size(); ++i) {
        if (text[i] == '"') return true;
        if (text[i] != '\\') continue;
        if (++i == text.size()) return false;
        const char kind = text[i];
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        if (digits == 0) {
            if (kSimple.find(kind) == std::string_view::npos) return false;
            continue;
        }
        if (text.size() - i - 1 < digits) return false;
        std::uint32_t code = 0;
        for (std::size_t k = 1; k <= digits; ++k) {
            const char c = text[i + k];
            const int value = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (value < 0 || code > 0x10FFFF) return false;
            code = code * 16 + static_cast<std::uint32_t>(value);
        }
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += digits;
    }
    return false;
}

// A key that libyaml reads as rapidyaml does: a scalar written on one line, followed by spaces and
// its ':' (and a space or a line break) well within libyaml's length of a simple key.
bool is_trusted_key(std::string_view text, std::size_t offset, std::size_t length, ScalarStyle style) {
    if (length == 0) return false;
    std::size_t start = offset, end = offset + length;
    if (style == ScalarStyle::SingleQuoted || style == ScalarStyle::DoubleQuoted) {
        const char quote = style == ScalarStyle::SingleQuoted ? '\'' : '"';
        if (start == 0 || text[start - 1] != quote) return false;
        --start;
        end = quoted_end(text, offset, quote);
        if (end == std::string_view::npos) return false;
    } else if (style != ScalarStyle::Plain) {
        return false;
    }
    while (end < text.size() && text[end] == ' ') ++end;
    if (end + 1 >= text.size() || text[end] != ':' || end - start > kLongestKeySpan) return false;
    if (text[end + 1] != ' ' && text[end + 1] != '\n') return false;
    return std::memchr(text.data() + start, '\n', end - start) == nullptr;
}

// A plain scalar that starts with an indicator libyaml does not take there ("@", "`", "%", ...):
// rapidyaml reads some of them as text, libyaml refuses them. Nor does a plain scalar start or end
// with a space or a line break, or hold a '#' after one (a comment to libyaml): rapidyaml keeps
// some of those where libyaml does not.
bool is_trusted_plain(std::string_view value) {
    if (value.empty()) return true;
    if (std::string_view("@`%,[]{}#&*!|>'\" \n").find(value.front()) != std::string_view::npos) return false;
    if (value.back() == ' ' || value.back() == '\n') return false;
    for (std::size_t hash = value.find('#'); hash != std::string_view::npos; hash = value.find('#', hash + 1))
        if (value[hash - 1] == ' ' || value[hash - 1] == '\n') return false;
    return true;
}

// In a flow collection libyaml and rapidyaml disagree on plain scalars with ':' or '?' in them, and
// on plain scalars over several lines: only a plain scalar on one line, written as it reads, without
// those, is trusted there, and a ':' after it only with a space or a line break after the ':'.
bool is_trusted_flow_plain(std::string_view text, std::size_t offset, std::string_view value) {
    if (value.find_first_of(":?\n") != std::string_view::npos) return false;
    if (offset > text.size() || text.substr(offset, value.size()) != value) return false;
    std::size_t next = offset + value.size();
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && text[next] == ':')
        return next + 1 < text.size() && (text[next + 1] == ' ' || text[next + 1] == '\n');
    return true;
}

// The header of the block scalar whose content starts at `offset`: the last line above it that is
// not blank ends with the indicator, its chomping indicator and spaces, and nothing else (libyaml
// refuses anything else there but a comment; rapidyaml takes some of it, and reads a '-' in a
// comment there as the chomping indicator). An indentation indicator is declined: with it, the two
// readers keep different spaces of lines that hold only spaces (`|1+` over a line of four).
bool is_trusted_block_header(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset > text.size()) return false;
    std::size_t end = text.rfind('\n', offset - 1);  // the break that ends the line above the content
    while (end != std::string_view::npos) {
        const std::size_t start = end == 0 ? 0 : text.rfind('\n', end - 1) + 1;  // npos + 1 is 0
        std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            if (start == 0) return false;
            end = start - 1;
            continue;
        }
        const std::size_t indicator = line.find_last_of("|>");
        if (indicator == std::string_view::npos) return false;
        // Before the indicator: the line's start, entries' dashes, or a key and its ':', possibly
        // with the scalar's anchor between; and no other '|' or '>' on the line (one of them could
        // be the indicator, and what follows it text libyaml refuses).
        std::string_view before = line.substr(0, indicator);
        if (before.find_first_of("|>") != std::string_view::npos) return false;
        if (!before.empty() && before.back() != ' ') return false;
        while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
        if (const std::size_t space = before.find_last_of(' ');
            space != std::string_view::npos && before[space + 1] == '&') {
            before = before.substr(0, space);
            while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
        }
        if (!before.empty() && before.back() != ':' && before.find_first_not_of(" -") != std::string_view::npos)
            return false;
        std::size_t i = indicator + 1;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        // A comment there is declined too: rapidyaml reads indicators in it.
        while (i < line.size() && line[i] == ' ') ++i;
        return i == line.size();
    }
    return false;
}

bool in_buffer_of(ievt::DataType event) { return (event & ievt::AREN) == 0; }

// Only spaces from `offset` to the end of its line.
bool is_line_end(std::string_view text, std::size_t offset) {
    while (offset < text.size() && text[offset] == ' ') ++offset;
    return offset == text.size() || text[offset] == '\n';
}

ScalarStyle style_of(ievt::DataType event) {
    if (event & ievt::SQUO) return ScalarStyle::SingleQuoted;
    if (event & ievt::DQUO) return ScalarStyle::DoubleQuoted;
    if (event & ievt::LITL) return ScalarStyle::Literal;
    if (event & ievt::FOLD) return ScalarStyle::Folded;
    return ScalarStyle::Plain;
}

// rapidyaml's allocations for one text come from a budget proportional to the text, so that a
// text nested a million deep is declined (and read by libyaml, which stops at the limit) instead
// of growing rapidyaml's stack without bound.
struct Budget {
    std::size_t left = 0;
};

void* allocate(std::size_t length, void*, void* user_data) {
    auto* budget = static_cast<Budget*>(user_data);
    if (length > budget->left) throw Declined{};
    void* memory = std::malloc(length);
    if (memory == nullptr) throw Declined{};
    budget->left -= length;
    return memory;
}

void release(void* memory, std::size_t length, void* user_data) {
    static_cast<Budget*>(user_data)->left += length;
    std::free(memory);
}

[[noreturn]] void decline_basic(c4::csubstr, c4::yml::ErrorDataBasic const&, void*) { throw Declined{}; }
[[noreturn]] void decline_parse(c4::csubstr, c4::yml::ErrorDataParse const&, void*) { throw Declined{}; }
[[noreturn]] void decline_visit(c4::csubstr, c4::yml::ErrorDataVisit const&, void*) { throw Declined{}; }

// rapidyaml's integer handler, noting where each flow collection closes (the offset of its bracket):
// rapidyaml takes text after a closing bracket on its line that libyaml refuses.
struct Handler : c4::yml::extra::EventHandlerInts {
    explicit Handler(c4::yml::Callbacks const& callbacks) : EventHandlerInts(callbacks) {}
    void end_map_flow(bool multiline, c4::yml::NodeType_e style) {
        flow_ends.push_back(m_curr->pos.offset);
        EventHandlerInts::end_map_flow(multiline, style);
    }
    void end_seq_flow(bool multiline, c4::yml::NodeType_e style) {
        flow_ends.push_back(m_curr->pos.offset);
        EventHandlerInts::end_seq_flow(multiline, style);
    }
    std::vector<std::size_t> flow_ends;
};

// After the bracket that closes a flow collection in a block, its line holds spaces and a comment.
// rapidyaml notes the offset just past the bracket, or (after a trailing comma) the bracket's own.
bool is_trusted_flow_end(std::string_view text, std::size_t noted) {
    const auto is_bracket = [&](std::size_t i) { return i < text.size() && (text[i] == ']' || text[i] == '}'); };
    std::size_t bracket = 0;
    if (noted > 0 && is_bracket(noted - 1)) {
        bracket = noted - 1;
    } else if (is_bracket(noted)) {
        bracket = noted;
    } else {
        return false;
    }
    std::size_t i = bracket + 1;
    if (i < text.size() && text[i] != ' ' && text[i] != '\n') return false;
    while (i < text.size() && text[i] == ' ') ++i;
    return i == text.size() || text[i] == '\n' || text[i] == '#';
}

// The events of one text, as rapidyaml's integer handler wrote them: flags, and for the events
// with a text, its offset and length in the parsed buffer (or in the arena, for AREN).
struct Events {
    std::string_view buffer;  // the text, filtered in place by the parse, in the document's texts
    std::string_view arena;
    std::unique_ptr<char[]> arena_memory;
    std::unique_ptr<ievt::DataType[]> events;
    std::size_t count = 0;
    std::vector<std::size_t> flow_ends;
};

// Scalars grow when filtered only by a few escapes (`\L`, `\P`); a text with more of them than
// this room is declined.
constexpr std::size_t kArenaBytes = 256;

FastRead parse_events(std::string_view text, std::int64_t estimate, Document& document, Events& out) {
    char* buffer = document.texts().allocate(text.size());
    std::memcpy(buffer, text.data(), text.size());
    out.buffer = std::string_view(buffer, text.size());
    out.arena_memory = std::make_unique_for_overwrite<char[]>(kArenaBytes);
    out.arena = std::string_view(out.arena_memory.get(), kArenaBytes);
    // Zeroed: the handler sets flags into the next event with `|=`.
    out.events = std::make_unique<ievt::DataType[]>(static_cast<std::size_t>(estimate));
    Budget budget{(std::size_t{256} << 10) + 8 * text.size()};
    c4::yml::Callbacks callbacks;
    callbacks.set_user_data(&budget).set_allocate(allocate).set_free(release);
    callbacks.set_error_basic(decline_basic).set_error_parse(decline_parse).set_error_visit(decline_visit);
    Handler handler(callbacks);
    c4::yml::ParseEngine<Handler> parser(
        &handler, c4::yml::ParserOptions().detect_flow_ml(false).locations(false));
    const c4::substr source(buffer, text.size());
    handler.reset(source, c4::substr(out.arena_memory.get(), kArenaBytes), out.events.get(),
                  static_cast<std::int32_t>(estimate));
    parser.parse_in_place_ev({}, source);
    if (!handler.fits_buffers()) return FastRead::Declined;
    out.count = static_cast<std::size_t>(handler.required_size_events());
    out.flow_ends = std::move(handler.flow_ends);
    return FastRead::Read;
}

// The events into the document's nodes, through the builder that libyaml's events go through.
FastRead build(std::string_view text, const Events& in, Document& document) {
    YamlTreeBuilder builder(document, yaml_alias_budget(text.size()));
    const Mark unset{0, 0};
    std::string_view anchor;  // the anchor of the node that comes next
    std::size_t anchor_end = 0;  // in the text, just past its name
    bool document_started = false;
    std::vector<bool> flow;  // of each open collection: written in flow style
    std::size_t flow_ends = 0;
    const ievt::DataType* events = in.events.get();
    for (std::size_t i = 0; i < in.count;) {
        const ievt::DataType event = events[i];
        std::string_view str;
        std::size_t offset = 0;
        if (event & ievt::WSTR) {
            if (i + 2 >= in.count) return FastRead::Declined;
            offset = static_cast<std::size_t>(events[i + 1]);
            const auto length = static_cast<std::size_t>(events[i + 2]);
            const std::string_view region = (event & ievt::AREN) ? in.arena : in.buffer;
            if (offset > region.size() || length > region.size() - offset) return FastRead::Declined;
            str = region.substr(offset, length);
            i += 3;
        } else {
            ++i;
        }
        TextResult<void> step;
        if (event & ievt::SCLR) {
            const ScalarStyle style = style_of(event);
            const bool in_buffer = !(event & ievt::AREN);
            if (style == ScalarStyle::Plain) {
                if (!is_trusted_plain(str) || (str.empty() && !anchor.empty())) return FastRead::Declined;
                if (!flow.empty() && flow.back() &&
                    (!in_buffer || str.empty() || !is_trusted_flow_plain(text, offset, str)))
                    return FastRead::Declined;
            }
            const bool in_flow = !flow.empty() && flow.back();
            if (style == ScalarStyle::DoubleQuoted && (!in_buffer || !is_trusted_double_quoted(text, offset)))
                return FastRead::Declined;
            if ((style == ScalarStyle::DoubleQuoted || style == ScalarStyle::SingleQuoted) && !(event & ievt::KEY_) &&
                (!in_buffer || !is_trusted_quoted_value_end(text, offset, style, in_flow)))
                return FastRead::Declined;
            if ((style == ScalarStyle::Literal || style == ScalarStyle::Folded) &&
                (str.empty() || !in_buffer || !is_trusted_block_header(text, offset)))
                return FastRead::Declined;
            if ((event & ievt::KEY_) &&
                (!in_buffer || !anchor.empty() || !is_trusted_key(text, offset, str.size(), style)))
                return FastRead::Declined;
            step = builder.scalar(str, style, true, unset, unset, anchor, in_buffer);
            anchor = {};
        } else if (event & ievt::ANCH) {
            if (!is_libyaml_anchor(str) || !in_buffer_of(event)) return FastRead::Declined;
            anchor = str;
            anchor_end = offset + str.size();
        } else if (event & ievt::ALIA) {
            if ((event & ievt::KEY_) || !anchor.empty() || !is_libyaml_anchor(str)) return FastRead::Declined;
            step = builder.alias(str, unset);
        } else if (event & (ievt::TAG_ | ievt::YAML | ievt::TAGH | ievt::TAGP | ievt::EXPL | ievt::UNFILT)) {
            return FastRead::Declined;
        } else if ((event & ievt::BEG_) && (event & (ievt::MAP_ | ievt::SEQ_))) {
            if (event & ievt::KEY_) return FastRead::Declined;
            // An anchored block collection starts on the line after its anchor (libyaml refuses the
            // collection on the anchor's line; rapidyaml takes it).
            if (!anchor.empty() && (event & ievt::BLCK) && !is_line_end(text, anchor_end)) return FastRead::Declined;
            step = builder.start((event & ievt::MAP_) ? NodeKind::Mapping : NodeKind::Sequence, unset, anchor);
            flow.push_back((event & ievt::FLOW) != 0);
            anchor = {};
        } else if ((event & ievt::END_) && (event & (ievt::MAP_ | ievt::SEQ_))) {
            if (builder.depth() == 0 || flow.empty()) return FastRead::Declined;
            if (flow.back()) {
                if (flow_ends == in.flow_ends.size()) return FastRead::Declined;
                const std::size_t bracket = in.flow_ends[flow_ends++];
                if ((flow.size() == 1 || !flow[flow.size() - 2]) && !is_trusted_flow_end(text, bracket))
                    return FastRead::Declined;
            }
            flow.pop_back();
            step = builder.end(unset);
        } else if ((event & ievt::BEG_) && (event & ievt::DOC_)) {
            if (document_started) return FastRead::Declined;
            document_started = true;
        }
        // Errors of the tree name positions: libyaml's reading gives them.
        if (!step) return FastRead::Declined;
    }
    // A scalar for a whole document: rapidyaml reads the end of a block scalar there otherwise.
    if (!builder.done() || !anchor.empty() ||
        !(document.nodes().front().is_mapping() || document.nodes().front().is_sequence()))
        return FastRead::Declined;
    return FastRead::Read;
}

}  // namespace

FastRead read_yaml_with_rapidyaml(std::string_view text, Document& document) {
    document.clear();
    if (text.size() > kLargestText) return FastRead::Declined;
    const std::int64_t estimate = estimate_events(text);
    if (estimate < 0) return FastRead::Declined;
    Events events;
    try {
        if (parse_events(text, estimate, document, events) == FastRead::Declined) return FastRead::Declined;
    } catch (const Declined&) {
        return FastRead::Declined;
    }
    document.nodes().reserve(text.size() / 8 + 8);
    if (build(text, events, document) == FastRead::Declined) {
        document.clear();
        return FastRead::Declined;
    }
    document.set_has_marks(false);
    return FastRead::Read;
}

}  // namespace tessera
