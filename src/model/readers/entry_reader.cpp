/*
 * Reads the entity and dimension entries of a view from their nodes. Each entry is tried first as
 * a full inline record: walk_fields hands its fields to a switch that assigns them, then
 * require_fields checks that the mandatory ones were seen. If that fails, the entry becomes a bare
 * reference, provided read_inherit_form found one beforehand. The RecordReader is shared by both
 * attempts, so notes on unknown keys left by a failed inline attempt are taken back.
 */
#include "model/readers/entry_reader.h"

#include <utility>

namespace tessera {

namespace {

constexpr EnumShape<EntityType, 2> kEntityTypes{"EntityType",
                                                {{{"primary", EntityType::Primary}, {"foreign", EntityType::Foreign}}}};

constexpr EnumShape<DimensionType, 6> kDimensionTypes{"DimensionType",
                                                      {{{"string", DimensionType::String},
                                                        {"number", DimensionType::Number},
                                                        {"date", DimensionType::Date},
                                                        {"datetime", DimensionType::Datetime},
                                                        {"boolean", DimensionType::Boolean},
                                                        {"geo", DimensionType::Geo}}}};

enum class LifespanField { Start, End, From };
// Names and enumerators correspond by position, so a field added to one has to be added at the
// same place in the other. The same holds for the entity and dimension shapes.
constexpr RecordShape<LifespanField, 3> kLifespanShape{"struct Lifespan", {"start", "end", "from"}};

TextResult<Lifespan> read_lifespan(RecordReader& r, const Node& node) {
    Lifespan lifespan;
    auto read_field = [&](LifespanField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case LifespanField::Start: return assign(lifespan.start, read_text(r, value));
            case LifespanField::End: return assign(lifespan.end, read_optional_text(r, value));
            case LifespanField::From: return assign(lifespan.from, read_optional_text(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kLifespanShape, read_field));
    // `end` and `from` may be missing; a lifespan without `start` is an error, which also makes
    // the inline form of the surrounding entity fail.
    RETURN_IF_ERROR(require_fields(r, node, kLifespanShape, seen, {LifespanField::Start}));
    return lifespan;
}

enum class EntityField { Name, Type, Description, Key, Keys, Lifespan, InheritsFrom, Meta, Parent };
constexpr RecordShape<EntityField, 9> kEntityShape{
    "struct Entity", {"name", "type", "description", "key", "keys", "lifespan", "inherits_from", "meta", "parent"}};

// Fills `entity` in place, so a failure can leave it half filled; the caller then drops it. `name`
// is the sole mandatory field, and a missing `type` leaves the member as it was constructed.
TextResult<void> read_entity(RecordReader& r, const Node& node, Entity& entity) {
    auto read_field = [&](EntityField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case EntityField::Name: return assign(entity.name, read_text(r, value));
            case EntityField::Type: return assign(entity.type, read_enum(r, value, kEntityTypes));
            case EntityField::Description: return assign(entity.description, read_optional_text(r, value));
            case EntityField::Key: return assign(entity.key, read_optional_text(r, value));
            case EntityField::Keys: return assign(entity.keys, read_optional_text_list(r, value));
            case EntityField::Lifespan:
                return assign(entity.lifespan, read_optional(value, with_reader(r, read_lifespan)));
            case EntityField::InheritsFrom: return assign(entity.inherits_from, read_optional_text(r, value));
            case EntityField::Meta: return assign(entity.meta, read_meta(r, value));
            case EntityField::Parent: return assign(entity.parent, read_optional_text(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kEntityShape, read_field));
    return require_fields(r, node, kEntityShape, seen, {EntityField::Name});
}

enum class DimensionField {
    Name,
    Type,
    Description,
    Expr,
    OriginalExpr,
    Samples,
    Synonyms,
    PrimaryKey,
    SubQuery,
    Segmentable,
    InheritsFrom,
    Meta
};
constexpr RecordShape<DimensionField, 12> kDimensionShape{
    "struct Dimension",
    {"name", "type", "description", "expr", "original_expr", "samples", "synonyms", "primary_key", "sub_query",
     "segmentable", "inherits_from", "meta"}};

// Stricter than read_entity: `type` and `expr` are mandatory besides `name`, so a dimension that
// only names itself and its parent does not read inline.
TextResult<void> read_dimension(RecordReader& r, const Node& node, Dimension& dim) {
    auto read_field = [&](DimensionField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case DimensionField::Name: return assign(dim.name, read_text(r, value));
            case DimensionField::Type: return assign(dim.type, read_enum(r, value, kDimensionTypes));
            case DimensionField::Description: return assign(dim.description, read_optional_text(r, value));
            case DimensionField::Expr: return assign(dim.expr, read_text(r, value));
            case DimensionField::OriginalExpr: return assign(dim.original_expr, read_optional_text(r, value));
            case DimensionField::Samples: return assign(dim.samples, read_optional_text_list(r, value));
            case DimensionField::Synonyms: return assign(dim.synonyms, read_optional_text_list(r, value));
            case DimensionField::PrimaryKey: return assign(dim.primary_key, read_optional_bool(r, value));
            case DimensionField::SubQuery: return assign(dim.sub_query, read_optional_bool(r, value));
            case DimensionField::Segmentable: return assign(dim.segmentable, read_optional_bool(r, value));
            case DimensionField::InheritsFrom: return assign(dim.inherits_from, read_optional_text(r, value));
            case DimensionField::Meta: return assign(dim.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kDimensionShape, read_field));
    return require_fields(r, node, kDimensionShape, seen,
                          {DimensionField::Name, DimensionField::Type, DimensionField::Expr});
}

}  // namespace

// Goes through the whole mapping instead of stopping at the first hit, because a later entry can
// still rule the form out: a second `inherits_from`, or a key that is itself a sequence or
// mapping.
std::optional<InheritRef> read_inherit_form(const Node& node) {
    if (!node.is_mapping()) return std::nullopt;
    const Node* path = nullptr;
    for (auto [key, value] : node.entries()) {
        if (key.is_sequence() || key.is_mapping()) return std::nullopt;
        if (key.text != "inherits_from") continue;
        if (path) return std::nullopt;  // duplicate field
        path = &value;
    }
    // A null, a number or a nested value under `inherits_from` does not make a reference.
    if (!path || !path->is_string()) return std::nullopt;
    return InheritRef{std::string(path->text)};
}

// The entries below read their inline form straight into the item they return, which saves
// moving a whole record twice per entry.
TextResult<EntityItem> read_entity_item(RecordReader& reader, const Node& node) {
    // Worked out before it is known to be needed: once the inline attempt has run, the text of the
    // path may be gone from the node.
    std::optional<InheritRef> inherit = read_inherit_form(node);
    // Marks where this entry's notes begin, so that notes from earlier entries survive the
    // rollback below.
    const std::size_t noted = reader.unknown_key_count();
    std::string inline_error;
    {
        // Tied to this block, so the string-only mode covers the inline attempt alone.
        auto inline_form = reader.with_mode(TextMode::StringOnly);
        TextResult<EntityItem> item(std::in_place, std::in_place_type<Entity>);
        auto read = read_entity(reader, node, std::get<Entity>(*item));
        if (read) return item;
        inline_error = std::move(read).error();
    }
    // The failed attempt may have noted keys that do not matter to a reference; without this they
    // would be reported for an entry that reads well as one.
    reader.forget_unknown_keys_from(noted);
    // The inline form wins when both fit. `{name: a, inherits_from: p}` has the one mandatory
    // field and becomes an Entity with inherits_from set, while `{inherits_from: p}` lacks a name
    // and becomes a reference to p. In the second case the inline error is dropped.
    if (inherit) return EntityItem(std::move(*inherit));
    return reader.fail_entry("EntityItem", "an entity", node.mark, inline_error);
}

// Same steps as read_entity_item, but the stricter mandatory fields shift the outcome: `{name: a,
// inherits_from: p}` has no `type` or `expr`, so it becomes a reference to p and the name a is not
// kept.
TextResult<DimensionItem> read_dimension_item(RecordReader& reader, const Node& node) {
    std::optional<InheritRef> inherit = read_inherit_form(node);
    const std::size_t noted = reader.unknown_key_count();
    std::string inline_error;
    {
        auto inline_form = reader.with_mode(TextMode::StringOnly);
        TextResult<DimensionItem> item(std::in_place, std::in_place_type<Dimension>);
        auto read = read_dimension(reader, node, std::get<Dimension>(*item));
        if (read) return item;
        inline_error = std::move(read).error();
    }
    reader.forget_unknown_keys_from(noted);
    if (inherit) return DimensionItem(std::move(*inherit));
    // Reached when neither form fits; the reason the inline form failed is handed on with the
    // position of the entry.
    return reader.fail_entry("DimensionItem", "a dimension", node.mark, inline_error);
}

}  // namespace tessera
