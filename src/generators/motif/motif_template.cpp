/*
 * Makes two passes over motif expressions, both driven by the same `{{ name }}` placeholders.
 * partition_ordered_windows inserts text but leaves the placeholders in place, while
 * render_motif_expr replaces them with bound SQL. Partitioning therefore has to run first: it
 * recognises a window by the placeholder's name, which is gone after rendering. The inserted
 * partition text may hold a placeholder of its own, which rendering then fills.
 */
#include "generators/motif/motif_template.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "base/name_placeholders.h"
#include "base/regex.h"

namespace tessera {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_word(char c) {
    // Bytes from 0x80 up belong to UTF-8 characters beyond ASCII and count as word characters, so
    // a keyword that directly follows such a letter is taken as the tail of a longer word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Reads `expr` backwards from `end` (exclusive): optional white space, then `word` in any letter
// case. The start of the word, or npos.
std::size_t word_before(std::string_view expr, std::size_t end, std::string_view word) {
    while (end > 0 && is_space(expr[end - 1])) --end;
    // Must precede the subtraction, which would wrap around for an unsigned size.
    if (end < word.size()) return std::string_view::npos;
    const std::size_t start = end - word.size();
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = expr[start + i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) return std::string_view::npos;
    }
    return start;
}

// Where "OVER (ORDER BY" ends just before `placeholder`: the start of ORDER, or npos.
std::size_t window_order_start(std::string_view expr, std::size_t placeholder) {
    // Matches from right to left. In "SUM(x) OVER (ORDER BY {{ t }})" the placeholder is at 22, BY
    // at 19, ORDER at 13, the parenthesis at 12 and OVER at 7, so the result is 13.
    const std::size_t by = word_before(expr, placeholder, "by");
    // word_before treats white space as optional, so the gap between ORDER and BY is required
    // here; "ORDERBY" is no match.
    if (by == std::string_view::npos || by == 0 || !is_space(expr[by - 1])) return std::string_view::npos;
    const std::size_t order = word_before(expr, by, "order");
    if (order == std::string_view::npos || (order > 0 && is_word(expr[order - 1]))) return std::string_view::npos;
    // ORDER must come right after the parenthesis, so a window that already has a PARTITION BY is
    // left unchanged.
    const std::size_t paren = word_before(expr, order, "(");
    if (paren == std::string_view::npos) return std::string_view::npos;
    const std::size_t over = word_before(expr, paren, "over");
    // Keeps a name that merely ends in the keyword, such as "turnover (", from passing as OVER.
    if (over == std::string_view::npos || (over > 0 && is_word(expr[over - 1]))) return std::string_view::npos;
    return order;
}

}  // namespace

TextResult<std::string> render_motif_expr(std::string_view expr, const MotifBindings& bindings) {
    static const NamePlaceholders placeholder(NamePlaceholders::Form::Name);
    std::string out;
    std::vector<std::string_view> unresolved;
    std::size_t copied = 0;
    for (const RegexMatch& match : placeholder.find_all(expr)) {
        out.append(expr.substr(copied, match.start - copied));
        copied = match.end;
        std::string_view name = match.group(expr, 1);
        if (auto bound = bindings.find(std::string(name)); bound != bindings.end()) {
            out += bound->second;
        } else {
            // The scan goes on after an unbound name, so that one message can report them
            // together; the partial output is then discarded.
            unresolved.push_back(name);
        }
    }
    if (!unresolved.empty()) return text_error(fmt::format("unresolved param(s): {}", fmt::join(unresolved, ", ")));
    out.append(expr.substr(copied));
    return out;
}

std::string partition_ordered_windows(std::string_view expr, const std::vector<std::string>& names,
                                      std::string_view partition) {
    static const NamePlaceholders placeholder(NamePlaceholders::Form::Name);
    std::string out;
    std::size_t copied = 0;
    for (const RegexMatch& match : placeholder.find_all(expr)) {
        const std::string_view name = match.group(expr, 1);
        // `copied` stays where it was, so a skipped placeholder is carried over later with the
        // text around it.
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        const std::size_t order = window_order_start(expr, match.start);
        if (order == std::string_view::npos || order < copied) continue;
        out.append(expr.substr(copied, order - copied));
        out.append(partition);
        out += ' ';
        // Resumes at ORDER, not after the placeholder, so that the ORDER BY and its placeholder
        // follow the inserted partition.
        copied = order;
    }
    out.append(expr.substr(copied));
    return out;
}

}  // namespace tessera
