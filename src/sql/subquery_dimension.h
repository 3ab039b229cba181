#pragma once

#include <string>
#include <string_view>

#include "model/records/view.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

// A dimension computed per row from a measure of a directly joined view, as a
// correlated scalar subquery.
Result<std::string> subquery_dimension_sql(const GeneratorContext& ctx, const Dimension& dimension,
                                           std::string_view dimension_alias);

// The same values computed once per key instead of once per row: a grouped derived table
// to LEFT JOIN, and the dimension's expression over it, which is the measure over no rows
// where no key matches, as the correlated form gives.
struct SubqueryJoin {
    JoinClause join;
    std::string expression;
};

Result<SubqueryJoin> subquery_dimension_join(const GeneratorContext& ctx, const Dimension& dimension,
                                             std::string_view dimension_alias);

}  // namespace tessera
