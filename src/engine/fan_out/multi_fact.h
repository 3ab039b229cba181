// Requests whose measures come from several fact views, or from views that their own
// joins repeat: every fact view is aggregated over its own joins and the results meet
// on a spine of the distinct grouping values.
#pragma once

#include <string>

#include "engine/compile_result.h"
#include "engine/member_sql/generator_context.h"
#include "engine/query/query_request.h"
#include "engine/sql_generator/bound_query.h"
#include "engine/fan_out/fan_out_measures.h"

namespace tessera {

Result<GeneratedSql> generate_multi_fact(GeneratorContext& ctx, const BoundQuery& query,
                                         const MeasureViewMap& measures);

}  // namespace tessera
