// The text of a shift statement: the aligned self-join, the final select and the WITH that
// holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bound_query.h"
#include "generators/shift/shift_window.h"
#include "model/query/query_request.h"
#include "model/records/view.h"
#include "sql/compile_result.h"
#include "sql/dialect.h"

namespace tessera {

// Every line prefixed with two spaces.
std::string indent(std::string_view text);

// One comparison of a query: its shift, and the names under which `__shift_base` is joined
// for it ("prior", then "prior_2", ...) and its measure columns are suffixed ("__prior", ...).
struct ShiftJoin {
    Interval interval;
    ShiftDirection direction;
    CalendarStep step;
    std::string alias;
    std::string suffix;
};

// `__shift_base` joined to itself once per comparison, current bucket to the bucket one shift
// away, restricted back to the requested window. `base_columns` are the base query's
// columns; `bucket` is the unquoted alias of its bucket column.
std::string aligned_select(Dialect dialect, std::string_view base_name, const std::vector<ColumnInfo>& base_columns,
                           std::string_view bucket, const std::vector<ShiftJoin>& joins, const DateWindow& window);

struct FinalItem {
    std::string expression;
    ColumnInfo column;
};

// The select of `items` from `source` (a table expression) where every condition holds, with
// the query's order terms, its limit and its offset. A term that names no column is an error,
// except with a motif, which may add that column.
Result<std::string> final_select(Dialect dialect, const std::vector<FinalItem>& items, std::string_view source,
                                 const std::vector<std::string>& conditions, const BoundQuery& query);

struct NamedSelect {
    std::string name;  // quoted
    std::string select;
};

std::string shift_statement(const std::optional<NamedSelect>& lifespan, std::string_view base, std::string_view aligned,
                            std::string_view final);

}  // namespace tessera
