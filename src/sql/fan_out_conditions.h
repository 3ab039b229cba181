// Pieces shared by the statements that aggregate inside common table expressions:
// dimension expressions and the WHERE conditions of one such expression.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/query_plan.h"
#include "sql/render.h"

namespace tessera {

// A dimension's expression under an alias. A subquery dimension reads a grouped derived
// table, computed once per key, whose LEFT JOIN is appended to `joins`.
Result<std::string> dimension_expression(const GeneratorContext& ctx, const Dimension& dimension, std::string_view alias,
                                         const EntityMap& entities, std::string& joins);

// What a segment or date range whose view stands outside the alias map does.
enum class OutsideView { Fail, Skip };

// In this order: every filter not entirely on measures (dimension filters), every
// segment in parentheses, then the date range of every time dimension whose range
// resolves to a start and an end (the whole-day predicate of every path).
Result<std::vector<std::string>> expression_conditions(const GeneratorContext& ctx, const BoundQuery& query,
                                                       const AliasMap& aliases, const EntityMap& entities,
                                                       OutsideView outside, std::vector<std::string>& params);

// Every line after the first indented by two more spaces per level.
std::string indented(std::string_view text, std::size_t levels = 1);

// "\n  WHERE\n    a\n    AND b", or nothing without conditions.
std::string where_text(const std::vector<std::string>& conditions);

// "\n  GROUP BY\n    1, 2, ..., count", or nothing for a count of zero.
std::string group_by_text(std::size_t count);

}  // namespace tessera
