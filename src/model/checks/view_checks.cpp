/*
 * Validates views and what they declare: dimensions, measures, entities, shifts, lifespans,
 * parents and drivers. SchemaNames is built first from all views, because one view may refer to
 * names declared in another; the checks then walk the views in order and look names up in it.
 * Problems are appended as text to the shared Errors vector, except for unmatched foreign
 * entities, which go to the warning sink. The helpers in the unnamed namespace judge a single
 * shift or driver, and the public checks loop over the records and call them.
 */
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/regex.h"
#include "model/checks/schema_checks.h"
#include "model/records/interval.h"
#include "model/records/patterns.h"

namespace tessera {

namespace {

// Returns the first entity of that name, or null. The pointer refers into `view.entities`, so it
// holds only as long as that vector is unchanged.
const Entity* find_entity(const View& view, std::string_view name) {
    for (const Entity& entity : view.entities)
        if (entity.name == name) return &entity;
    return nullptr;
}

// Coefficients a driver's functional form takes.
std::size_t coefficients_needed(const std::optional<DriverForm>& form) {
    // A driver without a form is held to a single coefficient, like the linear one.
    if (!form) return 1;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a form is added. The return after the switch covers a value outside the
    // enumerators.
    switch (*form) {
        case DriverForm::Linear:
        case DriverForm::LogLog:
        case DriverForm::LogLinear:
        case DriverForm::LinearLog:
        case DriverForm::Sqrt:
        case DriverForm::Inverse: return 1;
        case DriverForm::Quadratic:
        case DriverForm::LinearLogQuadratic: return 2;
        case DriverForm::Cubic: return 3;
    }
    return 1;
}

// Returns nothing when the driver is acceptable, otherwise the tail of a sentence: check_drivers
// puts the view, measure and driver names in front of it.
std::optional<std::string> driver_problem(const Driver& driver) {
    std::size_t needed = coefficients_needed(driver.form);
    // This has to come before the counting, which looks at `coefficient` first and would otherwise
    // ignore the list.
    if (driver.coefficient && driver.coefficients)
        return "declares both `coefficient:` and `coefficients:` \u2014 write one, since which of them the forecast "
               "used would be unknowable";
    std::size_t given = 0;
    // A driver with neither field is accepted, whatever its form. A list that is present but empty
    // counts as 0 and is reported. A quadratic form with a lone `coefficient` has 1 given against
    // 2 needed, so it is reported too.
    if (driver.coefficient) given = 1;
    else if (driver.coefficients) given = driver.coefficients->size();
    else return std::nullopt;
    if (given == needed) return std::nullopt;
    return fmt::format("declares {} coefficient(s) but this `form:` needs {}", given, needed);
}

// The base, the intervals and the cohort entity are judged independently, so a single shift can
// add several messages.
void check_shift(const View& view, const Measure& measure, const Shift& shift, const SchemaNames& names,
                 Errors& errors) {
    // The base is sought in the same view only. Shifts cannot be stacked: a base that carries a
    // shift is refused, which also catches a uniquely named measure that shifts itself. The null
    // test must come first, as the second branch dereferences the pointer.
    const Measure* base = view.find_measure(shift.measure);
    if (base == nullptr)
        errors.push_back(fmt::format("[{}] shift measure '{}' references base measure '{}' which does not exist in this view",
                                     view.name, measure.name, shift.measure));
    else if (base->shift)
        errors.push_back(fmt::format(
            "[{}] shift measure '{}' references base '{}', which is itself a shift measure; the base must be a plain measure",
            view.name, measure.name, shift.measure));

    // Declaring the result inside the `if` keeps it in scope for the message, which quotes the
    // parser's own error.
    if (auto by = parse_interval(shift.by); !by)
        errors.push_back(fmt::format("[{}] shift measure '{}' has an invalid `by`: {}", view.name, measure.name, by.error()));
    if (shift.maturity) {
        if (auto maturity = parse_interval(*shift.maturity); !maturity)
            errors.push_back(fmt::format("[{}] shift measure '{}' has an invalid `maturity`: {}", view.name, measure.name,
                                         maturity.error()));
    }
    // The two conditions differ in reach: the entity must be declared on this view, but its
    // lifespan may be declared on any view, because `lifespan_entities` is collected across the
    // whole schema.
    if (shift.comparable_by) {
        const std::string& entity = *shift.comparable_by;
        if (find_entity(view, entity) == nullptr)
            errors.push_back(fmt::format(
                "[{}] shift measure '{}' is `comparable_by: {}`, but no entity named '{}' is declared on this view.",
                view.name, measure.name, entity, entity));
        else if (!names.lifespan_entities.contains(entity))
            errors.push_back(fmt::format(
                "[{}] shift measure '{}' is `comparable_by: {}`, but entity '{}' does not declare a `lifespan` (needed to "
                "derive the cohort).",
                view.name, measure.name, entity, entity));
    }
}

}  // namespace

// The sets and the map hold string views and pointers into `all_views`, so that vector must
// outlive this object and must not be changed or reallocated meanwhile.
SchemaNames::SchemaNames(const std::vector<View>& all_views) {
    for (const View& view : all_views) {
        // try_emplace leaves an existing entry alone, which is what keeps the first view of a
        // repeated name.
        views.try_emplace(view.name, &view);
        for (const Entity& entity : view.entities) {
            entities.insert(entity.name);
            if (entity.type == EntityType::Primary) primary_entities.insert(entity.name);
            if (entity.lifespan) lifespan_entities.insert(entity.name);
        }
    }
}

// Views stand in the order of their texts, so a view's index is its text's label.
void check_view_names(const std::vector<View>& views, Errors& errors) {
    // The stored index is never overwritten, so later copies are all paired with the first: names
    // a, b, a, a give the pairs 0 and 2, then 0 and 3.
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < views.size(); ++i) {
        auto [at, added] = first.try_emplace(views[i].name, i);
        if (!added)
            errors.push_back(fmt::format("Duplicate view name: '{}' (in <view_{}> and <view_{}>)", views[i].name,
                                         at->second, i));
    }
}

void check_view_members(const View& view, Errors& errors) {
    // Together these two tests demand exactly one source for the view; at most one of them can
    // fire.
    if (!view.table && !view.sql) errors.push_back(fmt::format("[{}] View must have either 'table' or 'sql'", view.name));
    if (view.table && view.sql) errors.push_back(fmt::format("[{}] View cannot have both 'table' and 'sql'", view.name));

    // Names are sorted once to learn whether any repeats (only then is each repeat reported in
    // order) and to find entity keys among them.
    std::vector<std::string_view> names;
    names.reserve(view.dimensions.size());
    for (const Dimension& dimension : view.dimensions) names.push_back(dimension.name);
    // Both adjacent_find and the binary_search further down rely on this order, so the sort must
    // precede them and `names` must not change afterwards. Dimensions a, b, a become a, a, b,
    // which puts equal names side by side.
    std::ranges::sort(names);
    std::unordered_set<std::string_view> dimensions;
    bool repeats = std::ranges::adjacent_find(names) != names.end();
    for (const Dimension& dimension : view.dimensions) {
        // The set is filled only if some name repeats, so it must not be used as a general list of
        // the dimensions; `names` serves for that.
        if (repeats && !dimensions.insert(dimension.name).second)
            errors.push_back(fmt::format("[{}] Duplicate dimension name: '{}'", view.name, dimension.name));
        if (dimension.expr.empty())
            errors.push_back(fmt::format("[{}] Dimension '{}' has empty expr", view.name, dimension.name));
    }
    for (const Measure& measure : view.measures) {
        // Two sorts of measure may lack an expr: counts, and shift measures, which name a base
        // measure instead.
        if (!measure.expr && !measure.shift && measure.type != MeasureType::Count)
            errors.push_back(fmt::format("[{}] Measure '{}' of type {} requires an expr", view.name, measure.name,
                                         measure_type_name(measure.type)));
    }
    // Keys are compared with the dimensions of this view alone. An entity whose key list is empty
    // passes here.
    for (const Entity& entity : view.entities) {
        for (const std::string& key : entity.key_list())
            if (!std::ranges::binary_search(names, std::string_view(key)))
                errors.push_back(fmt::format("[{}] Entity '{}' references key '{}' which is not a dimension", view.name,
                                             entity.name, key));
    }
}

// A missing primary is not an error, so it goes to the sink and leaves Errors untouched. The
// primary may be declared on any view, the same one included.
void warn_unmatched_foreign_entities(const std::vector<View>& views, const SchemaNames& names, const WarningSink& warn) {
    for (const View& view : views)
        for (const Entity& entity : view.entities)
            if (entity.type == EntityType::Foreign && !names.primary_entities.contains(entity.name))
                warn(fmt::format("Warning: [{}] Foreign entity '{}' has no matching primary entity in any view \u2014 join "
                                 "will not be available\n",
                                 view.name, entity.name));
}

void check_measure_references(const std::vector<View>& views, const SchemaNames& names, Errors& errors) {
    for (const View& view : views) {
        for (const Measure& measure : view.measures) {
            if (!measure.expr) continue;
            // Just the prefix, group 1 of the match, is looked up; whether the entity or view has
            // the member named after it is not examined. The prefix `variables` is accepted
            // without a lookup, and an unknown prefix used twice is reported twice.
            for (const RegexMatch& match : qualified_member_pattern().find_all(*measure.expr)) {
                std::string prefix(match.group(*measure.expr, 1));
                if (prefix == "variables" || names.entities.contains(prefix) || names.has_view(prefix)) continue;
                errors.push_back(fmt::format("[{}] Measure '{}' references unknown entity/view '{}' in expr", view.name,
                                             measure.name, prefix));
            }
        }
    }
}

void check_lifespan_sources(const std::vector<View>& views, const SchemaNames& names, Errors& errors) {
    for (const View& view : views) {
        for (const Entity& entity : view.entities) {
            // A lifespan without `from` refers to no other view, so there is nothing to compare.
            if (!entity.lifespan || !entity.lifespan->from) continue;
            const std::string& from = *entity.lifespan->from;
            // If view names repeat, this finds the first one, as SchemaNames keeps it.
            auto source = names.views.find(from);
            if (source == names.views.end()) {
                errors.push_back(fmt::format("[{}] entity '{}' lifespan `from: {}` names a view that does not exist",
                                             view.name, entity.name, from));
                // Without a source view the lookup below would dereference the map's end iterator,
                // so this entity is finished here.
                continue;
            }
            const Entity* counterpart = find_entity(*source->second, entity.name);
            if (counterpart == nullptr) {
                errors.push_back(fmt::format("[{}] entity '{}' lifespan `from: {}` must declare the same entity, but view "
                                             "'{}' does not have entity '{}'",
                                             view.name, entity.name, from, from, entity.name));
                // The key counts below need the counterpart, so a null pointer must not get past
                // this point.
                continue;
            }
            // Keys are paired by position, so the counts must agree. Own 2 against 1 is reported;
            // own 0 against 2 is accepted, since an entity without keys of its own is not
            // compared; a source with 0 keys is reported whatever the own count is.
            std::size_t own_count = entity.key_list().size();
            std::size_t from_count = counterpart->key_list().size();
            if (from_count == 0)
                errors.push_back(fmt::format("[{}] entity '{}' lifespan `from: {}` \u2014 entity '{}' on '{}' has no keys; "
                                             "cannot group lifespan aggregation",
                                             view.name, entity.name, from, entity.name, from));
            else if (own_count != 0 && own_count != from_count)
                errors.push_back(fmt::format("[{}] entity '{}' declares {} key(s), but `from: {}` declares {}; both must "
                                             "expose the same number of keys (paired positionally for the cohort JOIN)",
                                             view.name, entity.name, own_count, from, from_count));
        }
    }
}

void check_shift_measures(const std::vector<View>& views, const SchemaNames& names, Errors& errors) {
    for (const View& view : views)
        for (const Measure& measure : view.measures)
            if (measure.shift) check_shift(view, measure, *measure.shift, names, errors);
}

void check_entity_parents(const std::vector<View>& views, const SchemaNames& names, Errors& errors) {
    for (const View& view : views) {
        for (const Entity& entity : view.entities) {
            if (!entity.parent) continue;
            const std::string& parent = *entity.parent;
            // Tested first so that a foreign entity gets this message alone, even if its parent is
            // unknown as well. For other entity types the parent must be declared primary on some
            // view.
            if (entity.type == EntityType::Foreign)
                errors.push_back(fmt::format(
                    "[{}] entity '{}' declares `parent: {}` but is not a primary entity. The parent relationship is "
                    "intrinsic to the entity and belongs on its primary declaration; foreign declarations are usages and "
                    "cannot carry `parent:`.",
                    view.name, entity.name, parent));
            else if (!names.primary_entities.contains(parent))
                errors.push_back(fmt::format(
                    "[{}] entity '{}' declares `parent: {}` but no view declares '{}' as a primary entity. The hierarchy "
                    "dead-ends; the chain cannot be walked.",
                    view.name, entity.name, parent, parent));
        }
    }
}

void check_drivers(const std::vector<View>& views, Errors& errors) {
    for (const View& view : views) {
        for (const Measure& measure : view.measures) {
            // `drivers` is optional, and a present but empty list simply yields no messages.
            if (!measure.drivers) continue;
            for (const Driver& driver : *measure.drivers)
                if (auto problem = driver_problem(driver))
                    errors.push_back(
                        fmt::format("[{}] measure '{}' driver '{}' {}", view.name, measure.name, driver.measure, *problem));
        }
    }
}

}  // namespace tessera
