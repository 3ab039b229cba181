// What every generator path reads during one compile call.
#pragma once

#include "engine/dialect/dialect.h"
#include "engine/semantic_layer.h"

namespace tessera {

struct GeneratorContext {
    const SemanticLayer& layer;
    Dialect dialect;
    // Nesting depth of template expansion; always restored on exit.
    unsigned depth = 0;

    explicit GeneratorContext(const SemanticLayer& l) : layer(l), dialect(l.dialect) {}
};

}  // namespace tessera
