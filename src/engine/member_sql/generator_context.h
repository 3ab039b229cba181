// What every generator path reads during one compile call.
#pragma once

#include <chrono>

#include "engine/dialect/dialect.h"
#include "engine/semantic_layer.h"

namespace tessera {

struct GeneratorContext {
    const SemanticLayer& layer;
    Dialect dialect;
    // Nesting depth of template expansion; always restored on exit.
    unsigned depth = 0;
    // Bytes of member SQL substituted for template references during this call; bounds
    // templates whose expansion the depth limit alone would let grow exponentially.
    std::size_t expanded_bytes = 0;
    // The local date that relative date ranges are resolved against, read once per call.
    std::chrono::year_month_day today;
    // With a motif, an order term may name a column that only the motif adds: the inner
    // statement leaves such a term out instead of rejecting it.
    bool skip_unprojected_order = false;

    GeneratorContext(const SemanticLayer& l, std::chrono::year_month_day local_today)
        : layer(l), dialect(l.dialect), today(local_today) {}
};

}  // namespace tessera
