// The plain route: one SELECT over the base view's joins.
#pragma once

#include <string>
#include <vector>

#include "analysis/bound_query.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

// The query over the plan's base view and its joins, which lead to `others` (in discovery order).
Result<GeneratedSql> generate_plain(const GeneratorContext& ctx, const BoundQuery& query, QueryPlan plan,
                                    const std::vector<std::string>& others);

}  // namespace tessera
