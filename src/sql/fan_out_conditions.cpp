/*
 * Turns the filters, segments and date ranges of a bound query into one list of WHERE conditions,
 * and wraps finished pieces into clause text. Each condition is written under the alias of its own
 * view, and bound values join the shared `params` as the conditions are built, so list and
 * parameters grow in the same order. A dimension's expression comes back apart from the join it
 * needs, which the caller places.
 */
#include "sql/fan_out_conditions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "model/query/date_range.h"
#include "sql/date_predicates.h"
#include "sql/filters.h"
#include "sql/statement.h"
#include "sql/subquery_dimension.h"
#include "sql/time_dimension.h"

namespace tessera {

Result<std::string> dimension_expression(const GeneratorContext& ctx, const Dimension& dimension, std::string_view alias,
                                         const EntityMap& entities, std::string& joins) {
    if (!dimension.is_sub_query()) return render_member_sql(ctx, alias, dimension.expr, entities);
    TRY(SubqueryJoin subquery, subquery_dimension_join(ctx, dimension, alias));
    subquery.join.source = indented(subquery.join.source);
    // Reached only once the subquery has compiled, so a failure leaves `joins` as it was. A second
    // call for the same dimension appends the join again.
    joins += join_text(ctx.dialect, subquery.join, "  ");
    return std::move(subquery.expression);
}

Result<std::vector<std::string>> expression_conditions(const GeneratorContext& ctx, const BoundQuery& query,
                                                       const AliasMap& aliases, const EntityMap& entities,
                                                       OutsideView outside, std::vector<std::string>& params) {
    const QueryRequest& request = *query.request;
    std::vector<std::string> conditions;
    for (const BoundFilter& filter : query.filters) {
        if (filter_is_on_measures(filter)) continue;
        // `outside` has no say here: a filter whose view has no alias fails even under Skip.
        TRY(std::string condition, compile_dimension_filter(ctx, filter, aliases, entities, params));
        if (!condition.empty()) conditions.push_back(std::move(condition));
    }
    for (const BoundSegment& bound : query.segments) {
        auto alias = aliases.find(bound.view);
        if (alias == aliases.end()) {
            if (outside == OutsideView::Skip) continue;
            return query_error(fmt::format("View '{}' not in query", bound.view));
        }
        // A segment keeps its own logic: an OR inside it must not escape the ANDs around it.
        conditions.push_back(fmt::format("({})", render_member_sql(ctx, alias->second, bound.segment->expr, entities)));
    }
    for (const BoundTimeDimension& bound : query.time_dimensions) {
        auto range = resolve_date_range(bound.query->date_range, ctx.today);
        // Tested before the alias lookup, so a time dimension without a usable range never fails
        // for its view.
        if (!range || range->size() != 2) continue;
        auto alias = aliases.find(bound.view);
        if (alias == aliases.end()) {
            if (outside == OutsideView::Skip) continue;
            return query_error(fmt::format("View '{}' not in query", bound.view));
        }
        std::string e = time_dimension_expr(ctx, alias->second, *bound.dimension, request.timezone, entities);
        conditions.push_back(date_range_condition(ctx.dialect, e, bound.dimension->type == DimensionType::Datetime,
                                                  (*range)[0], (*range)[1], params));
    }
    return conditions;
}

// The first line is left to the caller's own margin: "a\nb" becomes "a\n  b" at one level, "a\n
// b" at two.
std::string indented(std::string_view text, std::size_t levels) {
    const std::string margin(2 * levels, ' ');
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += margin;
    }
    return out;
}

// The conditions are joined bare, so one with an OR at its top must bring its own parentheses.
std::string where_text(const std::vector<std::string>& conditions) {
    if (conditions.empty()) return {};
    return fmt::format("\n  WHERE\n    {}", fmt::join(conditions, "\n    AND "));
}

// Ordinals count select items, so the grouping columns must be the first `count` of them: 3 gives
// "1, 2, 3".
std::string group_by_text(std::size_t count) {
    if (count == 0) return {};
    std::string ordinals;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1) ordinals += ", ";
        ordinals += std::to_string(i);
    }
    return fmt::format("\n  GROUP BY\n    {}", ordinals);
}

}  // namespace tessera
