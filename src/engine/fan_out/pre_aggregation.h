// Pre-aggregation: the additive measures of a base view whose joins repeat its rows,
// aggregated on their own at the grain of the base view's join keys (which include its
// primary key), then re-aggregated over the distinct requested grouping values.
#pragma once

#include <string>
#include <vector>

#include "engine/compile_result.h"
#include "engine/fan_out/fan_out_measures.h"
#include "engine/join_graph/join_graph.h"
#include "engine/member_sql/generator_context.h"
#include "engine/query/query_request.h"
#include "engine/sql_generator/bound_query.h"
#include "engine/sql_generator/query_plan.h"

namespace tessera {

// True when every measure is additive, of the base view, reads no other view, and the
// base view's join keys (along the edges of its join tree) identify its rows.
bool can_pre_aggregate(const GeneratorContext& ctx, const std::string& base, const std::vector<JoinEdge>& tree,
                       const MeasureViewMap& measures);

Result<GeneratedSql> generate_pre_aggregation(GeneratorContext& ctx, const BoundQuery& query, const std::string& base,
                                              const QueryPlan& plan, const MeasureViewMap& measures);

}  // namespace tessera
