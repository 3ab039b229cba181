// Binding a motif's parameters to columns of the wrapped statement or to literals.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/value.h"
#include "generators/motif/motif_template.h"
#include "model/records/motif.h"
#include "sql/compile_result.h"
#include "sql/dialect.h"

namespace tessera {

// Where the bound columns are read: the table alias of the stage, and the dialect that
// quotes the column names.
struct ColumnSource {
    std::string_view table;
    Dialect dialect;
};

// A parameter with the `temporal` constraint: the time column a motif walks along.
bool is_temporal(const MotifParam& param);

// The binding that tells one time series of the statement from another: the grouping columns
// other than the ones the motif walks along (see bind_motif_params).
inline constexpr std::string_view kSeriesBinding = "__series";

// `dimensions`, then each declared parameter (the request's value, a default, or the
// one column it can only mean), then the request's undeclared values as literals, then
// `__series`. Columns are bound as "{table}.{quoted alias}".
//
// A motif walks along the columns its `temporal` parameters are bound to; one without such a
// parameter, along every TimeDimension column. `__series` holds every other Dimension and
// TimeDimension column, comma separated, and is bound only when the motif walks along some
// column and some other column is left; a request cannot replace it.
Result<MotifBindings> bind_motif_params(const Motif& motif, const std::map<std::string, Value>& motif_params,
                                        const std::vector<ColumnInfo>& columns, ColumnSource source);

}  // namespace tessera
