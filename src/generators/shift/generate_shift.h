// Period-over-period (shift) and cohort comparison queries.
#pragma once

#include "analysis/bound_query.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"

namespace tessera {

Result<GeneratedSql> generate_shift(const GeneratorContext& ctx, const BoundQuery& query);

}  // namespace tessera
