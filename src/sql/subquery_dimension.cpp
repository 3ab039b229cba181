/*
 * Writes a dimension whose value is a measure of another view, computed for each row of the outer
 * view. subquery_parts does the shared work: it finds the measure, writes its aggregate and pairs
 * the join keys of the two views. subquery_dimension_sql turns these parts into a correlated
 * scalar subquery, and subquery_dimension_join into a grouped derived table plus the expression
 * that reads it. Both return the errors of subquery_parts unchanged.
 */
#include "sql/subquery_dimension.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>
#include <vector>

#include "analysis/bound_query.h"
#include "base/unicode.h"
#include "sql/measure_sql.h"
#include "sql/planner.h"

namespace tessera {

namespace {

// The measure of a subquery dimension and the key pairs that tie its view to the outer row.
struct SubqueryParts {
    // Written against the measure view's own name, so it is valid wherever source stands in the
    // FROM; the joined form uses the pair twice.
    std::string aggregate;
    std::string source;  // the measure view's source, under its own name
    std::string measure_view;
    std::vector<std::pair<std::string, std::string>> keys;  // (measure view side, outer side)
};

// The dimension's alias is also used as a view name to search the join graph, so an alias that
// differs from the name in the graph finds no edge and ends in the join error.
Result<SubqueryParts> subquery_parts(const GeneratorContext& ctx, const Dimension& dimension,
                                     std::string_view dimension_alias) {
    std::string_view expr = dimension.expr;
    std::string_view reference = expr;
    // The braces are optional. "{{orders.count}}" has 16 characters, so 12 are kept from position
    // 2, giving "orders.count". The length check keeps size() - 4 from wrapping below zero.
    if (expr.size() >= 4 && expr.starts_with("{{") && expr.ends_with("}}"))
        reference = trim(expr.substr(2, expr.size() - 4));
    TRY(std::optional<BoundMeasure> bound, find_bound_measure(ctx.layer, reference));
    if (!bound)
        return query_error(
            fmt::format("Subquery dimension references measure '{}' which was not found", reference));
    const Measure* measure = bound->measure;
    const View* measure_view = ctx.layer.find_view(bound->view);
    const View* outer_view = ctx.layer.find_view(dimension_alias);

    static const EntityMap no_entities;
    // The subquery aggregates the measure view's rows whatever the query around it does.
    GeneratorContext aggregated = ctx.writing_measures(MeasureMode::Aggregate, std::nullopt);
    TRY(std::string aggregate, measure_sql(aggregated, bound->view, *measure, no_entities));

    // One direct edge between the two views; the measure view's side is written first.
    std::vector<std::pair<std::string, std::string>> conditions;
    // Set as soon as an edge matches, even if that edge has no keys, so that a missing edge and an
    // edge without keys give different errors below.
    const JoinEdge* used = nullptr;
    for (const JoinEdge* edge : edges_from(ctx.layer.join_graph, dimension_alias)) {
        if (edge->to != bound->view) continue;
        for (const auto& [from_key, to_key] : edge->keys) {
            // The outer key is resolved through its view when the alias names one; otherwise the
            // key is rendered as an expression against the alias.
            std::string outer = outer_view ? join_key_sql(aggregated, *outer_view, dimension_alias, from_key)
                                           : render_member_sql(aggregated, dimension_alias, from_key, no_entities);
            conditions.emplace_back(join_key_sql(aggregated, *measure_view, bound->view, to_key), std::move(outer));
        }
        used = edge;
        // Only the first matching edge is used, with all its keys. Adding the keys of a second
        // edge would demand both relations at once and narrow the rows.
        break;
    }
    if (used == nullptr) {
        // The same search from the other side, for an edge declared from the measure view to the
        // outer one. The key roles swap: for an edge orders to customers with keys (customer_id,
        // id), the measure side is customer_id and the outer side is id.
        for (const JoinEdge* edge : edges_from(ctx.layer.join_graph, bound->view)) {
            if (edge->to != dimension_alias) continue;
            for (const auto& [from_key, to_key] : edge->keys) {
                std::string outer = outer_view ? join_key_sql(aggregated, *outer_view, dimension_alias, to_key)
                                               : render_member_sql(aggregated, dimension_alias, to_key, no_entities);
                conditions.emplace_back(join_key_sql(aggregated, *measure_view, bound->view, from_key),
                                        std::move(outer));
            }
            used = edge;
            break;
        }
    }
    if (used == nullptr)
        return join_error(fmt::format("No join path found between '{}' and '{}' for subquery dimension",
                                      dimension_alias, bound->view));
    // Without a condition the subquery would have nothing to tie it to the outer row, so this
    // stops here; both callers can count on at least one key pair.
    if (conditions.empty())
        return join_error(fmt::format("Cannot join '{}' to '{}' through entity '{}': it declares no keys", used->from,
                                      used->to, used->entity));
    return SubqueryParts{std::move(aggregate),
                         fmt::format("{} AS {}", view_source(ctx.dialect, *measure_view),
                                     quote_identifier(ctx.dialect, bound->view)),
                         bound->view, std::move(conditions)};
}

}  // namespace

Result<std::string> subquery_dimension_sql(const GeneratorContext& ctx, const Dimension& dimension,
                                           std::string_view dimension_alias) {
    TRY(SubqueryParts parts, subquery_parts(ctx, dimension, dimension_alias));
    std::string where;
    for (const auto& [inner, outer] : parts.keys) {
        if (!where.empty()) where += " AND ";
        where += inner + " = " + outer;
    }
    // An aggregate without GROUP BY returns one row even when no row matches, so this is a valid
    // scalar for every outer row.
    return fmt::format("(SELECT {} FROM {} WHERE {})", parts.aggregate, parts.source, where);
}

Result<SubqueryJoin> subquery_dimension_join(const GeneratorContext& ctx, const Dimension& dimension,
                                             std::string_view dimension_alias) {
    TRY(SubqueryParts parts, subquery_parts(ctx, dimension, dimension_alias));
    const Dialect dialect = ctx.dialect;
    // Built from both the outer alias and the dimension name, so that several subquery dimensions
    // in one statement get different aliases, such as __subquery_customers_order_count.
    const std::string alias = fmt::format("__subquery_{}_{}", dimension_alias, dimension.name);
    const std::string name = quote_identifier(dialect, alias);
    std::vector<std::string> items, matches;
    std::string ordinals;
    for (std::size_t i = 0; i < parts.keys.size(); ++i) {
        const std::string key = quote_identifier(dialect, fmt::format("__key{}", i));
        items.push_back(fmt::format("{} AS {}", parts.keys[i].first, key));
        matches.push_back(fmt::format("{} = {}.{}", parts.keys[i].second, name, key));
        // GROUP BY refers to the keys by position, which counts from 1: two keys give "1, 2". This
        // holds because the keys are added to items before the aggregate, which must stay last.
        ordinals += fmt::format("{}{}", i == 0 ? "" : ", ", i + 1);
    }
    const std::string value = quote_identifier(dialect, "__value");
    items.push_back(fmt::format("{} AS {}", parts.aggregate, value));
    // The join type and relationship keep their defaults, LEFT and ManyToOne. Grouping by all the
    // keys leaves at most one row per key combination, so the join neither drops nor repeats outer
    // rows.
    SubqueryJoin out;
    out.join.source = fmt::format("(\n  SELECT\n    {}\n  FROM\n    {}\n  GROUP BY\n    {}\n)", fmt::join(items, ",\n    "),
                                  parts.source, ordinals);
    out.join.alias = alias;
    out.join.on = fmt::format("{}", fmt::join(matches, " AND "));
    // A row whose key meets no group has the measure of no rows (0 for a count).
    out.expression = fmt::format("CASE WHEN {}.{} IS NULL THEN (SELECT {} FROM {} WHERE 1 = 0) ELSE {}.{} END", name,
                                 quote_identifier(dialect, "__key0"), parts.aggregate, parts.source, name, value);
    return out;
}

}  // namespace tessera
