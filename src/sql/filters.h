// Request filters as SQL conditions; every value is bound as a parameter.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/query_plan.h"
#include "sql/render.h"

namespace tessera {

// One filter tree; an empty text when nothing remains of it.
Result<std::string> compile_filter(const GeneratorContext& ctx, const BoundFilter& filter, const AliasMap& aliases,
                                   const EntityMap& entities, std::vector<std::string>& params);

// What a condition compares. With timestamps, a bare calendar date bound as an inclusive
// upper (or exclusive lower) bound stands for the whole day; with numbers (measures and
// number dimensions) the bound values are compared as numbers on every engine, also where
// the expression has no column type to convert a text to.
enum class Operand { Column, Timestamps, Number };

Result<std::string> operator_sql(Dialect dialect, std::string_view expr, FilterOperator op,
                                 const std::vector<std::string>& values, std::vector<std::string>& params,
                                 Operand operand);

// For conditions inside common table expressions: dimensions only.
Result<std::string> compile_dimension_filter(const GeneratorContext& ctx, const BoundFilter& filter,
                                             const AliasMap& aliases, const EntityMap& entities,
                                             std::vector<std::string>& params);

// For an outer query where requested measures are columns: member text -> its SQL there.
Result<std::string> compile_measure_filter(Dialect dialect, const BoundFilter& filter,
                                           const std::unordered_map<std::string, std::string>& measure_sql,
                                           std::vector<std::string>& params);

}  // namespace tessera
