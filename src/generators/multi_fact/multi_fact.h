// Requests whose measures come from several fact views, or from views that their own
// joins repeat: every fact view is aggregated over its own joins and the results meet
// on a spine of the distinct grouping values.
#pragma once

#include <string>

#include "analysis/bound_query.h"
#include "analysis/fan_out_measures.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"

namespace tessera {

Result<GeneratedSql> generate_multi_fact(const GeneratorContext& ctx, const BoundQuery& query,
                                         const MeasureViewMap& measures);

}  // namespace tessera
