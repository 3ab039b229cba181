/*
 * Groups measures by view and answers what decides how they may be aggregated when a join repeats
 * rows: whether partial results combine, whether repetition changes the result, which keys
 * identify a row, and whether a measure depends on another view. The functions share no state and
 * need no order of calls; each works from its arguments and the layer.
 */
#include "analysis/fan_out_measures.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "analysis/template_refs.h"

namespace tessera {

MeasureViewMap measure_view_map(const std::vector<BoundMeasure>& measures) {
    MeasureViewMap map;
    for (const BoundMeasure& measure : measures) {
        auto entry = std::find_if(map.begin(), map.end(), [&](const ViewMeasures& e) { return e.view == measure.view; });
        // Inserting may move the vector's storage, so the iterator is taken again from the insert
        // before it is used.
        if (entry == map.end()) entry = map.insert(map.end(), ViewMeasures{measure.view, {}});
        entry->references.push_back(measure.reference);
    }
    return map;
}

std::optional<std::string_view> reaggregation_function(MeasureType type) {
    switch (type) {
        // Partial counts are added, not counted again: groups of 3 and 4 rows give 7, where
        // counting the two partial rows would give 2.
        case MeasureType::Count:
        case MeasureType::Sum: return "SUM";
        case MeasureType::Min: return "MIN";
        case MeasureType::Max: return "MAX";
        case MeasureType::Average:
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox:
        case MeasureType::Median:
        case MeasureType::Custom:
        case MeasureType::Number: return std::nullopt;
    }
    return std::nullopt;
}

// An average is sensitive because rows may repeat unevenly: 2 and 4 average 3, but with the 2
// repeated three times the result is 2.5. A minimum or a distinct count stays the same.
bool is_repetition_sensitive(MeasureType type) {
    switch (type) {
        case MeasureType::Count:
        case MeasureType::Sum:
        case MeasureType::Average:
        case MeasureType::Median:
        case MeasureType::Custom:
        case MeasureType::Number: return true;
        case MeasureType::Min:
        case MeasureType::Max:
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox: return false;
    }
    // A value outside the enumerators counts as sensitive, the cautious answer.
    return true;
}

Result<std::vector<std::string>> deduplication_keys(const SemanticLayer& layer, std::string_view view,
                                                   std::string_view target) {
    std::vector<std::string> keys = layer.primary_keys(view);
    if (keys.empty())
        return query_error(fmt::format(
            "Measures from view '{0}' cannot be aggregated correctly in this query: reaching a requested dimension, "
            "filter, segment or time bucket needs a one-to-many join into '{1}', which duplicates '{0}''s rows, and "
            "'{0}' declares no primary entity to deduplicate them by. Declare a `type: primary` entity on '{0}' "
            "whose key identifies one of its rows, or drop the member that forces that join.",
            view, target));
    return keys;
}

bool is_cross_view(const SemanticLayer& layer, std::string_view view, const Measure& measure) {
    const View* own = layer.find_view(view);
    auto own_primary = [&](std::string_view name) {
        if (own == nullptr) return false;
        for (const Entity& entity : own->entities)
            if (entity.type == EntityType::Primary && entity.name == name) return true;
        return false;
    };
    // The measure's own texts, then the texts of every member of its own view that they
    // reach (through local or own-view references), as the renderer expands them.
    std::vector<std::string_view> pending;
    if (measure.expr) pending.push_back(*measure.expr);
    if (measure.filters)
        for (const MeasureFilter& filter : *measure.filters) pending.push_back(filter.expr);
    // Expanding each member once also ends the loop when members refer to each other in a circle.
    std::unordered_set<std::string> visited;
    while (!pending.empty()) {
        std::string_view expression = pending.back();
        pending.pop_back();
        for (const TemplateRef& ref : member_refs_in(layer, view, expression)) {
            if (ref.view == "variables") continue;
            if (ref.view == view) {
                if (visited.insert(ref.member).second)
                    for (std::string_view text : member_expressions(layer, view, ref.member)) pending.push_back(text);
                continue;
            }
            // The view lookup comes first, so a name that is both a view and an own primary entity
            // counts as another view. If the measure's own view is not found, it has no primary
            // entities and an unknown name counts too.
            if (layer.find_view(ref.view) != nullptr || !own_primary(ref.view)) return true;
        }
    }
    return false;
}

}  // namespace tessera
