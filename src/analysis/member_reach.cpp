/*
 * Gathers (view, member) pairs from a bound query and follows the template references in their
 * expressions. query_members fills a MemberSet; needed_views starts from such a set and works
 * through a stack of pairs, adding the views that references reach, until no unseen pair is left.
 * references_shift_measure is a separate recursive search over measures, which stops at the first
 * shift measure. Both searches remember what they have visited, so references that form a loop
 * still come to an end.
 */
#include "analysis/member_reach.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <unordered_set>
#include <utility>

#include "analysis/template_refs.h"

namespace tessera {

void MemberSet::add(MemberRef member) {
    // Repeated views are kept here; needed_views sorts them and drops the duplicates.
    views_.push_back(member.view);
    members_.push_back(member);
}

void MemberSet::add_measures(const std::vector<BoundMeasure>& measures) {
    for (const BoundMeasure& m : measures) add({m.view, m.measure->name});
}

void MemberSet::add_grouping(const BoundQuery& query) {
    for (const BoundDimension& d : query.dimensions) add({d.view, d.dimension->name});
    for (const BoundSegment& s : query.segments) add({s.view, s.segment->name});
    for (const BoundTimeDimension& td : query.time_dimensions) add({td.view, td.dimension->name});
}

void MemberSet::add_filter(const BoundFilter& filter) {
    // A filter without a member adds nothing itself and counts only through its children.
    if (filter.member) {
        if (filter.member->has_value())
            add({(*filter.member)->view, (*filter.member)->member});
        else
            views_.push_back(filter.view);
    }
    for (const BoundFilter& child : filter.children) add_filter(child);
}

MemberSet query_members(const BoundQuery& query) {
    MemberSet members;
    members.add_measures(query.measures);
    members.add_grouping(query);
    for (const BoundFilter& filter : query.filters) members.add_filter(filter);
    return members;
}

namespace {

struct ReferenceHash {
    // The standard library has no hash for pairs. Multiplying one side makes the order matter, so
    // (a, b) and (b, a) normally hash differently.
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& r) const {
        return std::hash<std::string_view>{}(r.first) * 31 + std::hash<std::string_view>{}(r.second);
    }
};

}  // namespace

std::vector<std::string> needed_views(const SemanticLayer& layer, const MemberSet& members) {
    std::vector<std::string_view> start = members.views();
    std::sort(start.begin(), start.end());
    start.erase(std::unique(start.begin(), start.end()), start.end());

    // The walk's sets and stack live in one buffer on the stack (and on the heap past it). Their
    // names view the query, the layer, or copies of member names kept in the same buffer.
    std::array<std::byte, 4096> buffer;
    // Releases its memory only when destroyed, so kept copies last until the function returns. It
    // must be declared before the containers that allocate from it, which are then destroyed
    // first.
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    auto keep = [&](std::string_view text) {
        char* copy = static_cast<char*>(arena.allocate(text.size(), 1));
        std::copy(text.begin(), text.end(), copy);
        return std::string_view(copy, text.size());
    };
    // Owning strings, because the result outlives the arena.
    std::vector<std::string> needed(start.begin(), start.end());
    std::pmr::unordered_set<std::string_view> in_set(start.begin(), start.end(), 0, &arena);

    using Reference = std::pair<std::string_view, std::string_view>;
    std::pmr::vector<Reference> stack(&arena);
    for (const MemberRef& m : members.members()) stack.emplace_back(m.view, m.member);

    std::pmr::unordered_set<Reference, ReferenceHash> popped(0, ReferenceHash{}, std::equal_to<Reference>{}, &arena);
    while (!stack.empty()) {
        const auto [view, member] = stack.back();
        stack.pop_back();
        // Ends loops: if a.x refers to b.y and b.y back to a.x, the second a.x is dropped here.
        if (!popped.insert({view, member}).second) continue;

        for (std::string_view expression : member_expressions(layer, view, member)) {
            for (const TemplateRef& ref : member_refs_in(layer, view, expression)) {
                if (ref.view == "variables") continue;
                if (const View* found = layer.find_view(ref.view)) {
                    if (in_set.insert(found->name).second) needed.push_back(found->name);
                    // Pushed even when the view was already needed, since this member may lead to
                    // further views. The view name belongs to the layer, but `ref` goes away with
                    // its list before the entry is popped, hence the copy.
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
                // If `orders` and `accounts` both declare the entity primary and neither is needed
                // yet, `accounts` is added. No member is pushed, so the walk does not go on from
                // the owner.
                if (!already_joined && owner != nullptr) {
                    in_set.insert(*owner);
                    needed.push_back(*owner);
                }
            }
        }
    }
    return needed;
}

namespace {

bool references_shift(const SemanticLayer& layer, std::string_view view, std::string_view member,
                      std::unordered_set<const Measure*>& visited) {
    const Measure* measure = layer.find_measure(view, member);
    // A measure seen before gives false: it is either still being searched further up or was
    // searched without a hit, since a hit ends the whole search. A name that is not a measure also
    // ends here.
    if (measure == nullptr || !visited.insert(measure).second) return false;
    if (measure->shift) return true;
    if (!measure->expr) return false;
    for (const TemplateRef& ref : measure_refs(layer, *measure->expr))
        if (references_shift(layer, ref.view, ref.member, visited)) return true;
    return false;
}

}  // namespace

bool references_shift_measure(const SemanticLayer& layer, std::string_view view, std::string_view member) {
    std::unordered_set<const Measure*> visited;
    return references_shift(layer, view, member, visited);
}

}  // namespace tessera
