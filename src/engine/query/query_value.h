// A query request as a value: the query JSON it stands for, keys present only when given.
#pragma once

#include "engine/query/query_request.h"
#include "util/value.h"

namespace tessera {

// Reads back (as query JSON) as the same request.
Value query_request_value(const QueryRequest& request);

}  // namespace tessera
