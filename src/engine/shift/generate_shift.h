// Period-over-period (shift) and cohort comparison queries.
#pragma once

#include "engine/compile_result.h"
#include "engine/member_sql/generator_context.h"
#include "engine/query/query_request.h"

namespace tessera {

Result<GeneratedSql> generate_shift(GeneratorContext& ctx, const QueryRequest& request);

}  // namespace tessera
