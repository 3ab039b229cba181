#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace tessera {

enum class ColumnKind { Dimension, Measure, TimeDimension, MotifComputed };

std::string_view column_kind_name(ColumnKind kind);

struct ColumnInfo {
    std::string member;
    std::string alias;
    ColumnKind kind = ColumnKind::Dimension;
};

// What the generator produces.
struct GeneratedSql {
    std::string sql;
    std::vector<std::string> params;
    std::vector<ColumnInfo> columns;
};

struct CompileResult {
    std::string sql;
    std::vector<std::string> params;
    std::vector<ColumnInfo> columns;
    bool default_limit_applied = false;

    Value to_value() const;
};

}  // namespace tessera
