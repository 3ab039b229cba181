// Entry of the SQL generator: planning, routing and assembly of one statement.
#pragma once

#include "engine/compile_result.h"
#include "engine/engine_error.h"
#include "engine/query/query_request.h"
#include "engine/semantic_layer.h"
#include "engine/sql_generator/explanation.h"

namespace tessera {

// One statement for `dialect` (a layer serves every dialect); with `explanation`, the route and
// each fact's joins are noted there as well.
Result<GeneratedSql> generate(const SemanticLayer& layer, Dialect dialect, const QueryRequest& request,
                              Explanation* explanation = nullptr);

}  // namespace tessera
