// Finding `{{ x.y }}` references inside expression templates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/semantic_layer.h"

namespace tessera {

struct TemplateRef {
    std::string view;
    std::string member;
};

// Every qualified reference, left to right ("variables" references included).
std::vector<TemplateRef> qualified_refs(std::string_view expression);

// The qualified references that name measures (never "variables" ones).
std::vector<TemplateRef> measure_refs(const SemanticLayer& layer, std::string_view expression);

}  // namespace tessera
