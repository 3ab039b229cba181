// The columns each builtin motif computes, per dialect.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/records/motif.h"
#include "sql/dialect.h"

namespace tessera {

// One or two stages of (column name, expression template). An intermediate stage's
// columns are visible only to the output stage, which reads them through `s.`.
struct MotifStages {
    std::optional<std::vector<MotifOutputColumn>> intermediate;
    std::vector<MotifOutputColumn> output;
};

// Dialects whose window functions include REGR_SLOPE and REGR_INTERCEPT.
bool has_regression_functions(Dialect dialect);

// The stages of a builtin motif; an unknown name has an empty output stage. `partitioned`:
// the statement holds several series (the `__series` binding is bound), and each motif that
// walks time (the period comparisons, anomaly, trend, moving_average, cumulative) computes
// over each series apart; contribution, rank and percent_of_total compare with the whole result.
MotifStages builtin_stages(std::string_view name, Dialect dialect, bool partitioned);

}  // namespace tessera
