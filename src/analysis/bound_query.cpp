#include "analysis/bound_query.h"

#include <fmt/format.h>

#include <algorithm>

#include "analysis/member_path.h"
#include "base/closest_name.h"

namespace tessera {

namespace {

// "; did you mean '{name}'?" for the nearest of `names`, or nothing.
template <class Records>
std::string suggestion(std::string_view name, const Records& records) {
    std::vector<std::string_view> names;
    names.reserve(records.size());
    for (const auto& record : records) names.push_back(record.name);
    auto near = closest_name(name, names);
    return near ? fmt::format("; did you mean '{}'?", *near) : std::string();
}

// "{Kind} '{member}' not found in view '{view}'", followed by why: the view does not exist (and
// the nearest view name), or the nearest member of that kind in the view.
template <class Members>
std::unexpected<EngineError> member_not_found(const SemanticLayer& layer, std::string_view kind,
                                              const MemberPath& path, Members members) {
    std::string message = fmt::format("{} '{}' not found in view '{}'", kind, path.member, path.view);
    const View* view = layer.find_view(path.view);
    if (view == nullptr)
        message += fmt::format(": there is no view '{}'{}", path.view, suggestion(path.view, layer.views));
    else
        message += suggestion(path.member, members(*view));
    return query_error(std::move(message));
}

Result<BoundFilterMember> bind_filter_member(const SemanticLayer& layer, std::string_view reference) {
    TRY(MemberPath path, parse_member_path(reference));
    const Measure* measure = layer.find_measure(path.view, path.member);
    const Dimension* dimension = layer.find_dimension(path.view, path.member);
    return BoundFilterMember{std::move(path.view), measure, dimension};
}

BoundFilter bind_filter(const SemanticLayer& layer, const QueryFilter& filter) {
    BoundFilter bound{&filter, std::nullopt, {}};
    const std::vector<QueryFilter>* group = filter.and_filters ? &*filter.and_filters
                                            : filter.or_filters ? &*filter.or_filters
                                                                : nullptr;
    if (group != nullptr) {
        for (const QueryFilter& child : *group) bound.children.push_back(bind_filter(layer, child));
    } else if (filter.member) {
        bound.member = bind_filter_member(layer, *filter.member);
    }
    return bound;
}

}  // namespace

void collect_filter_members(const QueryFilter& filter, std::vector<std::string_view>& out) {
    if (filter.member) out.push_back(*filter.member);
    if (filter.and_filters)
        for (const QueryFilter& f : *filter.and_filters) collect_filter_members(f, out);
    if (filter.or_filters)
        for (const QueryFilter& f : *filter.or_filters) collect_filter_members(f, out);
}

std::vector<std::string> query_views(const QueryRequest& request) {
    std::vector<std::string_view> views;
    for (const std::string& m : request.measures) views.push_back(view_part(m));
    for (const std::string& d : request.dimensions) views.push_back(view_part(d));
    for (const TimeDimensionQuery& td : request.time_dimensions) views.push_back(view_part(td.dimension));
    for (const std::string& s : request.segments) views.push_back(view_part(s));
    std::vector<std::string_view> filter_members;
    for (const QueryFilter& f : request.filters) collect_filter_members(f, filter_members);
    for (std::string_view member : filter_members) views.push_back(view_part(member));
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return {views.begin(), views.end()};
}

Result<std::vector<BoundMeasure>> bind_measures(const SemanticLayer& layer, const std::vector<std::string>& references) {
    std::vector<BoundMeasure> measures;
    for (const std::string& reference : references) {
        TRY(MemberPath path, parse_member_path(reference));
        const Measure* measure = layer.find_measure(path.view, path.member);
        if (measure == nullptr)
            return member_not_found(layer, "Measure", path, [](const View& v) -> const auto& { return v.measures; });
        measures.push_back({reference, std::move(path.view), measure});
    }
    return measures;
}

Result<std::optional<BoundMeasure>> find_bound_measure(const SemanticLayer& layer, std::string_view reference) {
    TRY(MemberPath path, parse_member_path(reference));
    const Measure* measure = layer.find_measure(path.view, path.member);
    if (measure == nullptr) return std::optional<BoundMeasure>();
    return BoundMeasure{std::string(reference), std::move(path.view), measure};
}

Result<BoundQuery> bind_query(const SemanticLayer& layer, const QueryRequest& request) {
    BoundQuery bound{&request, query_views(request), {}, {}, {}, {}, {}};
    if (bound.views.empty()) return query_error("Query must reference at least one view");
    TRY(bound.measures, bind_measures(layer, request.measures));
    for (const std::string& reference : request.dimensions) {
        TRY(MemberPath path, parse_member_path(reference));
        const Dimension* dimension = layer.find_dimension(path.view, path.member);
        if (dimension == nullptr)
            return member_not_found(layer, "Dimension", path, [](const View& v) -> const auto& { return v.dimensions; });
        bound.dimensions.push_back({reference, std::move(path.view), dimension});
    }
    for (const TimeDimensionQuery& td : request.time_dimensions) {
        TRY(MemberPath path, parse_member_path(td.dimension));
        const Dimension* dimension = layer.find_dimension(path.view, path.member);
        if (dimension == nullptr)
            return member_not_found(layer, "Time dimension", path, [](const View& v) -> const auto& { return v.dimensions; });
        bound.time_dimensions.push_back({&td, std::move(path.view), dimension});
    }
    for (const std::string& reference : request.segments) {
        TRY(MemberPath path, parse_member_path(reference));
        const Segment* segment = layer.find_segment(path.view, path.member);
        if (segment == nullptr)
            return member_not_found(layer, "Segment", path, [](const View& v) -> const auto& { return v.segments; });
        bound.segments.push_back({reference, std::move(path.view), segment});
    }
    for (const QueryFilter& filter : request.filters) bound.filters.push_back(bind_filter(layer, filter));
    return bound;
}

}  // namespace tessera
