/*
 * Builds the text of a shift statement as plain strings. aligned_select writes the middle query,
 * in which the base rows meet their shifted counterparts; final_select writes the outer query over
 * whatever source it is given; shift_statement wraps both, together with the base query, into one
 * WITH. The table names inside the first two texts come from the caller, so they have to agree
 * with the fixed names `__shift_base` and `__shift_aligned` that shift_statement hands out.
 */
#include "generators/shift/shift_layout.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/dates.h"
#include "sql/planner.h"
#include "sql/statement.h"

namespace tessera {

std::string indent(std::string_view text) {
    std::string out;
    // Each line grows by two bytes, so an extra eighth is enough when lines average 16 bytes or
    // more; shorter lines merely cost a reallocation.
    out.reserve(text.size() + text.size() / 8);
    std::size_t line_start = 0;
    while (true) {
        std::size_t line_end = text.find('\n', line_start);
        out += "  ";
        // On the last line `line_end` is npos and the length becomes huge, which substr cuts to
        // the end of the text. Empty text still yields one prefix.
        out.append(text.substr(line_start, line_end - line_start));
        if (line_end == std::string_view::npos) break;
        out += '\n';
        line_start = line_end + 1;
    }
    return out;
}

std::string aligned_select(Dialect dialect, std::string_view base_name, const std::vector<ColumnInfo>& base_columns,
                           std::string_view bucket, const std::vector<ShiftJoin>& joins, const DateWindow& window) {
    std::vector<std::string> items;
    for (const ColumnInfo& column : base_columns)
        if (column.kind != ColumnKind::Measure)
            items.push_back(fmt::format("cur.{0} AS {0}", quote_identifier(dialect, column.alias)));
    // Each measure is followed at once by its shifted copies. A column `m` with the suffix
    // `__prior` gives `cur.m AS m` and `prior.m AS m__prior`, quoted for the dialect;
    // AlignedWriter::write composes the same suffixed names, so the two must change together.
    for (const ColumnInfo& column : base_columns) {
        if (column.kind != ColumnKind::Measure) continue;
        const std::string alias = quote_identifier(dialect, column.alias);
        items.push_back(fmt::format("cur.{0} AS {0}", alias));
        for (const ShiftJoin& join : joins)
            items.push_back(
                fmt::format("{}.{} AS {}", join.alias, alias, quote_identifier(dialect, column.alias + join.suffix)));
    }
    const std::string b = quote_identifier(dialect, bucket);
    std::string joined;
    for (const ShiftJoin& join : joins) {
        const std::string& other = join.alias;
        std::vector<std::string> conditions;
        // In SQL, NULL = NULL is not true, so a plain equality would leave a row with a null
        // dimension without its counterpart. The second half of the condition pairs such rows.
        for (const ColumnInfo& column : base_columns)
            if (column.kind == ColumnKind::Dimension)
                conditions.push_back(fmt::format("(cur.{0} = {1}.{0} OR (cur.{0} IS NULL AND {1}.{0} IS NULL))",
                                                 quote_identifier(dialect, column.alias), other));
        // The step is added to the earlier of the two rows in both directions. With a step of 1
        // month, Prior pairs the current bucket 2024-04-01 with 2024-03-01, and Next pairs it with
        // 2024-05-01.
        switch (join.direction) {
            case ShiftDirection::Prior:
                conditions.push_back(fmt::format("cur.{} = {}", b,
                                                 add_interval(dialect, other + "." + b, join.step.count, join.step.unit)));
                break;
            case ShiftDirection::Next:
                conditions.push_back(fmt::format("{}.{} = {}", other, b,
                                                 add_interval(dialect, "cur." + b, join.step.count, join.step.unit)));
                break;
        }
        // A left join keeps current buckets that have no counterpart, with NULL in their shifted
        // columns. The bucket condition above means the ON clause has a term even without
        // dimensions.
        joined += fmt::format("\nLEFT JOIN {} AS {} ON {}", base_name, other, fmt::join(conditions, " AND "));
    }
    // The base also covers buckets fetched for comparison alone, and without this filter they
    // would show up as rows of their own. It tests `cur` and leaves the joined sides free to lie
    // outside the window.
    const std::string filter =
        fmt::format("cur.{0} >= {1} AND cur.{0} <= {2}", b, date_literal(dialect, format_date(window.start)),
                    date_literal(dialect, format_date(window.end)));
    return fmt::format("SELECT\n  {}\nFROM {} AS cur{}\nWHERE {}", fmt::join(items, ",\n  "), base_name, joined, filter);
}

Result<std::string> final_select(Dialect dialect, const std::vector<FinalItem>& items, std::string_view source,
                                 const std::vector<std::string>& conditions, const BoundQuery& query) {
    const QueryRequest& request = *query.request;
    std::vector<std::string> selected;
    for (const FinalItem& item : items)
        selected.push_back(fmt::format("{} AS {}", item.expression, quote_identifier(dialect, item.column.alias)));
    std::string sql = fmt::format("SELECT\n  {}\nFROM {}", fmt::join(selected, ",\n  "), source);
    if (!conditions.empty()) sql += fmt::format("\nWHERE\n  {}", fmt::join(conditions, "\n  AND "));

    std::vector<std::string> terms;
    for (const BoundOrder& order : query.order) {
        TRY(const FinalItem* item, sorted_item(items, order, request.motif.has_value(), &FinalItem::column));
        // With a motif, a term may name a column that this select does not have; such a term is
        // left out of the ORDER BY.
        if (item == nullptr) continue;
        terms.push_back(
            order_term(dialect, quote_identifier(dialect, item->column.alias), item->expression, order.term->desc));
    }
    if (!terms.empty()) sql += fmt::format("\nORDER BY\n  {}", fmt::join(terms, ", "));
    // Tests presence, not value: a limit of 0 is still written as LIMIT 0.
    if (request.limit) sql += fmt::format("\nLIMIT {}", *request.limit);
    if (request.offset) sql += fmt::format("\nOFFSET {}", *request.offset);
    return sql;
}

std::string shift_statement(const std::optional<NamedSelect>& lifespan, std::string_view base, std::string_view aligned,
                            std::string_view final) {
    // A plain WITH lets a query read the ones listed before it, so the order is fixed: the
    // optional lifespan select, the base, then the aligned query that joins the base.
    std::vector<Cte> ctes;
    if (lifespan) ctes.push_back({lifespan->name, indent(lifespan->select)});
    ctes.push_back({"__shift_base", indent(base)});
    ctes.push_back({"__shift_aligned", indent(aligned)});
    return with_statement(ctes, final);
}

}  // namespace tessera
