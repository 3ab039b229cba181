#include "engine/sql_generator/bound_query.h"

#include <fmt/format.h>

#include "engine/member_sql/member_path.h"
#include "engine/sql_generator/planner.h"

namespace tessera {

Result<std::vector<BoundMeasure>> bind_measures(const SemanticLayer& layer, const std::vector<std::string>& references) {
    std::vector<BoundMeasure> measures;
    for (const std::string& reference : references) {
        TRY(MemberPath path, parse_member_path(reference));
        const Measure* measure = layer.find_measure(path.view, path.member);
        if (measure == nullptr)
            return query_error(fmt::format("Measure '{}' not found in view '{}'", path.member, path.view));
        measures.push_back({reference, std::move(path.view), measure});
    }
    return measures;
}

Result<BoundQuery> bind_query(const SemanticLayer& layer, const QueryRequest& request) {
    BoundQuery bound{&request, query_views(request), {}, {}, {}, {}};
    if (bound.views.empty()) return query_error("Query must reference at least one view");
    TRY(bound.measures, bind_measures(layer, request.measures));
    for (const std::string& reference : request.dimensions) {
        TRY(MemberPath path, parse_member_path(reference));
        const Dimension* dimension = layer.find_dimension(path.view, path.member);
        if (dimension == nullptr)
            return query_error(fmt::format("Dimension '{}' not found in view '{}'", path.member, path.view));
        bound.dimensions.push_back({reference, std::move(path.view), dimension});
    }
    for (const TimeDimensionQuery& td : request.time_dimensions) {
        TRY(MemberPath path, parse_member_path(td.dimension));
        const Dimension* dimension = layer.find_dimension(path.view, path.member);
        if (dimension == nullptr)
            return query_error(fmt::format("Time dimension '{}' not found in view '{}'", path.member, path.view));
        bound.time_dimensions.push_back({&td, std::move(path.view), dimension});
    }
    for (const std::string& reference : request.segments) {
        TRY(MemberPath path, parse_member_path(reference));
        const Segment* segment = layer.find_segment(path.view, path.member);
        if (segment == nullptr)
            return query_error(fmt::format("Segment '{}' not found in view '{}'", path.member, path.view));
        bound.segments.push_back({reference, std::move(path.view), segment});
    }
    return bound;
}

}  // namespace tessera
