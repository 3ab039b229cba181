// The pieces that every generator's statement shares, written from structure instead of by
// each generator: the common table expressions a statement starts with, its select list, the
// joins after its FROM. The identifiers that these pieces name (a column's alias, a join's
// alias) are quoted here; sources, expressions and conditions come written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql/dialect.h"
#include "sql/query_plan.h"

namespace tessera {

// A common table expression: the name the statement reads it by (a fixed `__base`, or one that
// CteNames made safe), and its select as the statement shows it, indented.
struct Cte {
    std::string name;
    std::string body;
};

// Where the first expression starts: "WITH name AS (" or "WITH\nname AS (".
enum class WithBreak { Space, Line };

// "{name} AS (\n{body}\n)"
std::string cte_text(const Cte& cte);

// The expressions, one after another, then the statement that reads them.
std::string with_statement(const std::vector<Cte>& ctes, std::string_view statement, WithBreak at = WithBreak::Space);

// Each item as "{expression} AS {alias}", the alias quoted, one to a line: the lines after the
// first start with `margin`.
std::string select_list(Dialect dialect, const std::vector<SelectItem>& items, std::string_view margin);

// A join on a line of its own: "\n{margin}{type} JOIN {source} AS {alias} ON {on}", the alias
// quoted; a join that reads a common table expression by its name has no alias.
std::string join_text(Dialect dialect, const JoinClause& join, std::string_view margin = "");

// Each join so.
std::string joins_text(Dialect dialect, const std::vector<JoinClause>& joins, std::string_view margin = "");

}  // namespace tessera
