/*
 * Completes a role view from its base view in three steps: the role's overrides are checked,
 * absent single fields are filled in, and the lists of dimensions, measures, segments and
 * pre-aggregations are merged by name. Base entries that the role does not override pass through
 * SelfReferences, which copies an entry and turns its references to the base into references to
 * the role. All merged lists are built before one is stored, because SelfReferences holds views of
 * names that live in both views.
 */
#include "model/readers/role_inheritance.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/records/patterns.h"

namespace tessera {

namespace {

// The index holds views and pointers into `members`, so the vector must stay unchanged while the
// index is used. Of two members with one name the first is kept, and overrides are compared with
// that one.
template <class Member>
std::unordered_map<std::string_view, const Member*> index_by_name(const std::vector<Member>& members) {
    std::unordered_map<std::string_view, const Member*> index;
    index.reserve(members.size());
    for (const Member& member : members) index.try_emplace(member.name, &member);
    return index;
}

// An override keeps the member's kind, and a dimension keeps its type.
std::vector<std::string> check_overrides(const View& role, const View& base, std::string_view label) {
    std::vector<std::string> errors;
    const auto base_dimensions = index_by_name(base.dimensions);
    const auto base_measures = index_by_name(base.measures);
    for (const Dimension& dimension : role.dimensions) {
        if (auto it = base_dimensions.find(dimension.name); it != base_dimensions.end()) {
            if (it->second->type != dimension.type)
                errors.push_back(
                    fmt::format("[{}] dimension '{}' in {} has type {} but overrides dimension '{}' of "
                                "base view '{}', of type {}; an override must keep the dimension's type",
                                role.name, dimension.name, label, dimension_type_name(dimension.type), dimension.name,
                                base.name, dimension_type_name(it->second->type)));
        } else if (base_measures.contains(dimension.name)) {
            // Reached only when the base has no dimension of this name, so a name that the base
            // uses for both kinds passes as a dimension override.
            errors.push_back(
                fmt::format("[{}] dimension '{}' in {} overrides measure '{}' of base view '{}'; an "
                            "override must keep the member's kind",
                            role.name, dimension.name, label, dimension.name, base.name));
        }
    }
    for (const Measure& measure : role.measures) {
        // A base measure of the same name settles the kind, even if a base dimension shares the
        // name. Measure types are not compared.
        if (!base_measures.contains(measure.name) && base_dimensions.contains(measure.name))
            errors.push_back(
                fmt::format("[{}] measure '{}' in {} overrides dimension '{}' of base view '{}'; an "
                            "override must keep the member's kind",
                            role.name, measure.name, label, measure.name, base.name));
    }
    return errors;
}

// Rewrites the `{{ x.y }}` references of inherited templates that mean the base view itself.
class SelfReferences {
public:
    // Names of both views go into `members_`, so a reference through the base's name to a member
    // that only the role declares is redirected too.
    SelfReferences(const View& role, const View& base) : role_(role.name), base_(base.name) {
        for (const Entity& entity : base.entities)
            if (entity.type == EntityType::Primary) base_entities_.insert(entity.name);
        for (const Entity& entity : role.entities)
            if (entity.type == EntityType::Primary) {
                // The first primary entity in the role's order is used; without one `role_entity_`
                // stays empty and rewrite falls back to the role's name.
                role_entity_ = entity.name;
                break;
            }
        for (const View* view : {&role, &base}) {
            for (const Dimension& dimension : view->dimensions) members_.insert(dimension.name);
            for (const Measure& measure : view->measures) members_.insert(measure.name);
        }
    }

    // `{{ base.member }}` names the role's member (its override when it has one); a column reached
    // through a primary entity of the base is reached through the role's first primary entity.
    std::string rewrite(const std::string& text) const {
        if (text.find("{{") == std::string::npos) return text;
        std::string out;
        std::size_t copied = 0;
        for (const RegexMatch& match : qualified_member_pattern().find_all(text)) {
            std::string_view prefix = match.group(text, 1);
            std::string_view name = match.group(text, 2);
            std::optional<std::string_view> target;
            // The base's name may also be the name of its primary entity; then a known member goes
            // to the role's name and any other name is taken as a column. With base and entity
            // `orders`, role `returns` and its primary entity `ret`, `{{ orders.count }}` becomes
            // `{{returns.count}}` if `count` is a member, and `{{ orders.raw }}` becomes
            // `{{ret.raw}}`.
            if (prefix == base_ && (members_.contains(name) || !base_entities_.contains(prefix)))
                target = role_;
            else if (base_entities_.contains(prefix))
                target = role_entity_.empty() ? role_ : role_entity_;
            // A reference with another prefix stays as written: `copied` does not move, so the
            // next append carries it along with the text around it.
            if (!target) continue;
            out.append(text, copied, match.start - copied);
            out += fmt::format("{{{{{}.{}}}}}", *target, name);
            copied = match.end;
        }
        // A replaced match ends past position 0, so 0 here means that nothing was replaced.
        if (copied == 0) return text;
        out.append(text, copied);
        return out;
    }

    // "base.member" in a pre-aggregation's lists.
    std::string rewrite_path(const std::string& path) const {
        // The size test keeps the index in range, and the dot test spares longer names: with base
        // `orders` and role `returns`, `orders.count` becomes `returns.count` while
        // `orders_eu.count` is left alone.
        if (path.size() > base_.size() && path.starts_with(base_) && path[base_.size()] == '.')
            return std::string(role_) + path.substr(base_.size());
        return path;
    }

    // The call operators take their entry by value and change that copy, so the base stays as it
    // was; one overload per type lets `merged` serve every list.
    Dimension operator()(Dimension dimension) const {
        dimension.expr = rewrite(dimension.expr);
        return dimension;
    }
    Measure operator()(Measure measure) const {
        if (measure.expr) measure.expr = rewrite(*measure.expr);
        if (measure.filters)
            for (MeasureFilter& filter : *measure.filters) filter.expr = rewrite(filter.expr);
        return measure;
    }
    Segment operator()(Segment segment) const {
        segment.expr = rewrite(segment.expr);
        return segment;
    }
    // These fields hold plain paths instead of templates, so only a leading base name is
    // exchanged; a name without a prefix stays.
    PreAggregation operator()(PreAggregation pre) const {
        for (std::string& dimension : pre.dimensions) dimension = rewrite_path(dimension);
        for (std::string& measure : pre.measures) measure = rewrite_path(measure);
        if (pre.time_dimension) pre.time_dimension = rewrite_path(*pre.time_dimension);
        return pre;
    }

private:
    // The views and sets below point into the two views given to the constructor, so their names
    // and lists must outlive the use of this object.
    std::string_view role_;
    std::string_view base_;
    std::string_view role_entity_;
    std::unordered_set<std::string_view> base_entities_;
    std::unordered_set<std::string_view> members_;
};

// The base's entries in their order, each replaced in place by the role's entry of its name, then
// the role's other entries in theirs. The role's entries are copied: `self` views their names
// until every list is merged.
template <class Member>
std::vector<Member> merged(const std::vector<Member>& base, const std::vector<Member>& own,
                           const SelfReferences& self) {
    std::unordered_map<std::string_view, std::size_t> own_index;
    own_index.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) own_index.try_emplace(own[i].name, i);

    std::vector<Member> result;
    result.reserve(base.size() + own.size());
    std::vector<bool> placed(own.size(), false);
    for (const Member& inherited : base) {
        auto it = own_index.find(inherited.name);
        if (it == own_index.end())
            result.push_back(self(inherited));
        else if (!placed[it->second]) {
            // The flag keeps a name repeated in the base from placing the override twice, and
            // keeps the loop below from adding it again. Base [a, b] with own [c, b] gives a from
            // the base, b from the role, then c.
            placed[it->second] = true;
            result.push_back(own[it->second]);
        }
    }
    // Only the first own entry of a name is indexed, so later ones with the same name are appended
    // here and not dropped.
    for (std::size_t i = 0; i < own.size(); ++i)
        if (!placed[i]) result.push_back(own[i]);
    return result;
}

// A present value wins whole: a role with a `meta` of its own gets none of the base's meta
// entries.
template <class T>
void take_if_absent(std::optional<T>& own, const std::optional<T>& base) {
    if (!own) own = base;
}

}  // namespace

std::vector<std::string> inherit_from_base(View& role, const View& base, std::string_view label) {
    // The check comes before the first write to `role`, which is what leaves it untouched when
    // messages are returned.
    std::vector<std::string> errors = check_overrides(role, base, label);
    if (!errors.empty()) return errors;

    // A role that names a source of its own keeps it whole: it never gets both `table` and `sql`.
    if (!role.table && !role.sql) {
        role.table = base.table;
        role.sql = base.sql;
    }
    take_if_absent(role.description, base.description);
    take_if_absent(role.label, base.label);
    take_if_absent(role.datasource, base.datasource);
    take_if_absent(role.dialect, base.dialect);
    take_if_absent(role.refresh_key, base.refresh_key);
    take_if_absent(role.meta, base.meta);

    const SelfReferences self(role, base);
    auto dimensions = merged(base.dimensions, role.dimensions, self);
    auto measures = merged(base.measures, role.measures, self);
    auto segments = merged(base.segments, role.segments, self);
    auto pre_aggregations = merged(base.pre_aggregations, role.pre_aggregations, self);
    // These assignments release the role's old entries, whose names `self` views, so no merge may
    // follow them.
    role.dimensions = std::move(dimensions);
    role.measures = std::move(measures);
    role.segments = std::move(segments);
    role.pre_aggregations = std::move(pre_aggregations);
    return errors;
}

}  // namespace tessera
