// Requested measures grouped by view, and the measure classes that decide how the
// fan-out paths may aggregate them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "analysis/semantic_layer.h"
#include "model/query/query_request.h"

namespace tessera {

struct ViewMeasures {
    std::string view;
    std::vector<std::string> references;  // request order
};

// Views in order of first appearance in the request's measures.
using MeasureViewMap = std::vector<ViewMeasures>;

MeasureViewMap measure_view_map(const std::vector<BoundMeasure>& measures);

// SUM for `count` and `sum`, MIN for `min`, MAX for `max`; nothing for the types whose
// partial results cannot be combined again.
std::optional<std::string_view> reaggregation_function(MeasureType type);

// Types whose result changes when a row is counted twice.
bool is_repetition_sensitive(MeasureType type);

// The primary-key columns that deduplicate `view`'s rows when a one-to-many join into
// `target` repeats them; a QueryError when the view declares none.
Result<std::vector<std::string>> deduplication_keys(const SemanticLayer& layer, std::string_view view,
                                                   std::string_view target);

// True when the measure's expression or one of its filters reaches into another view,
// directly or through the members of its own view that they reference: a `{{ x.y }}`
// reference whose `x` is another view, or a name that is neither `variables`, the
// measure's own view nor one of its own primary entities.
bool is_cross_view(const SemanticLayer& layer, std::string_view view, const Measure& measure);

}  // namespace tessera
