// The plan of one SELECT statement, shared by the plain, fan-out, spine and shift paths.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/join_graph.h"
#include "sql/compile_result.h"

namespace tessera {

struct SelectItem {
    std::string expression;
    std::string alias;  // unquoted
    bool aggregate = false;
};

struct JoinClause {
    std::string join_type = "LEFT";
    std::string source;
    std::string alias;
    std::string on;
    Relationship relationship = Relationship::ManyToOne;
};

using AliasMap = std::unordered_map<std::string, std::string>;

struct QueryPlan {
    std::vector<SelectItem> select_items;
    std::vector<JoinClause> joins;
    std::vector<JoinEdge> join_edges;  // the edge of each planned join, in the same order
    std::vector<std::string> where_clauses;
    std::vector<std::size_t> group_by;  // 0-based positions into select_items
    std::vector<std::string> having_clauses;
    std::vector<std::string> order_by;
    std::vector<std::string> params;
    std::vector<ColumnInfo> columns;
    std::string base_view;
    AliasMap alias_map;
    std::set<std::string> multiplied_views;
};

// The column alias rule: every "." of the member text becomes "__".
std::string column_alias(std::string_view member);

}  // namespace tessera
