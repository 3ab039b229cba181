/*
 * Compiles bound filter trees into SQL conditions, appending their values to `params` as
 * placeholders are written. Three entry points share one tree walk and differ in how they resolve
 * a leaf: from the model under a view alias, with or without measures, or from ready measure SQL.
 * Each leaf ends in operator_sql, except a boolean test that can be written as a literal. The
 * operand kind chosen at the leaf decides whether values are read as numbers or bare dates as
 * whole days. An empty result means that there is no condition, and callers must leave it out.
 */
#include "sql/filters.h"

#include <fmt/format.h>

#include "analysis/bound_query.h"
#include "sql/date_predicates.h"
#include "sql/measure_sql.h"
#include "sql/subquery_dimension.h"

namespace tessera {

namespace {

// Any lets a leaf name a measure, which is then compared through its own SQL; DimensionsOnly
// passes over that branch, so a leaf without a dimension ends in the "not found" error.
enum class LeafMode { Any, DimensionsOnly };

// Walks depth first, left to right, so values are bound in the order their placeholders appear in
// the text. The first failing leaf ends the walk with its error, though values bound before it
// stay in `params`.
template <class Leaf>
Result<std::string> compile_tree(const BoundFilter& filter, Leaf&& leaf) {
    std::string_view separator;
    // The AND list wins if a node has both; a node with neither is a leaf.
    if (filter.filter->and_filters) {
        separator = " AND ";
    } else if (filter.filter->or_filters) {
        separator = " OR ";
    } else {
        return leaf(filter);
    }
    std::vector<std::string> parts;
    for (const BoundFilter& child : filter.children) {
        TRY(std::string text, compile_tree(child, leaf));
        if (!text.empty()) parts.push_back(std::move(text));
    }
    // A group with no conditions vanishes instead of becoming "()", and its parent drops it in
    // turn: AND of `a` and an empty OR compiles to just `a`.
    if (parts.empty()) return std::string();
    // A lone part needs no parentheses here, as no separator was added beside it.
    if (parts.size() == 1) return std::move(parts.front());
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out + ")";
}

// Must run before a leaf's member or operator is dereferenced, as both may be absent.
Result<void> check_leaf(const QueryFilter& filter) {
    if (!filter.member) return query_error("Filter must have a member");
    if (!filter.op) return query_error("Filter must have an operator");
    return {};
}

// true/1 and false/0 on a boolean dimension are written as literals.
std::optional<std::string> boolean_literal_condition(std::string_view expr, FilterOperator op,
                                                     const std::vector<std::string>& values) {
    // Any other operator or number of values goes back to the caller, to be bound as parameters.
    // Otherwise case and outer whitespace are ignored: " TRUE " with NotEquals gives `expr <>
    // true`.
    if (values.size() != 1 || (op != FilterOperator::Equals && op != FilterOperator::NotEquals)) return std::nullopt;
    std::string_view v = values.front();
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    std::string lowered(v);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const char* literal = nullptr;
    if (lowered == "true" || lowered == "1") literal = "true";
    if (lowered == "false" || lowered == "0") literal = "false";
    if (literal == nullptr) return std::nullopt;
    return fmt::format("{} {} {}", expr, op == FilterOperator::Equals ? "=" : "<>", literal);
}

Result<std::string> compile_leaf(const GeneratorContext& ctx, const BoundFilter& leaf, const AliasMap& aliases,
                                 const EntityMap& entities, std::vector<std::string>& params, LeafMode mode) {
    const QueryFilter& filter = *leaf.filter;
    RETURN_IF_ERROR(check_leaf(filter));
    const std::string& reference = *filter.member;
    const Result<BoundFilterMember>& bound = *leaf.member;
    // A member that could not be bound carries its error in the leaf, and it surfaces only when
    // the leaf is compiled.
    if (!bound) return std::unexpected(bound.error());
    const BoundFilterMember& member = *bound;
    auto alias = aliases.find(member.view);
    if (alias == aliases.end()) return query_error(fmt::format("View '{}' not in query", member.view));

    if (mode == LeafMode::Any && member.measure != nullptr) {
        TRY(std::string expr, measure_sql(ctx, alias->second, *member.measure, entities));
        return operator_sql(ctx.dialect, expr, *filter.op, filter.values, params, Operand::Number);
    }
    const Dimension* dimension = member.dimension;
    if (dimension == nullptr) return query_error(fmt::format("Filter member '{}' not found", reference));
    // A subquery dimension is filtered on the same correlated subquery that selects it.
    std::string expr;
    if (dimension->is_sub_query()) {
        TRY(expr, subquery_dimension_sql(ctx, *dimension, alias->second));
    } else {
        expr = render_filter_sql(ctx, alias->second, dimension->expr, entities);
    }
    // Tried before anything is bound, so a literal leaves no unused value in `params`. A boolean
    // with other values falls through and is compared as a plain column.
    if (dimension->type == DimensionType::Boolean)
        if (auto literal = boolean_literal_condition(expr, *filter.op, filter.values)) return std::move(*literal);
    Operand operand = Operand::Column;
    if (dimension->type == DimensionType::Datetime) operand = Operand::Timestamps;
    if (dimension->type == DimensionType::Number) operand = Operand::Number;
    return operator_sql(ctx.dialect, expr, *filter.op, filter.values, params, operand);
}

// LIKE terms, one per value, wrapped in parentheses whatever their number.
std::string like_terms(Dialect dialect, std::string_view expr, const std::vector<std::string>& values,
                       std::string_view prefix, std::string_view suffix, std::string_view op,
                       std::string_view separator, std::vector<std::string>& params) {
    std::string out = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += separator;
        // The wildcards travel inside the bound value, not in the SQL text: "ab" with Contains
        // binds "%ab%".
        std::string p = bind_param(dialect, fmt::format("{}{}{}", prefix, values[i], suffix), params);
        out += fmt::format("{} {} {}", expr, op, p);
    }
    return out + ")";
}

// The placeholder of one bound value, read as a number where the operand is a measure.
std::string bind_operand(Dialect dialect, std::string value, std::vector<std::string>& params, Operand operand) {
    // The value is bound as text in either case; only the SQL around its placeholder changes for
    // numbers.
    std::string placeholder = bind_param(dialect, std::move(value), params);
    if (operand == Operand::Number) return numeric_operand(dialect, placeholder);
    return placeholder;
}

// `op` is "IN" or "NOT IN". An empty list binds nothing and does not mention `expr`, so its
// outcome is the same for every row, NULLs included.
std::string in_list(Dialect dialect, std::string_view expr, std::string_view op, const std::vector<std::string>& values,
                    std::vector<std::string>& params, Operand operand) {
    // Most warehouses reject "IN ()"; membership in no values is false, its negation true.
    if (values.empty()) return op == "IN" ? "1 = 0" : "1 = 1";
    std::string list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) list += ", ";
        list += bind_operand(dialect, values[i], params, operand);
    }
    return fmt::format("{} {} ({})", expr, op, list);
}

}  // namespace

// `expr` is pasted as it stands, sometimes twice, while values go through placeholders. The
// operators differ in how many values they take: lists use all, comparisons the first, and ranges
// demand exactly two.
Result<std::string> operator_sql(Dialect dialect, std::string_view expr, FilterOperator op,
                                 const std::vector<std::string>& values, std::vector<std::string>& params,
                                 Operand operand) {
    const bool whole_days = operand == Operand::Timestamps;
    // Later values are ignored: Gt with "5" and "9" compares with "5" alone.
    auto first = [&]() -> Result<std::string> {
        if (values.empty())
            return query_error(fmt::format("{} requires 1 value, but the filter has none", filter_operator_name(op)));
        return values.front();
    };
    auto compare = [&](std::string_view symbol) -> Result<std::string> {
        TRY(std::string value, first());
        return fmt::format("{} {} {}", expr, symbol, bind_operand(dialect, std::move(value), params, operand));
    };
    // With timestamps, "on or before day d" is "before the day after d".
    auto whole_day_bound = [&](std::string_view inclusive, std::string_view next_day_op) -> Result<std::string> {
        // On a timestamp a bare day stands for its midnight, so `<= 2024-01-31` would lose the
        // rest of that day. BeforeOrOnDate therefore becomes `< 2024-02-01` and AfterDate `>=
        // 2024-02-01`. A value with a time of day, or another operand kind, keeps the plain
        // symbol.
        TRY(std::string value, first());
        if (whole_days && is_bare_date(value))
            if (auto next = next_calendar_day(value))
                return fmt::format("{} {} {}", expr, next_day_op, bind_param(dialect, *next, params));
        return fmt::format("{} {} {}", expr, inclusive, bind_param(dialect, std::move(value), params));
    };

    switch (op) {
        case FilterOperator::Equals:
            if (values.size() == 1)
                return fmt::format("{} = {}", expr, bind_operand(dialect, values[0], params, operand));
            return in_list(dialect, expr, "IN", values, params, operand);
        case FilterOperator::NotEquals:
            if (values.size() == 1)
                return fmt::format("{} <> {}", expr, bind_operand(dialect, values[0], params, operand));
            return in_list(dialect, expr, "NOT IN", values, params, operand);
        case FilterOperator::Contains: return like_terms(dialect, expr, values, "%", "%", "LIKE", " OR ", params);
        // Negated patterns are joined with AND, since a row must match none of the values; with
        // OR, missing a single one would be enough to pass.
        case FilterOperator::NotContains:
            return like_terms(dialect, expr, values, "%", "%", "NOT LIKE", " AND ", params);
        case FilterOperator::StartsWith: return like_terms(dialect, expr, values, "", "%", "LIKE", " OR ", params);
        case FilterOperator::NotStartsWith:
            return like_terms(dialect, expr, values, "", "%", "NOT LIKE", " AND ", params);
        case FilterOperator::EndsWith: return like_terms(dialect, expr, values, "%", "", "LIKE", " OR ", params);
        case FilterOperator::NotEndsWith:
            return like_terms(dialect, expr, values, "%", "", "NOT LIKE", " AND ", params);
        case FilterOperator::Gt: return compare(">");
        case FilterOperator::Gte: return compare(">=");
        case FilterOperator::Lt: return compare("<");
        case FilterOperator::Lte: return compare("<=");
        case FilterOperator::Set: return fmt::format("{} IS NOT NULL", expr);
        case FilterOperator::NotSet: return fmt::format("{} IS NULL", expr);
        case FilterOperator::InDateRange:
            if (values.size() != 2) return query_error("inDateRange requires exactly 2 values");
            return date_range_condition(dialect, expr, whole_days, values[0], values[1], params);
        case FilterOperator::NotInDateRange: {
            if (values.size() != 2) return query_error("notInDateRange requires exactly 2 values");
            // Bound in its own statement, before the end value, so the parameters follow the order
            // of the placeholders.
            std::string p1 = bind_param(dialect, values[0], params);
            // The end day belongs to the range, so its complement starts a day later: for
            // 2024-01-01 to 2024-01-31 it is `< 2024-01-01 OR >= 2024-02-01`. The parentheses keep
            // that OR from mixing with ANDs around it.
            if (whole_days && is_bare_date(values[1]))
                if (auto next = next_calendar_day(values[1]))
                    return fmt::format("({0} < {1} OR {0} >= {2})", expr, p1, bind_param(dialect, *next, params));
            return fmt::format("({0} < {1} OR {0} > {2})", expr, p1, bind_param(dialect, values[1], params));
        }
        // Needs no shift to the next day: midnight at the start of the day is already the right
        // bound, as it is for AfterOrOnDate.
        case FilterOperator::BeforeDate: return compare("<");
        case FilterOperator::BeforeOrOnDate: return whole_day_bound("<=", "<");
        case FilterOperator::AfterDate: return whole_day_bound(">", ">=");
        case FilterOperator::AfterOrOnDate: return compare(">=");
        // Half-open, so it covers a whole day for dates and timestamps alike: 2024-01-31 gives `>=
        // 2024-01-31 AND < 2024-02-01`.
        case FilterOperator::OnTheDate: {
            TRY(std::string day, first());
            std::string next = next_calendar_day(day).value_or(day);
            std::string p1 = bind_param(dialect, std::move(day), params);
            // Kept apart from the line above because C++ does not fix the order in which call
            // arguments are evaluated, and binding inside the format call could swap the two.
            std::string p2 = bind_param(dialect, std::move(next), params);
            return fmt::format("{0} >= {1} AND {0} < {2}", expr, p1, p2);
        }
    }
    // Every case returns, so only a value outside the enumerators gets here.
    return query_error("unknown filter operator");
}

Result<std::string> compile_filter(const GeneratorContext& ctx, const BoundFilter& filter, const AliasMap& aliases,
                                   const EntityMap& entities, std::vector<std::string>& params) {
    return compile_tree(filter, [&](const BoundFilter& leaf) {
        return compile_leaf(ctx, leaf, aliases, entities, params, LeafMode::Any);
    });
}

// Takes no measure SQL, so a tree that mixes dimensions and measures cannot have its measure
// leaves resolved here.
Result<std::string> compile_dimension_filter(const GeneratorContext& ctx, const BoundFilter& filter,
                                             const AliasMap& aliases, const EntityMap& entities,
                                             std::vector<std::string>& params) {
    return compile_tree(filter, [&](const BoundFilter& leaf) {
        return compile_leaf(ctx, leaf, aliases, entities, params, LeafMode::DimensionsOnly);
    });
}

Result<std::string> compile_measure_filter(Dialect dialect, const BoundFilter& filter,
                                           const std::unordered_map<std::string, std::string>& measure_sql,
                                           std::vector<std::string>& params) {
    return compile_tree(filter, [&](const BoundFilter& bound) -> Result<std::string> {
        const QueryFilter& leaf = *bound.filter;
        RETURN_IF_ERROR(check_leaf(leaf));
        // Looked up by the reference exactly as the filter spells it, so the map's keys must use
        // the same spelling.
        auto it = measure_sql.find(*leaf.member);
        if (it == measure_sql.end())
            return query_error(fmt::format(
                "filter member '{}' is a measure this query does not select, so there is nothing to filter on. Add "
                "it to `measures` or drop the filter.",
                *leaf.member));
        return operator_sql(dialect, it->second, *leaf.op, leaf.values, params, Operand::Number);
    });
}

}  // namespace tessera
