/*
 * Turns the raw form of a view, in which a member may be no more than a path to a shared global
 * declaration, into a finished view. resolve_view moves the header across, then walks entities,
 * dimensions and measures in turn, and hands an entry that is only a reference to the resolver of
 * its kind. That resolver checks the path, looks the name up in the globals and copies the
 * declaration into a new member. The globals are only read, so one set can serve many views. The
 * checks run in the order path, globals present, name, type, which decides the message a caller
 * sees.
 */
#include "model/readers/inheritance.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/unicode.h"

namespace tessera {

namespace {

// The name part of `globals.semantics.{kind}.{name}` (it may be empty); nullopt when the
// path does not split at its dots into exactly those four parts.
std::optional<std::string_view> global_name(std::string_view path, std::string_view kind) {
    std::array<std::string_view, 4> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        // A fifth part is refused before it is stored, which keeps the write below inside the
        // array: `globals.semantics.entities.a.b` gives up when `b` comes up. A trailing dot makes
        // an empty last part, so `globals.semantics.entities.` still counts as four.
        if (count == parts.size()) return std::nullopt;
        parts[count++] = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // The count has to be tested although unused slots are empty: `globals.semantics.entities`
    // fills three of them and would otherwise pass with an empty name.
    if (count != parts.size() || parts[0] != "globals" || parts[1] != "semantics" || parts[2] != kind)
        return std::nullopt;
    return parts[3];
}

std::optional<DimensionType> global_dimension_type(std::string_view lowered) {
    if (lowered == "string") return DimensionType::String;
    if (lowered == "number") return DimensionType::Number;
    if (lowered == "date") return DimensionType::Date;
    if (lowered == "datetime") return DimensionType::Datetime;
    if (lowered == "boolean") return DimensionType::Boolean;
    return std::nullopt;
}

// Expects lower-case text, so the caller lowers it first. `avg` is taken as well as `average`,
// while `number` and `count_distinct_approx`, which a measure entry may use, have no match here
// and end in the unknown-type error.
std::optional<MeasureType> global_measure_type(std::string_view lowered) {
    if (lowered == "count") return MeasureType::Count;
    if (lowered == "sum") return MeasureType::Sum;
    if (lowered == "average" || lowered == "avg") return MeasureType::Average;
    if (lowered == "min") return MeasureType::Min;
    if (lowered == "max") return MeasureType::Max;
    if (lowered == "count_distinct") return MeasureType::CountDistinct;
    if (lowered == "median") return MeasureType::Median;
    if (lowered == "custom") return MeasureType::Custom;
    return std::nullopt;
}

}  // namespace

TextResult<Entity> resolve_entity_path(std::string_view path, const Globals* globals) {
    auto name = global_name(path, "entities");
    if (!name)
        return text_error(
            fmt::format("Invalid entity inheritance path: '{}'. Expected: globals.semantics.entities.<name>", path));
    if (!globals) return text_error(fmt::format("No globals loaded, but entity '{}' references globals", *name));
    auto found = globals->entities.find(std::string(*name));
    if (found == globals->entities.end()) return text_error(fmt::format("Global entity '{}' not found", *name));
    const GlobalEntity& global = found->second;
    Entity entity;
    // Compared exactly as written, whereas dimension and measure types are lowered first:
    // `Primary` is an error here, but a dimension type `String` is accepted.
    if (global.type == "primary") {
        entity.type = EntityType::Primary;
    } else if (global.type == "foreign") {
        entity.type = EntityType::Foreign;
    } else {
        return text_error(fmt::format("Invalid entity type '{}' in global entity '{}'", global.type, global.name));
    }
    // The name is the declaration's own field, not the key it was found under; dimensions and
    // measures take theirs from the last part of the path instead.
    entity.name = global.name;
    entity.key = global.key;
    entity.keys = global.keys;
    entity.description = global.description;
    entity.inherits_from = std::string(path);
    return entity;
}

TextResult<Dimension> resolve_dimension_path(std::string_view path, const Globals* globals) {
    auto name = global_name(path, "dimensions");
    if (!name)
        return text_error(fmt::format(
            "Invalid dimension inheritance path: '{}'. Expected: globals.semantics.dimensions.<name>", path));
    if (!globals) return text_error(fmt::format("No globals loaded, but dimension '{}' references globals", *name));
    auto found = globals->dimensions.find(std::string(*name));
    if (found == globals->dimensions.end()) return text_error(fmt::format("Global dimension '{}' not found", *name));
    const GlobalDimension& global = found->second;
    // Kept in a variable because the error shows the lowered text: an unmatched `Blob` is reported
    // as 'blob'.
    std::string lowered = to_lower(global.type);
    auto type = global_dimension_type(lowered);
    if (!type) return text_error(fmt::format("Unknown dimension type: '{}'", lowered));
    Dimension dim;
    dim.name = std::string(*name);
    dim.type = *type;
    dim.expr = global.expr;
    dim.description = global.description;
    dim.samples = global.samples;
    dim.synonyms = global.synonyms;
    dim.inherits_from = std::string(path);
    return dim;
}

TextResult<Measure> resolve_measure_path(std::string_view path, const Globals* globals) {
    auto name = global_name(path, "measures");
    if (!name)
        return text_error(
            fmt::format("Invalid measure inheritance path: '{}'. Expected: globals.semantics.measures.<name>", path));
    if (!globals) return text_error(fmt::format("No globals loaded, but measure '{}' references globals", *name));
    auto found = globals->measures.find(std::string(*name));
    if (found == globals->measures.end()) return text_error(fmt::format("Global measure '{}' not found", *name));
    const GlobalMeasure& global = found->second;
    std::string lowered = to_lower(global.type);
    auto type = global_measure_type(lowered);
    if (!type) return text_error(fmt::format("Unknown measure type: '{}'", lowered));
    Measure measure;
    measure.name = std::string(*name);
    measure.type = *type;
    measure.expr = global.expr;
    measure.description = global.description;
    // An empty list in the global gives a present but empty list here, while an absent one leaves
    // the measure's filters untouched.
    if (global.filters) {
        std::vector<MeasureFilter> filters;
        filters.reserve(global.filters->size());
        // Only the expression and the description come from a global filter; the value between
        // them is left unset.
        for (const GlobalMeasureFilter& filter : *global.filters)
            filters.push_back(MeasureFilter{filter.expr, std::nullopt, filter.description});
        measure.filters = std::move(filters);
    }
    measure.samples = global.samples;
    measure.synonyms = global.synonyms;
    measure.inherits_from = std::string(path);
    return measure;
}

TextResult<View> resolve_view(RawView raw, const Globals* globals) {
    View view;
    // Moves the header base alone, so the member lists of `raw` are still whole for the loops
    // below.
    static_cast<ViewHeader&>(view) = std::move(static_cast<ViewHeader&>(raw));

    view.entities.reserve(raw.entities.size());
    for (EntityItem& item : raw.entities) {
        if (auto* inherit = std::get_if<InheritRef>(&item)) {
            TRY(Entity entity, resolve_entity_path(inherit->inherits_from, globals));
            view.entities.push_back(std::move(entity));
            continue;
        }
        Entity& entity = std::get<Entity>(item);
        // An inline entity takes what it leaves out from its global, when the path resolves.
        if (entity.inherits_from) {
            // A failed lookup is dropped on purpose: the inline entity can stand without its
            // global, unlike a bare reference, where the same failure ends the view.
            if (auto global = resolve_entity_path(*entity.inherits_from, globals)) {
                // The two key fields are filled as a pair, and only when both are absent. An
                // entity that gives `key` therefore never picks up `keys` from its global as well.
                if (!entity.key && !entity.keys) {
                    // Moving is fine because the resolver returned a fresh copy, not a view of the
                    // shared declaration.
                    entity.key = std::move(global->key);
                    entity.keys = std::move(global->keys);
                }
                if (!entity.description) entity.description = std::move(global->description);
            }
        }
        view.entities.push_back(std::move(entity));
    }

    view.dimensions.reserve(raw.dimensions.size());
    for (DimensionItem& item : raw.dimensions) {
        if (auto* inherit = std::get_if<InheritRef>(&item)) {
            TRY(Dimension dim, resolve_dimension_path(inherit->inherits_from, globals));
            view.dimensions.push_back(std::move(dim));
        } else {
            // An inline dimension is taken as read, even when it names a global; only entities are
            // completed. The same holds for measures below.
            view.dimensions.push_back(std::move(std::get<Dimension>(item)));
        }
    }

    view.measures.reserve(raw.measures.size());
    for (MeasureItem& item : raw.measures) {
        if (auto* inherit = std::get_if<InheritRef>(&item)) {
            TRY(Measure measure, resolve_measure_path(inherit->inherits_from, globals));
            view.measures.push_back(std::move(measure));
        } else {
            view.measures.push_back(std::move(std::get<Measure>(item)));
        }
    }
    return view;
}

}  // namespace tessera
