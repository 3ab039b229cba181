#include "engine/sql_generator/fan_out.h"

namespace tessera {

Result<GeneratedSql> generate_fan_out(GeneratorContext&, const QueryRequest&, const std::string&, const QueryPlan&) {
    return query_error(
        "the joins of this query repeat the rows of a measure's view, and fan-out protection is not supported by "
        "this build yet");
}

}  // namespace tessera
