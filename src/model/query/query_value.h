// A query request as a value: the query JSON it stands for, keys present only when given.
#pragma once

#include "base/value.h"
#include "model/query/query_request.h"

namespace tessera {

// Reads back (as query JSON) as the same request.
Value query_request_value(const QueryRequest& request);

}  // namespace tessera
