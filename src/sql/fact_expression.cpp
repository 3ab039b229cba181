/*
 * Writes the grouped SELECT of one fact view as the body of a common table expression. When no
 * sensitive measure would see repeated fact rows, one plain SELECT with all joins is enough.
 * Otherwise the rows are first cut back to their own grain, by a semi-join if there is a single
 * key and the outer joins repeat nothing, else by a join to distinct keys and grouping values.
 * Condition values are appended to the caller's params in the order in which the conditions stand
 * in the text.
 */
#include "sql/fact_expression.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "analysis/fan_out_measures.h"
#include "sql/fan_out_conditions.h"
#include "sql/keyless_rows.h"
#include "sql/measure_sql.h"
#include "sql/planner.h"
#include "sql/statement.h"
#include "sql/time_dimension.h"

namespace tessera {

// Fills three lists that run in step: select item, bare expression and column description share
// one index, which fact_expression relies on. Dimensions come first, then time dimensions. A view
// without an alias cannot be read by the statement, so grouping by it is an error and not a
// skipped column.
Result<GroupingItems> grouping_items(const GeneratorContext& ctx, const BoundQuery& query, const AliasMap& aliases,
                                     const EntityMap& entities, std::string_view view) {
    GroupingItems out;
    auto add = [&](std::string expression, std::string member, ColumnKind kind) {
        std::string column = column_alias(member);
        // The item text is built before the expression is moved away, and the alias before the
        // member is.
        out.items.push_back(fmt::format("{} AS {}", expression, quote_identifier(ctx.dialect, column)));
        out.expressions.push_back(std::move(expression));
        out.columns.push_back({std::move(member), std::move(column), kind});
    };
    for (const BoundDimension& bound : query.dimensions) {
        auto alias = aliases.find(bound.view);
        if (alias == aliases.end())
            return query_error(fmt::format("Dimension '{}' is not reachable from source view '{}' via the entity graph",
                                           bound.reference, view));
        TRY(std::string expression, dimension_expression(ctx, *bound.dimension, alias->second, entities, out.joins));
        add(std::move(expression), bound.reference, ColumnKind::Dimension);
    }
    for (const BoundTimeDimension& bound : query.time_dimensions) {
        const TimeDimensionQuery& td = *bound.query;
        if (!td.granularity) continue;
        auto alias = aliases.find(bound.view);
        if (alias == aliases.end())
            return query_error(fmt::format("Time dimension '{}' is not reachable from view '{}' via the entity graph",
                                           td.dimension, view));
        std::string e = time_dimension_expr(ctx, alias->second, *bound.dimension, query.request->timezone, entities);
        add(truncate_time(ctx.dialect, *td.granularity, e), fmt::format("{}.{}", td.dimension, *td.granularity),
            ColumnKind::TimeDimension);
    }
    return out;
}

// Keeps the edges on the paths from the root to the given views, walking backwards from each
// target. With edges orders to customers (0), customers to regions (1) and orders to items (2),
// the target regions keeps 1, then 0. The root itself keeps nothing. The edges must form a tree,
// as the walk would never leave a cycle.
std::vector<JoinEdge> edges_to(const std::vector<JoinEdge>& edges, const std::vector<std::string>& views) {
    // Indices in a set: an edge shared by two paths is kept once, and the result has the input's
    // order, so a join still follows the one it hangs on.
    std::set<std::size_t> kept;
    for (const std::string& target : views) {
        std::string_view node = target;
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t i = 0; i < edges.size(); ++i) {
                if (edges[i].to != node) continue;
                kept.insert(i);
                node = edges[i].from;
                moved = true;
                break;
            }
        }
    }
    std::vector<JoinEdge> out;
    for (std::size_t i : kept) out.push_back(edges[i]);
    return out;
}

bool repeats_rows(const std::vector<JoinEdge>& edges) {
    return std::any_of(edges.begin(), edges.end(),
                       [](const JoinEdge& e) { return e.relationship == Relationship::OneToMany; });
}

namespace {

struct FactTree {
    std::vector<JoinEdge> edges;
    AliasMap aliases;
    EntityMap entities;
};

FactTree fact_tree(const GeneratorContext& ctx, const std::string& view, std::vector<JoinEdge> edges) {
    FactTree tree{std::move(edges), {}, {}};
    tree.aliases.emplace(view, view);
    std::vector<std::string> joined;
    for (const JoinEdge& edge : tree.edges) {
        tree.aliases.emplace(edge.to, edge.to);
        joined.emplace_back(edge.to);
    }
    tree.entities = build_entity_map(ctx, view, joined);
    return tree;
}

// A rolling measure of a fact orders its groups by the first time bucket, partitioned by the
// other grouping columns, as the grouping expressions are written where it is aggregated.
std::optional<WindowFrame> fact_window(const std::vector<ColumnInfo>& columns, const std::vector<std::string>& expressions) {
    auto bucket = std::find_if(columns.begin(), columns.end(),
                               [](const ColumnInfo& c) { return c.kind == ColumnKind::TimeDimension; });
    if (bucket == columns.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(bucket - columns.begin());
    // With the columns customer, month and region the bucket is at 1: expression 1 gives the
    // order, 0 and 2 the partition. A second time bucket would land in the partition.
    WindowFrame frame{expressions[index], {}};
    for (std::size_t i = 0; i < expressions.size(); ++i)
        if (i != index) frame.partition_by.push_back(expressions[i]);
    return frame;
}

// The joins of `edges`; the views of `empty` are joined as sources of no rows.
Result<std::string> edge_joins_text(const GeneratorContext& ctx, const std::vector<JoinEdge>& edges,
                               const std::set<std::string_view>& empty = {}) {
    std::string text;
    // Joins are written in the given order, so an edge must come after the one that brings in its
    // `from` view.
    for (const JoinEdge& edge : edges) {
        TRY(JoinClause clause, join_clause(ctx, edge, edge.from));
        if (empty.count(edge.to)) clause.source = empty_source(clause.source);
        clause.source = indented(clause.source);
        text += join_text(ctx.dialect, clause, "  ");
    }
    return text;
}

// When the joins repeat the fact view's rows and its measures would count a row twice,
// the rows are deduplicated on the view's primary key; nothing here means the plain form.
// Measures that themselves read a view whose join repeats the fact's rows (a fact's
// measures are split so that these stand apart) are written over those joined rows, as
// their expressions say.
Result<std::optional<std::vector<std::string>>> grain_keys(const GeneratorContext& ctx, const std::string& view,
                                                           const FactTree& tree, const std::vector<JoinEdge>& own,
                                                           const std::vector<const Measure*>& measures) {
    auto fan = std::find_if(tree.edges.begin(), tree.edges.end(),
                            [](const JoinEdge& e) { return e.relationship == Relationship::OneToMany; });
    if (fan == tree.edges.end() || repeats_rows(own)) return std::nullopt;
    if (std::none_of(measures.begin(), measures.end(),
                     [](const Measure* m) { return is_repetition_sensitive(m->type); }))
        return std::nullopt;
    return deduplication_keys(ctx.layer, view, fan->to);
}

}  // namespace

Result<FactExpression> fact_expression(const GeneratorContext& ctx, const BoundQuery& query, const FactPlan& plan,
                                       std::vector<std::string>& params) {
    const Dialect dialect = ctx.dialect;
    const std::string& view = plan.view;
    const View* fact = ctx.layer.find_view(view);
    if (fact == nullptr) return query_error(fmt::format("View '{}' not found", view));
    const FactTree tree = fact_tree(ctx, view, plan.edges);
    const std::vector<JoinEdge> own = edges_to(plan.edges, plan.measure_views);

    std::vector<const Measure*> measures;
    for (const BoundMeasure& bound : plan.measures) measures.push_back(bound.measure);
    TRY(std::optional<std::vector<std::string>> grain, grain_keys(ctx, view, tree, own, measures));
    // Deduplicated, the measures are written over the fact view and the views they read only.
    const FactTree measure_tree = grain ? fact_tree(ctx, view, own) : tree;
    // When no grouping column lies beyond a join that repeats the fact's rows, those joins only
    // filter: the fact's own rows are kept when their key is among the keys the joined rows let
    // through (a semi-join, which engines run without the distinct grain).
    std::vector<std::string> outer_views = plan.measure_views;
    // The outer SELECT must still reach the views of the measures and of the grouping columns. A
    // time dimension without granularity only filters, so it does not count.
    for (const BoundDimension& bound : query.dimensions) outer_views.push_back(bound.view);
    for (const BoundTimeDimension& bound : query.time_dimensions)
        if (bound.query->granularity) outer_views.push_back(bound.view);
    const std::vector<JoinEdge> outer_edges = edges_to(plan.edges, outer_views);
    // One key only, because the test is written as key IN (SELECT key ...) with a single column.
    const bool semi_join = grain && grain->size() == 1 && !repeats_rows(outer_edges);

    TRY(GroupingItems grouping, grouping_items(ctx, query, tree.aliases, tree.entities, view));
    std::vector<std::string> outer_grouping = grouping.expressions;
    // In the distinct-grain form the grouping values are columns of the derived rows, which carry
    // the fact's alias. Outer references therefore go by column alias and not by the original
    // expression, whose view may not be joined out there. The semi-join form joins those views
    // again and keeps the expressions.
    if (grain && !semi_join)
        for (std::size_t i = 0; i < outer_grouping.size(); ++i)
            outer_grouping[i] = fmt::format("{}.{}", quote_identifier(dialect, view),
                                            quote_identifier(dialect, grouping.columns[i].alias));
    // The frame is built from outer_grouping, after the rewrite above, because a window can only
    // refer to the grouping as the aggregating SELECT sees it.
    const GeneratorContext measured =
        ctx.writing_measures(MeasureMode::Aggregate, fact_window(grouping.columns, outer_grouping));
    std::vector<std::string> measure_items;
    for (std::size_t i = 0; i < measures.size(); ++i) {
        TRY(std::string aggregate, measure_sql(measured, view, *measures[i], measure_tree.entities));
        measure_items.push_back(
            fmt::format("{} AS {}", aggregate, quote_identifier(dialect, column_alias(plan.measures[i].reference))));
    }
    // These values are bound once for the plain form. The deduplicated forms bind them a second
    // time below, because the same conditions then stand twice in the text.
    TRY(std::vector<std::string> conditions,
        expression_conditions(measured, query, tree.aliases, tree.entities, OutsideView::Skip, params));

    FactExpression out{{plan.name, {}}, {}, {}};
    out.grouping_columns = grouping.columns;
    const std::string source = view_source(dialect, *fact);
    const std::string quoted = quote_identifier(dialect, view);
    // Counted now, because the items are moved away below. group_by_text gets only a number and no
    // names, and each form puts the grouping items first in its select list.
    const std::string group_by = group_by_text(grouping.items.size());

    if (!grain) {
        TRY(std::string joins, edge_joins_text(measured, tree.edges));
        joins += grouping.joins;
        std::vector<std::string> items = std::move(grouping.items);
        items.insert(items.end(), measure_items.begin(), measure_items.end());
        out.cte.body = fmt::format("  SELECT\n    {}\n  FROM\n    {} AS {}{}{}{}", fmt::join(items, ",\n    "),
                                                   source, quoted, joins, where_text(conditions), group_by);
        out.joins = !joins.empty();
        return out;
    }

    // Rows whose key is NULL cannot be told apart, and no join on their key repeats them: they
    // join the deduplicated rows as the plain route has them, by their own joins and conditions.
    std::vector<std::string> keys, unkeyed;
    for (const std::string& key : *grain) {
        keys.push_back(join_key_sql(measured, *fact, view, key));
        // One NULL part is enough: with a key of a and b, a row whose b is NULL passes no equality
        // on both, so it belongs to the unkeyed rows.
        unkeyed.push_back(keys.back() + " IS NULL");
    }
    // With several keys the OR needs its parentheses, as it stands in one list with the query's
    // conditions.
    std::vector<std::string> unkeyed_conditions{
        keys.size() == 1 ? unkeyed.front() : fmt::format("({})", fmt::join(unkeyed, " OR "))};
    // The conditions again, after those of the keyed rows: their values follow in the params.
    TRY(std::vector<std::string> again,
        expression_conditions(measured, query, tree.aliases, tree.entities, OutsideView::Skip, params));
    unkeyed_conditions.insert(unkeyed_conditions.end(), again.begin(), again.end());
    const std::vector<JoinEdge> filter_edges = edges_to(plan.edges, plan.grouping_views);
    TRY(std::string filter_joins, edge_joins_text(measured, filter_edges));
    filter_joins += grouping.joins;
    // A NULL key equals nothing, so with a single key the views that unreachable_without_key names
    // are joined as empty sources. With a composite key other parts may still hold values, and the
    // ordinary joins are kept.
    TRY(std::string unkeyed_joins,
        edge_joins_text(measured, filter_edges,
                   grain->size() == 1 ? unreachable_without_key(view, grain->front(), filter_edges)
                                      : std::set<std::string_view>{}));
    unkeyed_joins += grouping.joins;
    const std::string all_columns = quoted + ".*";
    // Puts both kinds of rows under the fact's own alias, so that measure expressions written for
    // the view still resolve. UNION ALL doubles nothing, since the keyed half compares with IN or
    // =, which a NULL key never passes. Both halves must list the same columns in the same order,
    // and the keyed half stands first because its params were bound first.
    auto rows_of = [&](const std::string& keyed_rows, const std::string& unkeyed_items) {
        return fmt::format("(\n      {}\n      UNION ALL\n      SELECT\n        {}\n      FROM\n        {} AS {}{}{}\n    ) AS {}",
                           keyed_rows, unkeyed_items, source, quoted, indented(unkeyed_joins, 2),
                           indented(where_text(unkeyed_conditions), 2), quoted);
    };

    // For an order of 10 with two matching items, a plain join would sum 20; the IN test keeps the
    // order once and the sum is 10.
    if (semi_join) {
        // The key is among the keys the joined rows let through.
        TRY(std::string outer_joins, edge_joins_text(measured, outer_edges));
        outer_joins += grouping.joins;
        // Inside this subquery the fact's alias names the inner source, so the key there is not
        // the outer row's.
        const std::string kept_keys =
            fmt::format("SELECT\n            {}\n          FROM\n            {} AS {}{}{}", keys.front(), source, quoted,
                        indented(filter_joins, 4),
                        indented(where_text(conditions), 4));
        const std::string keyed = fmt::format(
            "SELECT\n        {}\n      FROM\n        {} AS {}\n      WHERE\n        {} IN (\n          {}\n        )",
            all_columns, source, quoted, keys.front(), kept_keys);
        std::vector<std::string> items = std::move(grouping.items);
        items.insert(items.end(), measure_items.begin(), measure_items.end());
        out.cte.body = fmt::format("  SELECT\n    {}\n  FROM\n    {}{}{}", fmt::join(items, ",\n    "),
                                                   rows_of(keyed, all_columns), outer_joins, group_by);
        out.joins = !filter_joins.empty() || !outer_joins.empty();
        return out;
    }

    // The joins that repeat the fact rows act only inside the distinct grain; the measures are
    // aggregated over the fact view's own rows, each matched to its grain.
    const std::string grain_name = quote_identifier(dialect, "__grain");
    // grain_columns and unkeyed_items are the select lists of the two halves. Both start with the
    // view's own columns and then take one entry per grouping column in the loop below, which
    // keeps them aligned for the UNION ALL.
    std::vector<std::string> grain_items, key_matches, grain_columns{all_columns};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string key_name = quote_identifier(dialect, fmt::format("__grain_k{}", i));
        grain_items.push_back(fmt::format("{} AS {}", keys[i], key_name));
        key_matches.push_back(fmt::format("{} = {}.{}", keys[i], grain_name, key_name));
    }
    // Key plus grouping values, made distinct: order 1 with an amount of 10 and items in A, A and
    // B gives (1, A) and (1, B), so it adds 10 to A, not 20, and 10 to B.
    grain_items.insert(grain_items.end(), grouping.items.begin(), grouping.items.end());
    std::vector<std::string> items, unkeyed_items{all_columns};
    for (std::size_t i = 0; i < out.grouping_columns.size(); ++i) {
        const std::string quoted_alias = quote_identifier(dialect, out.grouping_columns[i].alias);
        grain_columns.push_back(fmt::format("{}.{} AS {}", grain_name, quoted_alias, quoted_alias));
        unkeyed_items.push_back(grouping.items[i]);
        items.push_back(fmt::format("{}.{} AS {}", quoted, quoted_alias, quoted_alias));
    }
    items.insert(items.end(), measure_items.begin(), measure_items.end());
    const std::string grain_query = fmt::format(
        "SELECT DISTINCT\n            {}\n          FROM\n            {} AS {}{}{}", fmt::join(grain_items, ",\n            "),
        source, quoted, indented(filter_joins, 4),
        indented(where_text(conditions), 4));
    const std::string keyed = fmt::format(
        "SELECT\n        {}\n      FROM\n        {} AS {}\n      INNER JOIN (\n          {}\n        ) AS {} ON {}",
        fmt::join(grain_columns, ",\n        "), source, quoted, grain_query, grain_name, fmt::join(key_matches, " AND "));
    // Only the measures' own joins are needed out here; grouping values and filters were settled
    // inside the derived rows.
    TRY(std::string own_joins, edge_joins_text(measured, own));
    out.cte.body = fmt::format("  SELECT\n    {}\n  FROM\n    {}{}{}", fmt::join(items, ",\n    "),
                                               rows_of(keyed, fmt::format("{}", fmt::join(unkeyed_items, ",\n        "))),
                                               own_joins, group_by);
    out.joins = true;  // the rows meet their distinct grain
    return out;
}

}  // namespace tessera
