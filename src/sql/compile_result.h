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
    // The statement joins sources of its own (a dialect may have to be told how an outer join
    // fills a missing row); what a view's own SQL or a member's expression holds does not count.
    bool joins = false;
};

struct CompileResult {
    std::string sql;
    std::vector<std::string> params;
    std::vector<ColumnInfo> columns;
    bool default_limit_applied = false;

    Value to_value() const;
};

}  // namespace tessera
