#include "engine/motifs/motif_wrapper.h"

#include <fmt/format.h>

namespace tessera {

Result<GeneratedSql> wrap_motif(GeneratorContext&, const QueryRequest& request, GeneratedSql) {
    return query_error(fmt::format("motif '{}' cannot be applied: motifs are not supported by this build yet",
                                   request.motif.value_or("")));
}

}  // namespace tessera
