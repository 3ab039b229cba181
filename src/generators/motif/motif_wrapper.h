// Wrapping a compiled statement in a motif's analysis.
#pragma once

#include <vector>

#include "analysis/bound_query.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"

namespace tessera {

// `inner` has the request's ORDER BY but no LIMIT or OFFSET; the request is the one received,
// `order` its order terms as binding found them.
Result<GeneratedSql> wrap_motif(const GeneratorContext& ctx, const QueryRequest& request,
                                const std::vector<BoundOrder>& order, GeneratedSql inner);

}  // namespace tessera
