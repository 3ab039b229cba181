/*
 * Turns the member references of a request into pointers to the layer's records. `bind_query`
 * takes the view names and order terms from the raw text, then looks up measures, dimensions, time
 * dimensions and segments, stopping at the first failure. Filters come last and are bound
 * recursively, each holding its own error instead of failing the query. The result borrows from
 * both the request and the layer, so both must outlive it.
 */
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
    // For `orders.totl` this gives "Measure 'totl' not found in view 'orders'", then a hint if
    // `closest_name` finds a near name. `members` selects the list to search, so a mistyped
    // measure is compared with measures only.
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
    // Null pointers are a valid result here; only a reference that does not parse is an error.
    // Both lookups come before the moves, which empty the path.
    return BoundFilterMember{std::move(path.view), std::move(path.member), measure, dimension};
}

BoundFilter bind_filter(const SemanticLayer& layer, const QueryFilter& filter) {
    BoundFilter bound{&filter, {}, std::nullopt, {}};
    // `and` takes precedence: with both present, the `or` branches get no bound children, though
    // `collect_filter_members` still visits them and their views still count.
    const std::vector<QueryFilter>* group = filter.and_filters ? &*filter.and_filters
                                            : filter.or_filters ? &*filter.or_filters
                                                                : nullptr;
    // A member beside an `and` or `or` is not compiled, yet it still counts among the views and
    // the measures that the filter names.
    if (filter.member) {
        bound.view = view_part(*filter.member);
        bound.member = bind_filter_member(layer, *filter.member);
    }
    if (group != nullptr)
        for (const QueryFilter& child : *group) bound.children.push_back(bind_filter(layer, child));
    return bound;
}

}  // namespace

bool names_measure(const BoundFilter& leaf) {
    // Three states are told apart in order: no member, a member whose binding failed, and a bound
    // member that may be no measure.
    return leaf.member && leaf.member->has_value() && (*leaf.member)->measure != nullptr;
}

bool filter_is_on_measures(const BoundFilter& filter) {
    if (names_measure(filter)) return true;
    // Without this test a leaf on a dimension would pass, since `all_of` is true for an empty list
    // of children. For the same reason a group with no branches counts as being on measures. An
    // `and` of a measure and a dimension gives false.
    if (!filter.filter->and_filters && !filter.filter->or_filters) return false;
    return std::all_of(filter.children.begin(), filter.children.end(),
                       [](const BoundFilter& child) { return filter_is_on_measures(child); });
}

void collect_measure_leaves(const BoundFilter& filter, std::vector<const BoundFilter*>& out) {
    // The pointers lead into the filter tree, so it must not be moved or destroyed while `out` is
    // in use. A parent comes before its children.
    if (names_measure(filter)) out.push_back(&filter);
    for (const BoundFilter& child : filter.children) collect_measure_leaves(child, out);
}

void collect_filter_members(const QueryFilter& filter, std::vector<std::string_view>& out) {
    // Appends views of the request's own strings, valid only as long as the filter lives.
    if (filter.member) out.push_back(*filter.member);
    if (filter.and_filters)
        for (const QueryFilter& f : *filter.and_filters) collect_filter_members(f, out);
    if (filter.or_filters)
        for (const QueryFilter& f : *filter.or_filters) collect_filter_members(f, out);
}

// Works on the text before any reference is checked, so a malformed or unknown member still
// contributes its view part and is reported later by the binding.
std::vector<std::string> query_views(const QueryRequest& request) {
    std::vector<std::string_view> views;
    for (const std::string& m : request.measures) views.push_back(view_part(m));
    for (const std::string& d : request.dimensions) views.push_back(view_part(d));
    for (const TimeDimensionQuery& td : request.time_dimensions) views.push_back(view_part(td.dimension));
    for (const std::string& s : request.segments) views.push_back(view_part(s));
    std::vector<std::string_view> filter_members;
    for (const QueryFilter& f : request.filters) collect_filter_members(f, filter_members);
    for (std::string_view member : filter_members) views.push_back(view_part(member));
    // `unique` drops only adjacent repeats, so the sort must come first: orders, customers, orders
    // becomes customers, orders, orders and then customers, orders. `choose_base_view` also rests
    // on this order for full ties.
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return {views.begin(), views.end()};
}

Result<std::vector<BoundMeasure>> bind_measures(const SemanticLayer& layer, const std::vector<std::string>& references) {
    std::vector<BoundMeasure> measures;
    for (const std::string& reference : references) {
        TRY(MemberPath path, parse_member_path(reference));
        const Measure* measure = layer.find_measure(path.view, path.member);
        // The path is moved from only after this check, so the message can still use its parts.
        // The lambda returns a reference to avoid copying the view's list.
        if (measure == nullptr)
            return member_not_found(layer, "Measure", path, [](const View& v) -> const auto& { return v.measures; });
        measures.push_back({reference, std::move(path.view), measure});
    }
    return measures;
}

Result<std::optional<BoundMeasure>> find_bound_measure(const SemanticLayer& layer, std::string_view reference) {
    TRY(MemberPath path, parse_member_path(reference));
    const Measure* measure = layer.find_measure(path.view, path.member);
    // An unknown measure is a successful result holding an empty optional, so callers have two
    // things to test: the result, then the optional.
    if (measure == nullptr) return std::optional<BoundMeasure>();
    return BoundMeasure{std::string(reference), std::move(path.view), measure};
}

std::vector<BoundOrder> bind_order(const QueryRequest& request) {
    std::vector<std::string> buckets;                     // the time dimensions' columns, in request order
    std::vector<const std::string*> bucketed_dimensions;  // the time dimension of each
    for (const TimeDimensionQuery& td : request.time_dimensions) {
        // A time dimension without a granularity has no bucket and is skipped in both vectors,
        // which keeps their indexes aligned.
        if (!td.granularity) continue;
        buckets.push_back(td.dimension + "." + *td.granularity);
        bucketed_dimensions.push_back(&td.dimension);
    }
    std::vector<BoundOrder> order;
    for (const OrderBy& term : request.order) {
        BoundOrder bound{&term, std::nullopt};
        const std::vector<std::string>* lists[] = {&request.measures, &request.dimensions, &buckets};
        // An exact match wins, in the order measures, dimensions, buckets. If `orders.created_at`
        // is also a plain dimension of the query, the term sorts by that column and not by its
        // bucket.
        for (const std::vector<std::string>* members : lists)
            if (!bound.column && std::ranges::find(*members, term.id) != members->end()) bound.column = term.id;
        // Otherwise a bare time dimension stands for its first bucket: with `orders.created_at`
        // requested by month and then by day, the term `orders.created_at` becomes
        // `orders.created_at.month`.
        for (std::size_t i = 0; !bound.column && i < buckets.size(); ++i)
            if (*bucketed_dimensions[i] == term.id) bound.column = buckets[i];
        // Added even without a column, so the result keeps one entry per order term, in request
        // order.
        order.push_back(std::move(bound));
    }
    return order;
}

Result<BoundQuery> bind_query(const SemanticLayer& layer, const QueryRequest& request) {
    // Neither helper called here can fail, so the first error a caller sees comes from the checks
    // below.
    BoundQuery bound{&request, query_views(request), {}, {}, {}, {}, {}, bind_order(request)};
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
        // `&td` points into the request's own vector, which must therefore not be changed while
        // the bound query is in use.
        bound.time_dimensions.push_back({&td, std::move(path.view), dimension});
    }
    for (const std::string& reference : request.segments) {
        TRY(MemberPath path, parse_member_path(reference));
        const Segment* segment = layer.find_segment(path.view, path.member);
        if (segment == nullptr)
            return member_not_found(layer, "Segment", path, [](const View& v) -> const auto& { return v.segments; });
        bound.segments.push_back({reference, std::move(path.view), segment});
    }
    // Cannot fail: a bad member reference stays inside its `BoundFilter` until the leaf is
    // compiled.
    for (const QueryFilter& filter : request.filters) bound.filters.push_back(bind_filter(layer, filter));
    return bound;
}

}  // namespace tessera
