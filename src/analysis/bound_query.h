// A request whose member references are resolved once, before any route is chosen: every
// measure, dimension, time dimension, segment and filter leaf with its view and its record.
// The generators read these instead of parsing member paths again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/semantic_layer.h"
#include "model/query/query_request.h"

namespace tessera {

struct BoundMeasure {
    std::string reference;
    std::string view;
    const Measure* measure;
};

struct BoundDimension {
    std::string reference;
    std::string view;
    const Dimension* dimension;
};

struct BoundTimeDimension {
    const TimeDimensionQuery* query;
    std::string view;
    const Dimension* dimension;
};

struct BoundSegment {
    std::string reference;
    std::string view;
    const Segment* segment;
};

// A filter leaf's member: its view, and the measure and the dimension of that name (null where
// the view has none: the leaf reports it once it knows that the view is joined).
struct BoundFilterMember {
    std::string view;
    std::string member;
    const Measure* measure;
    const Dimension* dimension;
};

// A request filter, its `and` or `or` branches bound alike. A filter that names a member keeps
// what binding found, or the error it met: a leaf reports it when it is compiled, so that
// the errors before it there (a missing operator, a view not joined) still come first.
struct BoundFilter {
    const QueryFilter* filter;
    std::string view;  // of its member, also where binding failed: the text before the first "."
    std::optional<Result<BoundFilterMember>> member;
    std::vector<BoundFilter> children;  // of the filter's `and`, else of its `or`
};

// A leaf whose member binding found to be a measure of its view.
bool names_measure(const BoundFilter& leaf);

// True when every leaf of the filter names a measure (such a filter tests aggregated values).
bool filter_is_on_measures(const BoundFilter& filter);

// The leaves that name measures, its `and` and `or` branches included, appended in filter order.
void collect_measure_leaves(const BoundFilter& filter, std::vector<const BoundFilter*>& out);

// An order term and the result column it sorts by, named as the column's member is: a measure
// or dimension of the query, a time dimension's bucket (`orders.created_at.month`, also where
// the term names `orders.created_at`, the first bucket of it). Nothing when the term names no
// member of the query: a motif's column, or a mistake that the statement reports.
struct BoundOrder {
    const OrderBy* term;
    std::optional<std::string> column;
};

struct BoundQuery {
    const QueryRequest* request;
    std::vector<std::string> views;  // the views the request names, sorted
    std::vector<BoundMeasure> measures;
    std::vector<BoundDimension> dimensions;
    std::vector<BoundTimeDimension> time_dimensions;
    std::vector<BoundSegment> segments;
    std::vector<BoundFilter> filters;  // one for each of the request's filters
    std::vector<BoundOrder> order;     // one for each of the request's order terms
};

// The order terms of a request, each with the column it names (see BoundOrder).
std::vector<BoundOrder> bind_order(const QueryRequest& request);

// The members a filter names, its `and` and `or` branches included, appended in filter order.
void collect_filter_members(const QueryFilter& filter, std::vector<std::string_view>& out);

// Sorted names of the views the request names directly, filters included.
std::vector<std::string> query_views(const QueryRequest& request);

// Fails on a request that names no view, then on the first member that does not exist:
// measures, dimensions, time dimensions and segments, each in request order (a filter leaf
// keeps its error, see BoundFilter). The request must outlive the bound query.
Result<BoundQuery> bind_query(const SemanticLayer& layer, const QueryRequest& request);

// Measures named by reference, as a part of a query of their own.
Result<std::vector<BoundMeasure>> bind_measures(const SemanticLayer& layer, const std::vector<std::string>& references);

// The measure a reference names, with its view; nullopt when the view has no measure of that
// name, for the caller to report in its own words. Fails only on a text that is not a member path.
Result<std::optional<BoundMeasure>> find_bound_measure(const SemanticLayer& layer, std::string_view reference);

}  // namespace tessera
