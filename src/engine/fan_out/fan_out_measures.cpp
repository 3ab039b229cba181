#include "engine/fan_out/fan_out_measures.h"

#include <algorithm>

#include "engine/sql_generator/planner.h"
#include "engine/sql_generator/template_refs.h"

namespace tessera {

MeasureViewMap measure_view_map(const QueryRequest& request) {
    MeasureViewMap map;
    for (const std::string& reference : request.measures) {
        std::string_view view = view_part(reference);
        auto entry = std::find_if(map.begin(), map.end(), [&](const ViewMeasures& e) { return e.view == view; });
        if (entry == map.end()) entry = map.insert(map.end(), ViewMeasures{std::string(view), {}});
        entry->references.push_back(reference);
    }
    return map;
}

std::optional<std::string_view> reaggregation_function(MeasureType type) {
    switch (type) {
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
    return true;
}

namespace {

bool reaches_other_view(const SemanticLayer& layer, std::string_view view, std::string_view expression) {
    const View* own = layer.find_view(view);
    for (const TemplateRef& ref : qualified_refs(expression)) {
        if (ref.view == "variables" || ref.view == view) continue;
        if (layer.find_view(ref.view) != nullptr) return true;
        bool own_primary = false;
        if (own != nullptr)
            for (const Entity& entity : own->entities)
                if (entity.type == EntityType::Primary && entity.name == ref.view) own_primary = true;
        if (!own_primary) return true;
    }
    return false;
}

}  // namespace

bool is_cross_view(const SemanticLayer& layer, std::string_view view, const Measure& measure) {
    if (measure.expr && reaches_other_view(layer, view, *measure.expr)) return true;
    if (measure.filters)
        for (const MeasureFilter& filter : *measure.filters)
            if (reaches_other_view(layer, view, filter.expr)) return true;
    return false;
}

}  // namespace tessera
