/*
 * Builds the query JSON of a QueryRequest as a Value tree, under the same keys that the query
 * reader accepts. Each record becomes an object through its own helper, and lists become arrays in
 * their original order. Members that hold their default are mostly left out, which is lossless
 * because the reader fills in the same default for a missing key.
 */
#include "model/query/query_value.h"

namespace tessera {

namespace {

Value strings(const std::vector<std::string>& items) {
    Array array;
    array.reserve(items.size());
    for (const std::string& item : items) array.emplace_back(item);
    return array;
}

// Declared ahead because filter and filters call each other for nested groups.
Value filters(const std::vector<QueryFilter>& items);

// An empty `values` is dropped, since a missing key reads back as an empty list. An `and` or `or`
// that is present but empty is written as `[]`, since dropping it would read back as no group.
Value filter(const QueryFilter& f) {
    Object object;
    if (f.member) object.emplace("member", *f.member);
    if (f.op) object.emplace("operator", std::string(filter_operator_name(*f.op)));
    if (!f.values.empty()) object.emplace("values", strings(f.values));
    if (f.and_filters) object.emplace("and", filters(*f.and_filters));
    if (f.or_filters) object.emplace("or", filters(*f.or_filters));
    return object;
}

Value filters(const std::vector<QueryFilter>& items) {
    Array array;
    array.reserve(items.size());
    for (const QueryFilter& item : items) array.push_back(filter(item));
    return array;
}

Value time_dimension(const TimeDimensionQuery& t) {
    Object object;
    object.emplace("dimension", t.dimension);
    if (t.granularity) object.emplace("granularity", *t.granularity);
    if (t.date_range) object.emplace("date_range", strings(*t.date_range));
    return object;
}

// Writes `desc` even when it is false.
Value order_term(const OrderBy& o) {
    Object object;
    object.emplace("id", o.id);
    object.emplace("desc", o.desc);
    return object;
}

}  // namespace

// Optional members are tested for presence, not for value: a limit of 0 is written, an unset one
// is not.
Value query_request_value(const QueryRequest& q) {
    Object object;
    if (!q.measures.empty()) object.emplace("measures", strings(q.measures));
    if (!q.dimensions.empty()) object.emplace("dimensions", strings(q.dimensions));
    if (!q.filters.empty()) object.emplace("filters", filters(q.filters));
    if (!q.segments.empty()) object.emplace("segments", strings(q.segments));
    if (!q.time_dimensions.empty()) {
        Array array;
        for (const TimeDimensionQuery& t : q.time_dimensions) array.push_back(time_dimension(t));
        object.emplace("time_dimensions", std::move(array));
    }
    if (!q.order.empty()) {
        Array array;
        for (const OrderBy& o : q.order) array.push_back(order_term(o));
        object.emplace("order", std::move(array));
    }
    if (q.limit) object.emplace("limit", *q.limit);
    if (q.offset) object.emplace("offset", *q.offset);
    if (q.timezone) object.emplace("timezone", *q.timezone);
    if (q.ungrouped) object.emplace("ungrouped", true);
    if (!q.through.empty()) object.emplace("through", strings(q.through));
    if (q.motif) object.emplace("motif", *q.motif);
    if (!q.motif_params.empty()) {
        Object params;
        for (const auto& [key, value] : q.motif_params) params.emplace(key, value);
        object.emplace("motif_params", std::move(params));
    }
    return object;
}

}  // namespace tessera
