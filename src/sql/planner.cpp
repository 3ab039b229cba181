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

namespace {

bool references_shift(const GeneratorContext& ctx, std::string_view view, std::string_view member,
                      std::unordered_set<const Measure*>& visited) {
    const Measure* measure = ctx.layer.find_measure(view, member);
    if (measure == nullptr || !visited.insert(measure).second) return false;
    if (measure->shift) return true;
    if (!measure->expr) return false;
    for (const TemplateRef& ref : measure_refs(ctx.layer, *measure->expr))
        if (references_shift(ctx, ref.view, ref.member, visited)) return true;
    return false;
}

}  // namespace

bool references_shift_measure(const GeneratorContext& ctx, std::string_view view, std::string_view member) {
    std::unordered_set<const Measure*> visited;
    return references_shift(ctx, view, member, visited);
}

namespace {

// What keeps the query's views apart: the views that no path of entities reaches from the base,
// and the entities among the query's views that no view declares as its primary key (a join needs
// one view with `type: primary` for the entity and another with `type: foreign`).
std::string unjoined_detail(const GeneratorContext& ctx, const std::string& base, const std::vector<std::string>& views) {
    std::vector<std::string_view> apart;
    for (const std::string& view : views)
        if (view != base && !find_join_tree_edges(ctx.layer.join_graph, base, {view}, {})) apart.push_back(view);
    if (apart.empty()) return "";
    std::unordered_set<std::string_view> primary;
    for (const View& view : ctx.layer.views)
        for (const Entity& entity : view.entities)
            if (entity.type == EntityType::Primary) primary.insert(entity.name);
    std::vector<std::string> unmatched;
    auto note_entities = [&](std::string_view name) {
        const View* view = ctx.layer.find_view(name);
        if (view == nullptr) return;
        for (const Entity& entity : view->entities)
            if (!primary.contains(entity.name))
                unmatched.push_back(fmt::format("'{}' (in '{}')", entity.name, view->name));
    };
    note_entities(base);
    for (std::string_view view : apart) note_entities(view);
    std::string detail = fmt::format(": no path of entities joins '{}' to '{}'", base, fmt::join(apart, "', '"));
    if (!unmatched.empty())
        detail += fmt::format("; no view declares the entity {} as `type: primary`", fmt::join(unmatched, ", "));
    return detail;
}

}  // namespace

Result<std::string> choose_base_view(const GeneratorContext& ctx, const QueryRequest& request,
                                     const std::vector<std::string>& views) {
    if (views.size() == 1) return views.front();
    std::unordered_map<std::string_view, std::size_t> measure_count, member_count;
    for (const std::string& m : request.measures) {
        std::string_view v = view_part(m);
        ++measure_count[v];
        ++member_count[v];
    }
    for (const std::string& d : request.dimensions) ++member_count[view_part(d)];
    for (const TimeDimensionQuery& td : request.time_dimensions) ++member_count[view_part(td.dimension)];

    const std::string* best = nullptr;
    std::size_t best_edges = 0;
    for (const std::string& v : views) {
        std::vector<std::string> targets;
        for (const std::string& other : views)
            if (other != v) targets.push_back(other);
        auto tree = find_join_tree_edges(ctx.layer.join_graph, v, targets, {});
        if (!tree) continue;
        std::size_t edges = tree->size();
        bool better = best == nullptr || edges < best_edges;
        if (!better && edges == best_edges) {
            if (measure_count[v] != measure_count[*best])
                better = measure_count[v] > measure_count[*best];
            else
                better = member_count[v] > member_count[*best];  // earlier in sorted order on a full tie
        }
        if (better) {
            best = &v;
            best_edges = edges;
        }
    }
    if (best != nullptr) return *best;

    const std::string* fallback = &views.front();
    for (const std::string& v : views)
        if (member_count[v] > member_count[*fallback]) fallback = &v;
    return query_error(fmt::format("No valid join tree found; using '{}' as base view{}", *fallback,
                                   unjoined_detail(ctx, *fallback, views)));
}

namespace {

struct ReferenceHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& r) const {
        return std::hash<std::string_view>{}(r.first) * 31 + std::hash<std::string_view>{}(r.second);
    }
};

}  // namespace

std::vector<std::string> collect_needed_views(const GeneratorContext& ctx, const QueryRequest& request,
                                              const std::vector<std::string>& sorted_views) {
    const SemanticLayer& layer = ctx.layer;
    // The walk's sets and stack live in one buffer on the stack (and on the heap past it). Their
    // names view the request, the layer, or copies of member names kept in the same buffer.
    std::array<std::byte, 4096> buffer;
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    auto keep = [&](std::string_view text) {
        char* copy = static_cast<char*>(arena.allocate(text.size(), 1));
        std::copy(text.begin(), text.end(), copy);
        return std::string_view(copy, text.size());
    };
    std::vector<std::string> needed = sorted_views;
    std::pmr::unordered_set<std::string_view> in_set(sorted_views.begin(), sorted_views.end(), 0, &arena);

    using Reference = std::pair<std::string_view, std::string_view>;
    std::pmr::vector<Reference> stack(&arena);
    auto push_reference = [&](std::string_view reference) {
        auto dot = reference.find('.');
        if (dot == std::string_view::npos) return;
        stack.emplace_back(reference.substr(0, dot), reference.substr(dot + 1));
    };
    for (const std::string& m : request.measures) push_reference(m);
    for (const std::string& d : request.dimensions) push_reference(d);
    for (const std::string& s : request.segments) push_reference(s);
    for (const TimeDimensionQuery& td : request.time_dimensions) push_reference(td.dimension);
    std::vector<std::string_view> filter_members;
    for (const QueryFilter& f : request.filters) collect_filter_members(f, filter_members);
    for (std::string_view member : filter_members) push_reference(member);

    std::pmr::unordered_set<Reference, ReferenceHash> popped(0, ReferenceHash{}, std::equal_to<Reference>{}, &arena);
    while (!stack.empty()) {
        const auto [view, member] = stack.back();
        stack.pop_back();
        if (!popped.insert({view, member}).second) continue;

        for (std::string_view expression : member_expressions(layer, view, member)) {
            for (const TemplateRef& ref : member_refs_in(layer, view, expression)) {
                if (ref.view == "variables") continue;
                if (const View* found = layer.find_view(ref.view)) {
                    if (in_set.insert(found->name).second) needed.push_back(found->name);
                    stack.emplace_back(found->name, keep(ref.member));
                    continue;
                }
                // Otherwise the first name is an entity: bring in the view that owns it.
                const std::string* owner = nullptr;
                bool already_joined = false;
                for (const View& v : layer.views) {
                    for (const Entity& e : v.entities) {
                        if (e.type != EntityType::Primary || e.name != ref.view) continue;
                        if (in_set.count(v.name)) already_joined = true;
                        if (owner == nullptr || v.name < *owner) owner = &v.name;
                    }
                }
                if (!already_joined && owner != nullptr) {
                    in_set.insert(*owner);
                    needed.push_back(*owner);
                }
            }
        }
    }
    return needed;
}

std::string view_source(Dialect dialect, const View& view) {
    if (view.table) {
        const std::string& table = *view.table;
        if (table.find_first_of("\"`") != std::string::npos) return table;
        std::string out;
        std::size_t start = 0;
        while (true) {
            std::size_t dot = table.find('.', start);
            std::string_view part = std::string_view(table).substr(start, dot == std::string::npos ? dot : dot - start);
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
    return fmt::format("(\n  {}\n)", view.sql.value_or(""));
}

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
        plan.alias_map[std::string(edge.to)] = edge.to;
    }
    return tree;
}

Result<void> add_join_clauses(const GeneratorContext& ctx, QueryPlan& plan, const std::vector<JoinEdge>& tree) {
    for (const JoinEdge& edge : tree) {
        auto from_alias = plan.alias_map.find(std::string(edge.from));
        std::string_view from_name = from_alias == plan.alias_map.end() ? edge.from : from_alias->second;
        TRY(JoinClause clause, join_clause(ctx, edge, from_name));
        plan.joins.push_back(std::move(clause));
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
    RETURN_IF_ERROR(check_join_edge(ctx, edge));
    const View& to_view = *ctx.layer.find_view(edge.to);
    const View& from_view = *ctx.layer.find_view(edge.from);
    std::string on;
    for (const auto& [from_key, to_key] : edge.keys) {
        if (!on.empty()) on += " AND ";
        on += join_key_sql(ctx, from_view, from_alias, from_key);
        on += " = ";
        on += join_key_sql(ctx, to_view, edge.to, to_key);
    }
    return JoinClause{"LEFT", view_source(ctx.dialect, to_view), std::string(edge.to), std::move(on),
                      edge.relationship};
}

const ColumnInfo* find_order_column(const std::vector<ColumnInfo>& columns, std::string_view id) {
    for (const ColumnInfo& c : columns)
        if (c.member == id) return &c;
    for (const ColumnInfo& c : columns) {
        if (c.kind != ColumnKind::TimeDimension) continue;
        auto dot = c.member.rfind('.');
        if (dot != std::string::npos && std::string_view(c.member).substr(0, dot) == id) return &c;
    }
    return nullptr;
}

}  // namespace tessera
