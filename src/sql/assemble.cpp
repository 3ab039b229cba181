#include "sql/assemble.h"

#include <fmt/format.h>

#include <algorithm>

#include "sql/planner.h"
#include "sql/statement.h"

namespace tessera {

namespace {

void append_joined(std::string& out, const std::vector<std::string>& items, std::string_view separator) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
}

}  // namespace

Result<std::string> assemble_select(const SemanticLayer& layer, Dialect dialect, const QueryPlan& plan,
                                    const QueryRequest& request) {
    std::string sql = "SELECT\n";
    if (!plan.select_items.empty()) sql += "  " + select_list(dialect, plan.select_items, "  ");
    const bool any_aggregate = std::any_of(plan.select_items.begin(), plan.select_items.end(),
                                           [](const SelectItem& item) { return item.aggregate; });
    const View* base = layer.find_view(plan.base_view);
    if (base == nullptr) return sql_error(fmt::format("Base view '{}' not found", plan.base_view));
    sql += fmt::format("\nFROM\n  {} AS {}", view_source(dialect, *base), quote_identifier(dialect, plan.base_view));
    sql += joins_text(dialect, plan.joins);
    if (!plan.where_clauses.empty()) {
        sql += "\nWHERE\n  ";
        append_joined(sql, plan.where_clauses, "\n  AND ");
    }
    if (!plan.group_by.empty() && any_aggregate && !request.ungrouped) {
        sql += "\nGROUP BY\n  ";
        for (std::size_t i = 0; i < plan.group_by.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += std::to_string(plan.group_by[i] + 1);
        }
    }
    if (!plan.having_clauses.empty()) {
        sql += "\nHAVING\n  ";
        append_joined(sql, plan.having_clauses, "\n  AND ");
    }
    if (!plan.order_by.empty()) {
        sql += "\nORDER BY\n  ";
        append_joined(sql, plan.order_by, ", ");
    }
    if (request.limit) sql += fmt::format("\nLIMIT {}", *request.limit);
    if (request.offset) sql += fmt::format("\nOFFSET {}", *request.offset);
    return sql;
}

}  // namespace tessera
