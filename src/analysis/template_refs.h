// Finding `{{ x.y }}` references inside expression templates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/semantic_layer.h"

namespace tessera {

struct TemplateRef {
    std::string view;
    std::string member;
};

// Every qualified reference, left to right ("variables" references included).
std::vector<TemplateRef> qualified_refs(std::string_view expression);

// The qualified references that name measures (never "variables" ones).
std::vector<TemplateRef> measure_refs(const SemanticLayer& layer, std::string_view expression);

// The references of an expression written on `view`, as the renderer expands them: every
// qualified reference, and every local `{{ name }}` that names a member of `view`.
std::vector<TemplateRef> member_refs_in(const SemanticLayer& layer, std::string_view view,
                                        std::string_view expression);

// The texts a member's SQL is written from: a dimension's expression (not a subquery
// dimension's, which brings its own FROM), a measure's expression and filters, a segment's
// expression.
std::vector<std::string_view> member_expressions(const SemanticLayer& layer, std::string_view view,
                                                 std::string_view member);

}  // namespace tessera
