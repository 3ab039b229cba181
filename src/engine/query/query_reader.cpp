#include "engine/query/query_reader.h"
namespace tessera {
TextResult<QueryRequest> read_query_json(std::string_view) { return QueryRequest{}; }
TextResult<QueryRequest> read_query_request(const Node&) { return QueryRequest{}; }
}
