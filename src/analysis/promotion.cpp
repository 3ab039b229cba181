/*
 * Offers views' non-shift measures to the views reached from their foreign entities and those
 * entities' parents, and sorts out the clashes. promote_measures records primary entities and
 * parents, rejects parent cycles, then walks from each view that has measures, appending reaches
 * (steps linked backwards) and induced measures that point at them. The induced list is then
 * sorted by key and cut into groups, and groups that the target view declares itself are removed.
 * Lookups on the finished table rely on that sort order. The table points into the views it was
 * built from, so they must outlive it.
 */
#include <algorithm>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/promotion_table.h"

namespace tessera {

namespace {

// Partial results of the additive types can be combined further: counts of 2 and 3 make 5. Those
// of the non-additive types cannot: averaging 1.5 (from 1 and 2) with 6 gives 3.75, while the
// average of 1, 2 and 6 is 3.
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
            // try_emplace keeps the first entry, so the earliest view to declare a primary entity
            // owns it. The parent is also first come, but separately: a later view can supply it
            // when the first gave none.
            table.primary_view.try_emplace(entity.name, view.name);
            if (entity.parent) table.parent.try_emplace(entity.name, *entity.parent);
        }
    }
}

// Every entity has at most one parent, so the depth-first walk is a chain walk and
// needs no recursion. Starts go in name order so the reported cycle is stable.
TextResult<void> check_cycles(const std::unordered_map<std::string_view, std::string_view>& parent) {
    enum class Mark { InProgress, Finished };
    std::unordered_map<std::string_view, Mark> marks;
    std::vector<std::string_view> starts;
    starts.reserve(parent.size());
    for (const auto& [entity, _] : parent) starts.push_back(entity);
    std::ranges::sort(starts);

    for (std::string_view start : starts) {
        // Finished by an earlier chain, so no cycle lies above it.
        if (marks.contains(start)) continue;
        std::vector<std::string_view> chain;
        std::string_view current = start;
        while (true) {
            marks[current] = Mark::InProgress;
            chain.push_back(current);
            // The lookup cannot miss: starts are keys of `parent`, and the loop moves on only to
            // names it contains.
            std::string_view next = parent.find(current)->second;
            auto mark = marks.find(next);
            if (mark != marks.end() && mark->second == Mark::InProgress) {
                // Drops the lead-in to the cycle. If a has parent b, b has c and c has b, the
                // chain a, b, c meets b again and only b, c, b is reported.
                auto from = std::ranges::find(chain, next);
                std::vector<std::string_view> cycle(from, chain.end());
                return text_error(
                    fmt::format("entity parent hierarchy has a cycle: {} \u2192 {}", fmt::join(cycle, " \u2192 "), next));
            }
            if (mark != marks.end() || !parent.contains(next)) break;
            current = next;
        }
        // Marked once the chain is done, so InProgress can only mean an entity of the current
        // chain.
        for (std::string_view entity : chain) marks[entity] = Mark::Finished;
    }
    return {};
}

// The multiplier gives the two names different roles, so swapping them normally changes the hash.
// A collision does not merge keys, because key_less and same_key go on to compare the names.
std::uint64_t key_hash(std::string_view target, std::string_view measure) {
    std::hash<std::string_view> hash;
    return hash(target) * 0x9E3779B97F4A7C15ULL ^ hash(measure);
}

// A view the walk reaches through `entity`, from the reach recorded before it (none for the
// source view's own foreign entities).
struct WalkEntry {
    std::string_view entity;
    std::string_view view;
    std::uint32_t previous = PromotionTable::Reach::kNone;
};

// The walk's queue and visited views, kept from one source view to the next.
struct Walk {
    std::vector<WalkEntry> queue;
    std::unordered_set<std::string_view> visited;
};

// Breadth first from the source view's foreign entities up the parent links; each
// target view is reached once, along the first path found.
void induce_from(const View& source, PromotionTable& table, Walk& walk) {
    std::vector<WalkEntry>& queue = walk.queue;
    queue.clear();
    for (const Entity& entity : source.entities) {
        if (entity.type != EntityType::Foreign) continue;
        auto primary = table.primary_view.find(entity.name);
        if (primary == table.primary_view.end() || primary->second == source.name) continue;
        queue.push_back({entity.name, primary->second});
    }
    if (queue.empty()) return;
    // The source counts as visited, so a path leading back to it stops and the view induces
    // nothing on itself.
    walk.visited.clear();
    walk.visited.insert(source.name);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        // A copy, because the push_back below may reallocate the queue and leave a reference
        // dangling.
        const WalkEntry entry = queue[head];
        // Skipping a view already reached also skips the parent links beyond this entry.
        if (!walk.visited.insert(entry.view).second) continue;
        // The index this reach gets when it is pushed at the end of the pass. The measures and the
        // parent's entry use it before then, so nothing else may be added to `reaches` in between.
        auto reach = static_cast<std::uint32_t>(table.reaches.size());
        for (const Measure& measure : source.measures)
            if (!measure.shift)
                table.induced.push_back(
                    {key_hash(entry.view, measure.name), entry.view, measure.name, reach, additivity_of(measure.type)});
        auto parent = table.parent.find(entry.entity);
        // The climb ends when the entity has no parent or no view declares that parent primary.
        auto parent_view = parent == table.parent.end() ? table.primary_view.end() : table.primary_view.find(parent->second);
        if (parent_view != table.primary_view.end()) queue.push_back({parent->second, parent_view->second, reach});
        table.reaches.push_back({&source, entry.view, entry.entity, entry.previous});
    }
}

// The entity names walked from the source view to a reach.
std::vector<std::string> path_texts(const PromotionTable& table, std::uint32_t reach) {
    std::vector<std::string> path;
    // Steps are collected backwards, then reversed. If reach 0 is `city` and reach 1 is `region`
    // with previous 0, reach 1 collects region, city and returns city, region.
    for (std::uint32_t at = reach; at != PromotionTable::Reach::kNone; at = table.reaches[at].previous)
        path.emplace_back(table.reaches[at].entity);
    std::ranges::reverse(path);
    return path;
}

// The group must not be empty and must share one key, as the names are taken from its first entry.
PromotionFinding make_finding(const PromotionTable& table, std::span<const PromotionTable::Induced> group) {
    PromotionFinding finding{std::string(group.front().target), std::string(group.front().measure), {}};
    for (const PromotionTable::Induced& induced : group) {
        const PromotionTable::Reach& reach = table.reaches[induced.reach];
        finding.sources.emplace_back(reach.source->name, path_texts(table, induced.reach));
    }
    return finding;
}

bool same_key(const PromotionTable::Induced& a, const PromotionTable::Induced& b) {
    return a.hash == b.hash && a.target == b.target && a.measure == b.measure;
}

// Orders by the same fields that same_key compares, which makes equal keys adjacent after sorting.
bool key_less(const PromotionTable::Induced& a, const PromotionTable::Induced& b) {
    return std::tie(a.hash, a.target, a.measure) < std::tie(b.hash, b.target, b.measure);
}

bool finding_less(const PromotionFinding& a, const PromotionFinding& b) {
    return std::tie(a.target_view, a.measure) < std::tie(b.target_view, b.measure);
}

}  // namespace

std::vector<InducedSource> PromotionTable::sources(std::string_view view, std::string_view measure) const {
    // key_less ignores the last two values, so they are mere fillers. The search needs `induced`
    // in key_less order; an unknown key gives an empty range and an empty result.
    Induced key{key_hash(view, measure), view, measure, 0, Additivity::Additive};
    auto [first, last] = std::equal_range(induced.begin(), induced.end(), key, key_less);
    std::vector<InducedSource> out;
    for (auto it = first; it != last; ++it) {
        const Reach& reach = reaches[it->reach];
        out.push_back({std::string(view), reach.source->name, std::string(measure), path_texts(*this, it->reach),
                       it->additivity});
    }
    return out;
}

std::size_t PromotionTable::induced_count() const {
    std::size_t count = 0;
    // Counts the first entry of each run of equal keys, so a measure induced from three sources
    // counts once.
    for (std::size_t i = 0; i < induced.size(); ++i)
        if (i == 0 || !same_key(induced[i - 1], induced[i])) ++count;
    return count;
}

TextResult<PromotionTable> promote_measures(const std::vector<View>& views) {
    PromotionTable table;
    record_entities(views, table);
    RETURN_IF_ERROR(check_cycles(table.parent));

    Walk walk;
    for (const View& view : views)
        if (!view.measures.empty()) induce_from(view, table, walk);
    // Stable, so entries of one group keep the order of `views`, and findings and sources() list
    // them that way.
    std::ranges::stable_sort(table.induced, key_less);

    // The measures every view declares, in the order of the induced list: a group is shadowed
    // when its target view (the first view of that name) declares the measure itself.
    std::vector<const View*> by_name;
    for (const View& view : views) by_name.push_back(&view);
    std::ranges::stable_sort(by_name, {}, &View::name);
    std::vector<PromotionTable::Induced> declared;
    for (std::size_t i = 0; i < by_name.size(); ++i) {
        // The stable sort puts the first view of a repeated name at the front of its run; measures
        // of the later ones do not shadow anything.
        if (i > 0 && by_name[i]->name == by_name[i - 1]->name) continue;
        for (const Measure& measure : by_name[i]->measures)
            declared.push_back({key_hash(by_name[i]->name, measure.name), by_name[i]->name, measure.name, 0,
                                Additivity::Additive});
    }
    std::ranges::sort(declared, key_less);

    // Each group of one (view, measure) is shadowed by a measure the view declares, else
    // ambiguous when it comes from several source views; shadowed groups are dropped.
    std::vector<PromotionTable::Induced> kept;
    kept.reserve(table.induced.size());
    // `end` starts at `begin`, whose entry matches itself, so each pass advances by at least one
    // entry.
    for (std::size_t begin = 0, end = 0; begin < table.induced.size(); begin = end) {
        while (end < table.induced.size() && same_key(table.induced[begin], table.induced[end])) ++end;
        std::span<const PromotionTable::Induced> group(table.induced.data() + begin, end - begin);
        // Reach and additivity play no part in key_less, so an induced entry can match a declared
        // one. Shift measures are in `declared` too and shadow like the others.
        if (std::ranges::binary_search(declared, group.front(), key_less)) {
            table.shadowed.push_back(make_finding(table, group));
            continue;
        }
        const View* first_source = table.reaches[group.front().reach].source;
        // Names are compared, so several entries from one source name are not ambiguous. An
        // ambiguous group is reported but still kept in the table.
        if (std::ranges::any_of(group, [&](const PromotionTable::Induced& i) { return table.reaches[i.reach].source->name != first_source->name; }))
            table.ambiguous.push_back(make_finding(table, group));
        kept.insert(kept.end(), group.begin(), group.end());
    }
    // Groups were copied in their existing order, so the list is still sorted for sources() and
    // induced_count().
    table.induced = std::move(kept);
    // Groups were visited in hash order; sorting by name makes the order of the findings
    // independent of the hash.
    std::ranges::sort(table.shadowed, finding_less);
    std::ranges::sort(table.ambiguous, finding_less);
    return table;
}

}  // namespace tessera
