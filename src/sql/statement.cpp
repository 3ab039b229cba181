/*
 * Writes the shared parts of a statement as plain text, with no checks on the SQL it is given. The
 * margin is placed only before lines these functions start themselves, so line breaks inside an
 * expression or source keep their own indentation.
 */
#include "sql/statement.h"

namespace tessera {

std::string cte_text(const Cte& cte) {
    std::string text;
    // The 8 covers the fixed text: six characters in " AS (\n" and two in "\n)".
    text.reserve(cte.name.size() + cte.body.size() + 8);
    text += cte.name;
    text += " AS (\n";
    text += cte.body;
    text += "\n)";
    return text;
}

// Expects at least one expression, since the WITH keyword is written even for an empty list.
std::string with_statement(const std::vector<Cte>& ctes, std::string_view statement, WithBreak at) {
    std::string text = at == WithBreak::Space ? "WITH " : "WITH\n";
    for (std::size_t i = 0; i < ctes.size(); ++i) {
        if (i > 0) text += ",\n";
        text += cte_text(ctes[i]);
    }
    text += '\n';
    text += statement;
    return text;
}

std::string select_list(Dialect dialect, const std::vector<SelectItem>& items, std::string_view margin) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += ",\n";
            text += margin;
        }
        text += items[i].expression;
        text += " AS ";
        text += quote_identifier(dialect, items[i].alias);
    }
    return text;
}

std::string join_text(Dialect dialect, const JoinClause& join, std::string_view margin) {
    // Starts with the line break, so the result can be appended straight after the FROM source,
    // and an empty join list adds nothing.
    std::string text = "\n";
    text += margin;
    text += join.join_type;
    text += " JOIN ";
    text += join.source;
    if (!join.alias.empty()) {
        text += " AS ";
        text += quote_identifier(dialect, join.alias);
    }
    text += " ON ";
    text += join.on;
    return text;
}

std::string joins_text(Dialect dialect, const std::vector<JoinClause>& joins, std::string_view margin) {
    std::string text;
    for (const JoinClause& join : joins) text += join_text(dialect, join, margin);
    return text;
}

}  // namespace tessera
