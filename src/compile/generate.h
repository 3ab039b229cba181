// Entry of the SQL generator: planning, routing and assembly of one statement.
#pragma once

#include "analysis/explanation.h"
#include "analysis/semantic_layer.h"
#include "base/engine_error.h"
#include "model/query/query_request.h"
#include "sql/compile_result.h"
#include "sql/dialect.h"

namespace tessera {

// One statement for `dialect` (a layer serves every dialect); with `explanation`, the route and
// each fact's joins are noted there as well.
Result<GeneratedSql> generate(const SemanticLayer& layer, Dialect dialect, const QueryRequest& request,
                              Explanation* explanation = nullptr);

}  // namespace tessera
