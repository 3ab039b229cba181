// Wrapping a compiled statement in a motif's analysis.
#pragma once

#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/generator_context.h"

namespace tessera {

// `inner` has the request's ORDER BY but no LIMIT or OFFSET; the request is the one received.
Result<GeneratedSql> wrap_motif(const GeneratorContext& ctx, const QueryRequest& request, GeneratedSql inner);

}  // namespace tessera
