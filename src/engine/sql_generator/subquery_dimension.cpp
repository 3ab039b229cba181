#include "engine/sql_generator/subquery_dimension.h"

#include <fmt/format.h>

#include "engine/member_sql/member_path.h"
#include "engine/sql_generator/measure_sql.h"
#include "engine/sql_generator/planner.h"
#include "util/unicode.h"

namespace tessera {

Result<std::string> subquery_dimension_sql(GeneratorContext& ctx, const Dimension& dimension,
                                           std::string_view dimension_alias) {
    std::string_view expr = dimension.expr;
    std::string_view reference = expr;
    if (expr.size() >= 4 && expr.starts_with("{{") && expr.ends_with("}}"))
        reference = trim(expr.substr(2, expr.size() - 4));
    TRY(MemberPath path, parse_member_path(reference));

    const Measure* measure = ctx.layer.find_measure(path.view, path.member);
    if (measure == nullptr)
        return query_error(
            fmt::format("Subquery dimension references measure '{}' which was not found", reference));
    const View* measure_view = ctx.layer.find_view(path.view);
    if (measure_view == nullptr)
        return query_error(fmt::format("View '{}' not found for subquery dimension", path.view));
    const View* outer_view = ctx.layer.find_view(dimension_alias);

    static const EntityMap no_entities;
    TRY(std::string aggregate, measure_sql(ctx, path.view, *measure, no_entities));

    // One direct edge between the two views; the measure view's side is written first.
    std::vector<std::string> conditions;
    const JoinEdge* used = nullptr;
    for (const JoinEdge* edge : edges_from(ctx.layer.join_graph, dimension_alias)) {
        if (edge->to != path.view) continue;
        for (const auto& [from_key, to_key] : edge->keys) {
            std::string outer = outer_view ? join_key_sql(ctx, *outer_view, dimension_alias, from_key)
                                           : render_member_sql(ctx, dimension_alias, from_key, no_entities);
            conditions.push_back(join_key_sql(ctx, *measure_view, path.view, to_key) + " = " + outer);
        }
        used = edge;
        break;
    }
    if (used == nullptr) {
        for (const JoinEdge* edge : edges_from(ctx.layer.join_graph, path.view)) {
            if (edge->to != dimension_alias) continue;
            for (const auto& [from_key, to_key] : edge->keys) {
                std::string outer = outer_view ? join_key_sql(ctx, *outer_view, dimension_alias, to_key)
                                               : render_member_sql(ctx, dimension_alias, to_key, no_entities);
                conditions.push_back(join_key_sql(ctx, *measure_view, path.view, from_key) + " = " + outer);
            }
            used = edge;
            break;
        }
    }
    if (used == nullptr)
        return join_error(fmt::format("No join path found between '{}' and '{}' for subquery dimension",
                                      dimension_alias, path.view));
    if (conditions.empty())
        return join_error(fmt::format("Cannot join '{}' to '{}' through entity '{}': it declares no keys", used->from,
                                      used->to, used->entity));
    std::string where;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0) where += " AND ";
        where += conditions[i];
    }
    return fmt::format("(SELECT {} FROM {} AS {} WHERE {})", aggregate, view_source(ctx.dialect, *measure_view),
                       quote_identifier(ctx.dialect, path.view), where);
}

}  // namespace tessera
