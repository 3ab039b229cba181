#include "schema/models/view.h"

namespace tessera {

std::span<const std::string> Entity::key_list() const {
    if (keys) return *keys;
    if (key) return std::span<const std::string>(&*key, 1);
    return {};
}

std::string_view measure_type_name(MeasureType type) {
    switch (type) {
        case MeasureType::Count: return "count";
        case MeasureType::Sum: return "sum";
        case MeasureType::Average: return "average";
        case MeasureType::Min: return "min";
        case MeasureType::Max: return "max";
        case MeasureType::CountDistinct: return "count_distinct";
        case MeasureType::CountDistinctApprox: return "count_distinct_approx";
        case MeasureType::Median: return "median";
        case MeasureType::Custom: return "custom";
        case MeasureType::Number: return "number";
    }
    return "";
}

std::string_view dimension_type_name(DimensionType type) {
    switch (type) {
        case DimensionType::String: return "string";
        case DimensionType::Number: return "number";
        case DimensionType::Date: return "date";
        case DimensionType::Datetime: return "datetime";
        case DimensionType::Boolean: return "boolean";
        case DimensionType::Geo: return "geo";
    }
    return "";
}

namespace {
template <class T>
const T* find_named(const std::vector<T>& items, std::string_view name) {
    for (const T& item : items)
        if (item.name == name) return &item;
    return nullptr;
}
}  // namespace

const Dimension* View::find_dimension(std::string_view name) const { return find_named(dimensions, name); }
const Measure* View::find_measure(std::string_view name) const { return find_named(measures, name); }
const Segment* View::find_segment(std::string_view name) const { return find_named(segments, name); }

}  // namespace tessera
