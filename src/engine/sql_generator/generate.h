// Entry of the SQL generator: planning, routing and assembly of one statement.
#pragma once

#include "engine/compile_result.h"
#include "engine/engine_error.h"
#include "engine/query/query_request.h"
#include "engine/semantic_layer.h"

namespace tessera {

Result<GeneratedSql> generate(const SemanticLayer& layer, const QueryRequest& request);

}  // namespace tessera
