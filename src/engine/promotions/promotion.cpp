#include <algorithm>
#include <deque>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/promotions/promotion_table.h"

namespace tessera {

namespace {

Additivity additivity_of(MeasureType type) {
    switch (type) {
        case MeasureType::Count:
        case MeasureType::Sum:
        case MeasureType::Min:
        case MeasureType::Max: return Additivity::Additive;
        case MeasureType::Average:
        case MeasureType::CountDistinct:
        case MeasureType::CountDistinctApprox:
        case MeasureType::Median: return Additivity::NonAdditive;
        case MeasureType::Custom:
        case MeasureType::Number: return Additivity::Derived;
    }
    return Additivity::Derived;
}

void record_entities(const std::vector<View>& views, PromotionTable& table) {
    for (const View& view : views) {
        for (const Entity& entity : view.entities) {
            if (entity.type != EntityType::Primary) continue;
            table.primary_view.try_emplace(entity.name, view.name);
            if (entity.parent) table.parent.try_emplace(entity.name, *entity.parent);
        }
    }
}

// Every entity has at most one parent, so the depth-first walk is a chain walk and
// needs no recursion. Starts go in name order so the reported cycle is stable.
TextResult<void> check_cycles(const std::unordered_map<std::string, std::string>& parent) {
    enum class Mark { InProgress, Finished };
    std::unordered_map<std::string_view, Mark> marks;
    std::vector<std::string_view> starts;
    starts.reserve(parent.size());
    for (const auto& [entity, _] : parent) starts.push_back(entity);
    std::ranges::sort(starts);

    for (std::string_view start : starts) {
        if (marks.contains(start)) continue;
        std::vector<std::string_view> chain;
        std::string_view current = start;
        while (true) {
            marks[current] = Mark::InProgress;
            chain.push_back(current);
            std::string_view next = parent.find(std::string(current))->second;
            auto mark = marks.find(next);
            if (mark != marks.end() && mark->second == Mark::InProgress) {
                auto from = std::ranges::find(chain, next);
                std::vector<std::string_view> cycle(from, chain.end());
                return text_error(
                    fmt::format("entity parent hierarchy has a cycle: {} \u2192 {}", fmt::join(cycle, " \u2192 "), next));
            }
            if (mark != marks.end() || !parent.contains(std::string(next))) break;
            current = next;
        }
        for (std::string_view entity : chain) marks[entity] = Mark::Finished;
    }
    return {};
}

void build_children(PromotionTable& table) {
    for (const auto& [child, parent] : table.parent) table.children[parent].push_back(child);
    for (auto& [_, children] : table.children) std::ranges::sort(children);
}

struct WalkEntry {
    std::string entity;
    std::string view;
    std::vector<std::string> path;
};

// Breadth first from the source view's foreign entities up the parent links; each
// target view is reached once, along the first path found.
void induce_from(const View& source, PromotionTable& table) {
    std::deque<WalkEntry> queue;
    for (const Entity& entity : source.entities) {
        if (entity.type != EntityType::Foreign) continue;
        auto primary = table.primary_view.find(entity.name);
        if (primary == table.primary_view.end() || primary->second == source.name) continue;
        queue.push_back({entity.name, primary->second, {entity.name}});
    }
    std::unordered_set<std::string> visited{source.name};
    while (!queue.empty()) {
        WalkEntry entry = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(entry.view).second) continue;
        for (const Measure& measure : source.measures) {
            if (measure.shift) continue;
            table.induced[{entry.view, measure.name}].push_back(
                {entry.view, source.name, measure.name, entry.path, additivity_of(measure.type)});
        }
        auto parent = table.parent.find(entry.entity);
        if (parent == table.parent.end()) continue;
        auto parent_view = table.primary_view.find(parent->second);
        if (parent_view == table.primary_view.end()) continue;
        std::vector<std::string> path = entry.path;
        path.push_back(parent->second);
        queue.push_back({parent->second, parent_view->second, std::move(path)});
    }
}

PromotionFinding make_finding(const std::pair<std::string, std::string>& key, const std::vector<InducedSource>& sources) {
    PromotionFinding finding{key.first, key.second, {}};
    for (const InducedSource& source : sources) finding.sources.emplace_back(source.source_view, source.path);
    return finding;
}

bool has_several_source_views(const std::vector<InducedSource>& sources) {
    return std::ranges::any_of(sources, [&](const InducedSource& s) { return s.source_view != sources.front().source_view; });
}

void sort_findings(std::vector<PromotionFinding>& findings) {
    std::ranges::sort(findings, [](const PromotionFinding& a, const PromotionFinding& b) {
        return std::tie(a.target_view, a.measure) < std::tie(b.target_view, b.measure);
    });
}

}  // namespace

TextResult<PromotionTable> promote_measures(const std::vector<View>& views) {
    PromotionTable table;
    record_entities(views, table);
    RETURN_IF_ERROR(check_cycles(table.parent));
    build_children(table);

    for (const View& view : views)
        if (!view.measures.empty()) induce_from(view, table);

    // A target view of a given name is the first view declaring it.
    std::unordered_map<std::string_view, const View*> by_name;
    for (const View& view : views) by_name.try_emplace(view.name, &view);

    for (auto it = table.induced.begin(); it != table.induced.end();) {
        auto target = by_name.find(it->first.first);
        if (target != by_name.end() && target->second->find_measure(it->first.second) != nullptr) {
            table.shadowed.push_back(make_finding(it->first, it->second));
            it = table.induced.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, sources] : table.induced)
        if (has_several_source_views(sources)) table.ambiguous.push_back(make_finding(key, sources));

    sort_findings(table.shadowed);
    sort_findings(table.ambiguous);
    return table;
}

}  // namespace tessera
