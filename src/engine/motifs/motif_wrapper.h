// Wrapping a compiled statement in a motif's analysis.
#pragma once

#include "engine/compile_result.h"
#include "engine/member_sql/generator_context.h"
#include "engine/query/query_request.h"

namespace tessera {

// `inner` has the request's ORDER BY but no LIMIT or OFFSET; the request is the one received.
Result<GeneratedSql> wrap_motif(GeneratorContext& ctx, const QueryRequest& request, GeneratedSql inner);

}  // namespace tessera
