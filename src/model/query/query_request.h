// The parsed JSON query.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace tessera {

// The reader's error message lists the names in this same order.
enum class FilterOperator {
    Equals, NotEquals, Contains, NotContains, StartsWith, NotStartsWith, EndsWith, NotEndsWith,
    Gt, Gte, Lt, Lte, Set, NotSet, InDateRange, NotInDateRange, BeforeDate, BeforeOrOnDate,
    AfterDate, AfterOrOnDate, OnTheDate
};

// The operator's name as written in queries ("equals", "notEquals", ...).
std::string_view filter_operator_name(FilterOperator op);
// Empty for a name that is no operator; the query reader turns that into its "unknown variant"
// error.
std::optional<FilterOperator> filter_operator_from_name(std::string_view name);

// Holds a condition, a group of nested filters or both; the type does not enforce a choice.
struct QueryFilter {
    std::optional<std::string> member;
    std::optional<FilterOperator> op;
    std::vector<std::string> values;
    // Optional around a vector, so that an empty group stays distinct from no group. `values`
    // makes no such distinction.
    std::optional<std::vector<QueryFilter>> and_filters;
    std::optional<std::vector<QueryFilter>> or_filters;
};

struct TimeDimensionQuery {
    std::string dimension;
    std::optional<std::string> granularity;
    std::optional<std::vector<std::string>> date_range;
};

struct OrderBy {
    std::string id;
    bool desc = false;
};

// The initial values are what a query gets for keys it leaves out.
struct QueryRequest {
    std::vector<std::string> measures;
    std::vector<std::string> dimensions;
    std::vector<QueryFilter> filters;
    std::vector<std::string> segments;
    std::vector<TimeDimensionQuery> time_dimensions;
    std::vector<OrderBy> order;
    // Unset differs from 0, which is a limit that was given.
    std::optional<std::uint64_t> limit;
    std::optional<std::uint64_t> offset;
    std::optional<std::string> timezone;
    bool ungrouped = false;
    std::vector<std::string> through;
    std::optional<std::string> motif;
    std::map<std::string, Value> motif_params;  // a repeated key keeps the later value
};

}  // namespace tessera
