/*
 * Maps filter operators to their text names and back, with the spellings held once in a switch and
 * the reverse lookup trying the listed operators against it.
 */
#include <array>

#include "model/query/query_request.h"

namespace tessera {

namespace {

using enum FilterOperator;

// The reverse lookup sees only what stands here. An operator added to the enum and the switch but
// not to this list would have a name yet never be found by it.
constexpr std::array kAllOperators{
    Equals,    NotEquals, Contains,    NotContains,    StartsWith, NotStartsWith,  EndsWith,
    NotEndsWith, Gt,      Gte,         Lt,             Lte,        Set,            NotSet,
    InDateRange, NotInDateRange, BeforeDate, BeforeOrOnDate, AfterDate, AfterOrOnDate, OnTheDate,
};

}  // namespace

// The returned views refer to string literals, so they stay valid for the whole run.
std::string_view filter_operator_name(FilterOperator op) {
    switch (op) {
        case Equals: return "equals";
        case NotEquals: return "notEquals";
        case Contains: return "contains";
        case NotContains: return "notContains";
        case StartsWith: return "startsWith";
        case NotStartsWith: return "notStartsWith";
        case EndsWith: return "endsWith";
        case NotEndsWith: return "notEndsWith";
        case Gt: return "gt";
        case Gte: return "gte";
        case Lt: return "lt";
        case Lte: return "lte";
        case Set: return "set";
        case NotSet: return "notSet";
        case InDateRange: return "inDateRange";
        case NotInDateRange: return "notInDateRange";
        case BeforeDate: return "beforeDate";
        case BeforeOrOnDate: return "beforeOrOnDate";
        case AfterDate: return "afterDate";
        case AfterOrOnDate: return "afterOrOnDate";
        case OnTheDate: return "onTheDate";
    }
    // Reached only by a value outside the named enumerators, which yields an empty name.
    return {};
}

// Matching is exact and case-sensitive: "gte" gives Gte, while "GTE" gives nothing.
std::optional<FilterOperator> filter_operator_from_name(std::string_view name) {
    for (FilterOperator op : kAllOperators) {
        if (filter_operator_name(op) == name) return op;
    }
    return std::nullopt;
}

}  // namespace tessera
