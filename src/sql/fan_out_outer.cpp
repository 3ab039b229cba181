/*
 * Writes the parts of an outer query that follow its select list: conditions on measures, then
 * ordering, limit and offset. Both functions work on SQL the caller has already chosen for its
 * columns and only look it up.
 */
#include "sql/fan_out_outer.h"

#include <fmt/format.h>

#include "sql/filters.h"
#include "sql/planner.h"

namespace tessera {

Result<std::vector<std::string>> measure_filter_conditions(const GeneratorContext& ctx, const BoundQuery& query,
                                                           const std::unordered_map<std::string, std::string>& measures,
                                                           std::vector<std::string>& params) {
    std::vector<std::string> conditions;
    for (const BoundFilter& filter : query.filters) {
        // The same test with which expression_conditions skips a filter, so each filter lands in
        // exactly one of the two lists.
        if (!filter_is_on_measures(filter)) continue;
        TRY(std::string condition, compile_measure_filter(ctx.dialect, filter, measures, params));
        if (!condition.empty()) conditions.push_back(std::move(condition));
    }
    return conditions;
}

Result<std::string> order_and_limit_text(const GeneratorContext& ctx, const BoundQuery& query,
                                         const std::vector<ColumnInfo>& columns,
                                         const std::vector<std::string>& values) {
    const QueryRequest& request = *query.request;
    std::string text;
    for (const BoundOrder& order : query.order) {
        TRY(const ColumnInfo* column, sorted_item(columns, order, request.motif.has_value()));
        // No column and no error means the term is dropped; if every term is, no ORDER BY is
        // written, since the keyword comes with the first term kept.
        if (column == nullptr) continue;
        text += text.empty() ? "\nORDER BY\n  " : ", ";
        const std::string quoted = quote_identifier(ctx.dialect, column->alias);
        // Pointer arithmetic: `column` must point into `columns` itself, not into a copy.
        const auto position = static_cast<std::size_t>(column - columns.data());
        text += order_term(ctx.dialect, quoted, position < values.size() ? values[position] : quoted, order.term->desc);
    }
    if (request.limit) text += fmt::format("\nLIMIT {}", *request.limit);
    if (request.offset) text += fmt::format("\nOFFSET {}", *request.offset);
    return text;
}

}  // namespace tessera
