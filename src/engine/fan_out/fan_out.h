// Queries whose joins repeat the rows of a measure's view.
#pragma once

#include <string>

#include "engine/compile_result.h"
#include "engine/member_sql/generator_context.h"
#include "engine/query/query_request.h"
#include "engine/sql_generator/query_plan.h"

namespace tessera {

Result<GeneratedSql> generate_fan_out(GeneratorContext& ctx, const QueryRequest& request, const std::string& base_view,
                                      const QueryPlan& plan);

}  // namespace tessera
