/*
 * Turns a compiled statement into a Value object holding its SQL, parameters and described
 * columns, with each column's kind written as text.
 */
#include "sql/compile_result.h"

namespace tessera {

std::string_view column_kind_name(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Dimension: return "Dimension";
        case ColumnKind::Measure: return "Measure";
        case ColumnKind::TimeDimension: return "TimeDimension";
        case ColumnKind::MotifComputed: return "MotifComputed";
    }
    // Reached only with a value outside the enumeration. A new enumerator needs its own case
    // above, or its columns would carry an empty kind.
    return "";
}

Value CompileResult::to_value() const {
    Array column_values;
    column_values.reserve(columns.size());
    for (const ColumnInfo& column : columns) {
        column_values.push_back(Object{{"alias", column.alias},
                                       {"kind", std::string(column_kind_name(column.kind))},
                                       {"member", column.member}});
    }
    Array param_values(params.begin(), params.end());
    return Object{{"columns", std::move(column_values)},
                  {"default_limit_applied", default_limit_applied},
                  {"params", std::move(param_values)},
                  {"sql", sql}};
}

}  // namespace tessera
