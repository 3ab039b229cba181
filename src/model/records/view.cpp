#include "model/records/view.h"

#include <algorithm>
#include <limits>
#include <numeric>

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
const T* find_named(const std::vector<T>& items, const MemberIndex& index, std::string_view name) {
    if (index.by_name.size() != items.size()) {
        for (const T& item : items)
            if (item.name == name) return &item;
        return nullptr;
    }
    auto name_at = [&](std::uint32_t position) { return std::string_view(items[position].name); };
    auto it = std::ranges::lower_bound(index.by_name, name, {}, name_at);
    return it != index.by_name.end() && items[*it].name == name ? &items[*it] : nullptr;
}

template <class T>
void build_index(const std::vector<T>& items, MemberIndex& index) {
    index.by_name.clear();
    if (items.size() < View::kIndexedFrom || items.size() > std::numeric_limits<std::uint32_t>::max()) return;
    index.by_name.resize(items.size());
    std::iota(index.by_name.begin(), index.by_name.end(), std::uint32_t{0});
    std::ranges::stable_sort(index.by_name, {},
                             [&](std::uint32_t position) { return std::string_view(items[position].name); });
}

}  // namespace

const Dimension* View::find_dimension(std::string_view name) const {
    return find_named(dimensions, dimension_index, name);
}
const Measure* View::find_measure(std::string_view name) const { return find_named(measures, measure_index, name); }
const Segment* View::find_segment(std::string_view name) const { return find_named(segments, segment_index, name); }

void View::index_members() {
    build_index(dimensions, dimension_index);
    build_index(measures, measure_index);
    build_index(segments, segment_index);
}

}  // namespace tessera
