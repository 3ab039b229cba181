#include "engine/shift/generate_shift.h"

namespace tessera {

Result<GeneratedSql> generate_shift(GeneratorContext&, const QueryRequest&) {
    return query_error("shift (comparison) measures are not supported by this build yet");
}

}  // namespace tessera
