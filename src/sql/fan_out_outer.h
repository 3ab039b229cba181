// The end of an outer query that reads measures from common table expressions.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"

namespace tessera {

// Every filter entirely on measures, in request order, against the SQL that stands for
// each requested measure in the outer query.
Result<std::vector<std::string>> measure_filter_conditions(const GeneratorContext& ctx, const BoundQuery& query,
                                                           const std::unordered_map<std::string, std::string>& measures,
                                                           std::vector<std::string>& params);

// "\nORDER BY\n  " and the dialect's order terms (NULLs last), then "\nLIMIT n" and "\nOFFSET n"
// when the request has them. `values[i]` is the select expression of `columns[i]`; a column
// without one is taken to be the only FROM column of its name (see order_term). A term that names
// no column is an error, except with a motif, which may add that column (as add_order).
Result<std::string> order_and_limit_text(const GeneratorContext& ctx, const BoundQuery& query,
                                         const std::vector<ColumnInfo>& columns,
                                         const std::vector<std::string>& values = {});

}  // namespace tessera
