#include "engine/sql_generator/generate.h"
namespace tessera {
Result<GeneratedSql> generate(const SemanticLayer&, const QueryRequest&) {
    return sql_error("SQL generation is not available in this build yet");
}
}
