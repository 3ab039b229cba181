// Binding a motif's parameters to columns of the wrapped statement or to literals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/compile_result.h"
#include "engine/dialect/dialect.h"
#include "engine/engine_error.h"
#include "engine/motifs/motif_template.h"
#include "schema/models/motif.h"
#include "util/value.h"

namespace tessera {

// Where the bound columns are read: the table alias of the stage, and the dialect that
// quotes the column names.
struct ColumnSource {
    std::string_view table;
    Dialect dialect;
};

// `dimensions`, then each declared parameter (the request's value, a default, or the
// one column it can only mean), then the request's undeclared values as literals.
// Columns are bound as "{table}.{quoted alias}".
Result<MotifBindings> bind_motif_params(const Motif& motif, const std::map<std::string, Value>& motif_params,
                                        const std::vector<ColumnInfo>& columns, ColumnSource source);

}  // namespace tessera
