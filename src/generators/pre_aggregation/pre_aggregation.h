// Pre-aggregation: the additive measures of a base view whose joins repeat its rows,
// aggregated on their own at the grain of the base view's join keys (which include its
// primary key), then re-aggregated over the distinct requested grouping values.
#pragma once

#include <string>
#include <vector>

#include "analysis/bound_query.h"
#include "analysis/fan_out_measures.h"
#include "analysis/join_graph.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"
#include "sql/query_plan.h"

namespace tessera {

// True when every measure is additive, of the base view, reads no other view, and the
// base view's join keys (along the edges of its join tree) identify its rows.
bool can_pre_aggregate(const GeneratorContext& ctx, const std::string& base, const std::vector<JoinEdge>& tree,
                       const std::vector<BoundMeasure>& measures);

Result<GeneratedSql> generate_pre_aggregation(const GeneratorContext& ctx, const BoundQuery& query, const std::string& base,
                                              const QueryPlan& plan);

}  // namespace tessera
