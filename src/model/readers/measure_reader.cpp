// Measure entries and their parts: filters, rolling window, shift and drivers.
#include <fmt/format.h>

#include <utility>

#include "model/readers/entry_reader.h"

namespace tessera {

namespace {

// The names a measure entry may use for its type. The set differs from the one for global
// measures: `avg` is missing here, while `count_distinct_approx` and `number` are present.
constexpr EnumShape<MeasureType, 10> kMeasureTypes{"MeasureType",
                                                   {{{"count", MeasureType::Count},
                                                     {"sum", MeasureType::Sum},
                                                     {"average", MeasureType::Average},
                                                     {"min", MeasureType::Min},
                                                     {"max", MeasureType::Max},
                                                     {"count_distinct", MeasureType::CountDistinct},
                                                     {"count_distinct_approx", MeasureType::CountDistinctApprox},
                                                     {"median", MeasureType::Median},
                                                     {"custom", MeasureType::Custom},
                                                     {"number", MeasureType::Number}}}};
constexpr EnumShape<ShiftDirection, 2> kShiftDirections{
    "ShiftDirection", {{{"prior", ShiftDirection::Prior}, {"next", ShiftDirection::Next}}}};
constexpr EnumShape<DriverDirection, 3> kDriverDirections{"DriverDirection",
                                                          {{{"positive", DriverDirection::Positive},
                                                            {"negative", DriverDirection::Negative},
                                                            {"unknown", DriverDirection::Unknown}}}};
constexpr EnumShape<DriverStrength, 3> kDriverStrengths{
    "DriverStrength",
    {{{"strong", DriverStrength::Strong}, {"moderate", DriverStrength::Moderate}, {"weak", DriverStrength::Weak}}}};
constexpr EnumShape<DriverConfidence, 3> kDriverConfidences{
    "DriverConfidence",
    {{{"high", DriverConfidence::High}, {"medium", DriverConfidence::Medium}, {"low", DriverConfidence::Low}}}};
// These names are hyphenated, unlike the measure types, which use underscores.
// `linear-log-quadratic` is a form of its own beside `linear-log` and `quadratic`.
constexpr EnumShape<DriverForm, 9> kDriverForms{"DriverForm",
                                                {{{"linear", DriverForm::Linear},
                                                  {"log-log", DriverForm::LogLog},
                                                  {"log-linear", DriverForm::LogLinear},
                                                  {"linear-log", DriverForm::LinearLog},
                                                  {"quadratic", DriverForm::Quadratic},
                                                  {"cubic", DriverForm::Cubic},
                                                  {"sqrt", DriverForm::Sqrt},
                                                  {"inverse", DriverForm::Inverse},
                                                  {"linear-log-quadratic", DriverForm::LinearLogQuadratic}}}};

enum class FilterField { Expr, OriginalExpr, Description };
// The shape lists names without enumerators, so position alone ties `original_expr` to
// FilterField::OriginalExpr. A new field goes at the same place in both lists, and the count goes
// up with it. The other shapes in these readers work the same way.
constexpr RecordShape<FilterField, 3> kFilterShape{"struct MeasureFilter", {"expr", "original_expr", "description"}};

// Follows the pattern of the record readers here: walk_fields passes each known key to read_field,
// which stores the value, and the set of fields seen is then checked for the required ones. Only
// `expr` must be given.
TextResult<MeasureFilter> read_filter(RecordReader& r, const Node& node) {
    MeasureFilter filter;
    auto read_field = [&](FilterField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case FilterField::Expr: return assign(filter.expr, read_text(r, value));
            case FilterField::OriginalExpr: return assign(filter.original_expr, read_optional_text(r, value));
            case FilterField::Description: return assign(filter.description, read_optional_text(r, value));
        }
        // Each enumerator returns inside the switch, so this is reached only by a value outside
        // the enum. Having no default case lets the compiler warn when an enumerator is added
        // without a branch.
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kFilterShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kFilterShape, seen, {FilterField::Expr}));
    return filter;
}

enum class WindowField { Trailing, Leading, Offset };
constexpr RecordShape<WindowField, 3> kWindowShape{"struct RollingWindow", {"trailing", "leading", "offset"}};

TextResult<RollingWindow> read_rolling_window(RecordReader& r, const Node& node) {
    RollingWindow window;
    auto read_field = [&](WindowField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case WindowField::Trailing: return assign(window.trailing, read_optional_text(r, value));
            case WindowField::Leading: return assign(window.leading, read_optional_text(r, value));
            case WindowField::Offset: return assign(window.offset, read_optional_text(r, value));
        }
        return {};
    };
    // No field is required, so the set of seen fields is not kept and a window that gives none of
    // its three keys is still accepted.
    RETURN_IF_ERROR(walk_fields(r, node, kWindowShape, read_field));
    return window;
}

enum class ShiftField { Measure, By, Direction, ComparableBy, Maturity };
constexpr RecordShape<ShiftField, 5> kShiftShape{"struct Shift",
                                                 {"measure", "by", "direction", "comparable_by", "maturity"}};

// `measure` and `by` are required. When `direction` is left out, the value that Shift starts with
// stands, because nothing here assigns it.
TextResult<Shift> read_shift(RecordReader& r, const Node& node) {
    Shift shift;
    auto read_field = [&](ShiftField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case ShiftField::Measure: return assign(shift.measure, read_text(r, value));
            case ShiftField::By: return assign(shift.by, read_text(r, value));
            case ShiftField::Direction: return assign(shift.direction, read_enum(r, value, kShiftDirections));
            case ShiftField::ComparableBy: return assign(shift.comparable_by, read_optional_text(r, value));
            case ShiftField::Maturity: return assign(shift.maturity, read_optional_text(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kShiftShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kShiftShape, seen, {ShiftField::Measure, ShiftField::By}));
    return shift;
}

enum class DriverField {
    Measure,
    Direction,
    Strength,
    Confidence,
    Coefficient,
    Coefficients,
    Form,
    Intercept,
    Lag,
    Description,
    Refs
};
constexpr RecordShape<DriverField, 11> kDriverShape{
    "struct Driver",
    {"measure", "direction", "strength", "confidence", "coefficient", "coefficients", "form", "intercept", "lag",
     "description", "refs"}};

// Only `measure` is required; each other field that is left out keeps the value a new Driver
// starts with.
TextResult<Driver> read_driver(RecordReader& r, const Node& node) {
    Driver driver;
    auto read_field = [&](DriverField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case DriverField::Measure: return assign(driver.measure, read_text(r, value));
            // Direction, strength and confidence go straight to read_enum, with no way to come
            // back unset, whereas `form` below passes through read_optional and may.
            case DriverField::Direction: return assign(driver.direction, read_enum(r, value, kDriverDirections));
            case DriverField::Strength: return assign(driver.strength, read_enum(r, value, kDriverStrengths));
            case DriverField::Confidence: return assign(driver.confidence, read_enum(r, value, kDriverConfidences));
            // The single coefficient and the list are read independently: an entry may give both,
            // and both are kept without being compared.
            case DriverField::Coefficient: return assign(driver.coefficient, read_optional_number(r, value));
            case DriverField::Coefficients: return assign(driver.coefficients, read_optional_number_list(r, value));
            case DriverField::Form:
                return assign(driver.form,
                              read_optional(value, [&](const Node& n) { return read_enum(r, n, kDriverForms); }));
            case DriverField::Intercept: return assign(driver.intercept, read_optional_number(r, value));
            case DriverField::Lag: return assign(driver.lag, read_optional_count(r, value));
            case DriverField::Description: return assign(driver.description, read_optional_text(r, value));
            case DriverField::Refs: return assign(driver.refs, read_optional_text_list(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kDriverShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kDriverShape, seen, {DriverField::Measure}));
    return driver;
}

enum class MeasureField {
    Name,
    Type,
    Description,
    Expr,
    OriginalExpr,
    Filters,
    Samples,
    Synonyms,
    RollingWindow,
    InheritsFrom,
    Drivers,
    Shift,
    Meta
};
// Thirteen names in the order of MeasureField: `shift`, for example, is twelfth in both lists.
constexpr RecordShape<MeasureField, 13> kMeasureShape{
    "struct Measure",
    {"name", "type", "description", "expr", "original_expr", "filters", "samples", "synonyms", "rolling_window",
     "inherits_from", "drivers", "shift", "meta"}};

// Reads the measure entry as written into `m`; true when it gives a type (it may be missing).
TextResult<bool> read_measure(RecordReader& r, const Node& node, Measure& m) {
    // Stays false both when the `type` key is absent and when it is there without a value, so the
    // caller applies one rule to the two cases.
    bool has_type = false;
    auto read_field = [&](MeasureField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case MeasureField::Name: return assign(m.name, read_text(r, value));
            case MeasureField::Type: {
                TRY(std::optional<MeasureType> type,
                    read_optional(value, [&](const Node& n) { return read_enum(r, n, kMeasureTypes); }));
                has_type = type.has_value();
                // The measure's type is written only when one was read; until the caller has
                // looked at the returned flag, the type in `m` must not be relied on.
                if (type) m.type = *type;
                return {};
            }
            case MeasureField::Description: return assign(m.description, read_optional_text(r, value));
            case MeasureField::Expr: return assign(m.expr, read_optional_text(r, value));
            case MeasureField::OriginalExpr: return assign(m.original_expr, read_optional_text(r, value));
            case MeasureField::Filters:
                // Two layers: read_optional deals with a missing value, read_list with the
                // entries. with_reader binds the reader, because read_filter takes it as an
                // argument and the list passes only a node.
                return assign(m.filters, read_optional(value, [&](const Node& n) {
                                  return read_list<MeasureFilter>(r, n, with_reader(r, read_filter));
                              }));
            case MeasureField::Samples: return assign(m.samples, read_optional_text_list(r, value));
            case MeasureField::Synonyms: return assign(m.synonyms, read_optional_text_list(r, value));
            case MeasureField::RollingWindow:
                return assign(m.rolling_window, read_optional(value, with_reader(r, read_rolling_window)));
            case MeasureField::InheritsFrom: return assign(m.inherits_from, read_optional_text(r, value));
            case MeasureField::Drivers:
                return assign(m.drivers, read_optional(value, [&](const Node& n) {
                                  return read_list<Driver>(r, n, with_reader(r, read_driver));
                              }));
            case MeasureField::Shift: return assign(m.shift, read_optional(value, with_reader(r, read_shift)));
            case MeasureField::Meta: return assign(m.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kMeasureShape, read_field));
    // `type` is not listed as required, since whether it may be missing depends on
    // `inherits_from`, which can come later in the entry and is known for certain only after the
    // walk.
    RETURN_IF_ERROR(require_fields(r, node, kMeasureShape, seen, {MeasureField::Name}));
    return has_type;
}

}  // namespace

// Reads the inline form straight into the item it returns, which saves moving the measure twice.
TextResult<MeasureItem> read_measure_item(RecordReader& reader, const Node& node) {
    // Looked up first but used last: the inline reading wins whenever it succeeds. An entry
    // holding only `inherits_from` fails inline for want of `name` and then becomes a reference,
    // while one with `name`, `type` and `inherits_from` stays an inline measure.
    std::optional<InheritRef> inherit = read_inherit_form(node);
    TextResult<MeasureItem> item(std::in_place, std::in_place_type<Measure>);
    // Refers into `item`, so the fields are filled in place. When the inline reading fails, the
    // partly filled measure is abandoned with `item`, and a new result is returned instead.
    Measure& measure = std::get<Measure>(*item);
    // Remembers how many unknown keys earlier entries have noted, so that a failed inline attempt
    // can be undone without losing theirs.
    const std::size_t noted = reader.unknown_key_count();
    // The lambda is called at once and exists to bound the life of `inline_form`: the StringOnly
    // mode covers the reading of the entry and nothing after it.
    auto has_type = [&] {
        auto inline_form = reader.with_mode(TextMode::StringOnly);
        return read_measure(reader, node, measure);
    }();
    // Tests whether the reading succeeded, not whether a type was given; the flag itself is
    // `*has_type`.
    if (has_type) {
        // The measure type rule: a missing type is `number` for a measure that names a
        // global, and an error of its own otherwise.
        if (!*has_type) {
            // This error returns directly, with neither the reference form tried nor the wrapper
            // of fail_entry added: an entry with only `name: revenue` reports "measure 'revenue'
            // is missing required field `type`".
            if (!measure.inherits_from)
                return reader.fail(fmt::format("measure '{}' is missing required field `type`", measure.name),
                                   node.mark);
            // The path is not looked up here, and resolve_view moves inline measures as they are,
            // so the type is `number` whatever the global declares.
            measure.type = MeasureType::Number;
        }
        return item;
    }
    // Keys noted during the failed attempt are dropped, as the entry may yet be valid as a
    // reference. With 2 noted before and 3 after, the list goes back to the first 2.
    reader.forget_unknown_keys_from(noted);
    if (inherit) return MeasureItem(std::move(*inherit));
    // Neither form fits, so the inline error is passed on as the cause, together with the entry's
    // position.
    return reader.fail_entry("MeasureItem", "a measure", node.mark, has_type.error());
}

}  // namespace tessera
