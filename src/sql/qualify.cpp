/*
 * Scans SQL text once from left to right and puts the quoted alias before column names that lack a
 * qualifier. String literals are copied as they stand, quoted names are quoted again for the
 * dialect, and bare words are prefixed when the view named by the alias has such a dimension. Each
 * branch moves the position past the whole token it handled, so no token is read twice.
 */
#include "sql/qualify.h"

#include "base/unicode.h"

namespace tessera {

namespace {

constexpr auto npos = std::string_view::npos;

// With no view for the alias, bare words stay unqualified, while quoted names still get the
// prefix.
bool is_dimension_of(const GeneratorContext& ctx, const View* view, std::string_view word) {
    if (view == nullptr) return false;
    std::string path = view->name;
    path += '.';
    path += word;
    auto kind = ctx.layer.member_kind(path);
    if (!kind) return false;
    switch (*kind) {
        case MemberKind::Dimension: return true;
        // A measure shadows a dimension of the same name in the index; ask the view itself.
        case MemberKind::Measure: return view->find_dimension(word) != nullptr;
    }
    return false;
}

bool starts_word(char32_t c) { return c == U'_' || is_alphabetic(c); }
bool continues_word(char32_t c) { return c == U'_' || is_alphanumeric(c); }

}  // namespace

std::string qualify_columns(const GeneratorContext& ctx, std::string_view alias, std::string_view text) {
    const View* view = ctx.layer.find_view(alias);
    const std::string quoted_alias = quote_identifier(ctx.dialect, alias);
    std::string out;
    out.reserve(text.size() + 2 * quoted_alias.size());

    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        // A doubled quote needs no special case: 'it''s' is read as two adjacent literals and
        // copied unchanged. An unclosed literal runs to the end of the text.
        if (ch == '\'') {
            std::size_t close = text.find('\'', i + 1);
            std::size_t end = close == npos ? text.size() : close + 1;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (ch == '"' || ch == '`') {
            std::size_t close = text.find(ch, i + 1);
            std::size_t inner_end = close == npos ? text.size() : close;
            std::size_t end = close == npos ? text.size() : close + 1;
            // In "a"."b" the first name has a dot after it and the second a dot before it, so
            // neither is prefixed.
            bool dot_before = i > 0 && text[i - 1] == '.';
            bool dot_after = close != npos && end < text.size() && text[end] == '.';
            if (!dot_before && !dot_after) {
                out += quoted_alias;
                out += '.';
            }
            out += quote_identifier(ctx.dialect, text.substr(i + 1, inner_end - i - 1));
            i = end;
            continue;
        }
        std::size_t length = 0;
        char32_t c = decode_utf8(text, i, length);
        if (!starts_word(c)) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        std::size_t end = i + length;
        while (end < text.size()) {
            char32_t next = decode_utf8(text, end, length);
            if (!continues_word(next)) break;
            end += length;
        }
        std::string_view word = text.substr(i, end - i);
        bool dot_before = i > 0 && text[i - 1] == '.';
        bool call = end < text.size() && text[end] == '(';
        // With a dimension `amount` in view orders, SUM(amount) becomes SUM("orders"."amount")
        // under double-quote quoting. SUM is left alone as a call, and the word after the dot in
        // x.amount as already qualified.
        if (!dot_before && !call && is_dimension_of(ctx, view, word)) {
            out += quoted_alias;
            out += '.';
            out += quote_identifier(ctx.dialect, word);
        } else {
            out.append(word);
        }
        i = end;
    }
    return out;
}

}  // namespace tessera
