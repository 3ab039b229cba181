/*
 * Builds the FROM and JOIN side of a query plan: view sources, key expressions and LEFT JOIN
 * clauses. The work runs in two steps over one shared plan. First the join tree is found and
 * checked and its aliases are recorded; then the clauses are written along the tree in its order.
 * Both steps stop at the first failing edge and return its error.
 */
#include "sql/planner.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/multiplied_views.h"
#include "analysis/template_refs.h"
#include "base/unicode.h"

namespace tessera {

// Replaces each dot, so "orders.total" becomes "orders__total", a single identifier.
std::string column_alias(std::string_view member) {
    std::string out;
    out.reserve(member.size() + 8);
    for (char c : member) {
        if (c == '.')
            out += "__";
        else
            out += c;
    }
    return out;
}

std::string view_source(Dialect dialect, const View& view) {
    if (view.table) {
        const std::string& table = *view.table;
        // A name that already holds quotes is used as written: a dot may lie inside a quoted part,
        // and quoting again would change the name.
        if (table.find_first_of("\"`") != std::string::npos) return table;
        std::string out;
        std::size_t start = 0;
        while (true) {
            std::size_t dot = table.find('.', start);
            std::string_view part = std::string_view(table).substr(start, dot == std::string::npos ? dot : dot - start);
            // A part stays bare if it is not empty, does not start with an ASCII digit and holds
            // just letters, digits and underscores. In raw.2024-sales the first part stays bare
            // and the second is quoted.
            bool simple = !part.empty() && !(part[0] >= '0' && part[0] <= '9');
            for (std::size_t i = 0; simple && i < part.size();) {
                std::size_t len = 0;
                char32_t c = decode_utf8(part, i, len);
                simple = c == U'_' || is_alphanumeric(c);
                i += len;
            }
            out += simple ? std::string(part) : quote_identifier(dialect, part);
            if (dot == std::string::npos) break;
            out += '.';
            start = dot + 1;
        }
        return out;
    }
    // The line break before the closing parenthesis keeps a trailing `--` comment in the view's
    // SQL from swallowing it.
    return fmt::format("(\n  {}\n)", view.sql.value_or(""));
}

// A key that names a dimension stands for that dimension's expression; any other key is rendered
// as SQL text itself.
std::string join_key_sql(const GeneratorContext& ctx, const View& view, std::string_view alias, std::string_view key) {
    static const EntityMap no_entities;
    if (const Dimension* d = view.find_dimension(key)) return render_member_sql(ctx, alias, d->expr, no_entities);
    return render_member_sql(ctx, alias, key, no_entities);
}

Result<std::vector<JoinEdge>> plan_join_tree(const GeneratorContext& ctx, QueryPlan& plan,
                                             const std::vector<std::string>& other_views,
                                             const std::vector<std::string>& through) {
    TRY(std::vector<JoinEdge> tree, find_join_tree(ctx.layer.join_graph, plan.base_view, other_views, through));
    plan.multiplied_views = multiplied_views(plan.base_view, tree);
    for (const JoinEdge& edge : tree) {
        RETURN_IF_ERROR(check_join_edge(ctx, edge));
        // The alias is the view's own name and must match the one `join_clause` gives the joined
        // source.
        plan.alias_map[std::string(edge.to)] = edge.to;
    }
    return tree;
}

Result<void> add_join_clauses(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<JoinEdge>& tree) {
    for (const JoinEdge& edge : tree) {
        auto from_alias = plan.alias_map.find(std::string(edge.from));
        // A from view without an entry in the alias map stands under its own name.
        std::string_view from_name = from_alias == plan.alias_map.end() ? edge.from : from_alias->second;
        TRY(JoinClause clause, join_clause(ctx, edge, from_name));
        plan.joins.push_back(std::move(clause));
        // Pushed together with the clause, so both lists grow in step. When a later edge fails,
        // the entries already written stay in the plan.
        plan.join_edges.push_back(edge);
    }
    return {};
}

Result<void> build_joins(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<std::string>& other_views,
                         const std::vector<std::string>& through) {
    TRY(std::vector<JoinEdge> tree, plan_join_tree(ctx, plan, other_views, through));
    return add_join_clauses(ctx, plan, tree);
}

Result<void> check_join_edge(const GeneratorContext& ctx, const JoinEdge& edge) {
    if (ctx.layer.find_view(edge.to) == nullptr) return join_error(fmt::format("View '{}' not found", edge.to));
    if (ctx.layer.find_view(edge.from) == nullptr) return join_error(fmt::format("View '{}' not found", edge.from));
    if (edge.keys.empty())
        return join_error(fmt::format("Cannot join '{}' to '{}' through entity '{}': it declares no keys", edge.from,
                                      edge.to, edge.entity));
    return {};
}

Result<JoinClause> join_clause(const GeneratorContext& ctx, const JoinEdge& edge, std::string_view from_alias) {
    // Repeated here because this function can be called without a planned tree; it makes the two
    // dereferences below valid and rules out an empty ON condition.
    RETURN_IF_ERROR(check_join_edge(ctx, edge));
    const View& to_view = *ctx.layer.find_view(edge.to);
    const View& from_view = *ctx.layer.find_view(edge.from);
    std::string on;
    // A composite key gives one equality per pair, as in a.x = b.x AND a.y = b.y.
    for (const auto& [from_key, to_key] : edge.keys) {
        if (!on.empty()) on += " AND ";
        on += join_key_sql(ctx, from_view, from_alias, from_key);
        on += " = ";
        on += join_key_sql(ctx, to_view, edge.to, to_key);
    }
    return JoinClause{"LEFT", view_source(ctx.dialect, to_view), std::string(edge.to), std::move(on),
                      edge.relationship};
}

std::unexpected<EngineError> order_not_projected(const BoundOrder& order) {
    // Reads through `term`, which must be set even where `column` is empty.
    return query_error(fmt::format("order field '{}' is not projected by this query", order.term->id));
}

}  // namespace tessera
