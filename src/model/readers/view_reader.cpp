/*
 * Reads one YAML text into a RawView, the form of a view before its inheritance is worked out.
 * Each record type pairs a list of key names with an enum, and a callback stores the value of each
 * key that walk_fields recognises. The view's callback calls the readers of its nested lists in
 * turn, all with the same RecordReader, so unknown keys from every depth gather in one place.
 * Required keys are checked once a record's walk is over, and the first error ends the whole read.
 */
#include "model/readers/view_reader.h"

#include <string>
#include <utility>
#include <vector>

#include "model/readers/entry_reader.h"
#include "model/readers/record_reader.h"
#include "model/readers/refresh_key_reader.h"
#include "model/readers/yaml_document.h"

namespace tessera {

namespace {

enum class SegmentField { Name, Expr, Description, InheritsFrom, Meta };
// The names must stand in the order of the enumerators above, since nothing else links a key to
// its field.
constexpr RecordShape<SegmentField, 5> kSegmentShape{"struct Segment",
                                                     {"name", "expr", "description", "inherits_from", "meta"}};

TextResult<Segment> read_segment(RecordReader& r, const Node& node) {
    Segment segment;
    // The callback captures `segment` by reference and fills it in place. It runs once for each
    // field the walk hands over, in whatever order the text has them.
    auto read_field = [&](SegmentField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case SegmentField::Name: return assign(segment.name, read_text(r, value));
            case SegmentField::Expr: return assign(segment.expr, read_text(r, value));
            case SegmentField::Description: return assign(segment.description, read_optional_text(r, value));
            case SegmentField::InheritsFrom: return assign(segment.inherits_from, read_optional_text(r, value));
            case SegmentField::Meta: return assign(segment.meta, read_meta(r, value));
        }
        // Each enumerator returns inside the switch; this covers a value outside the enum, so that
        // the lambda always returns something.
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kSegmentShape, read_field));
    // A segment needs both its name and its expression. With `inherits_from` but no `expr` it is
    // still an error.
    RETURN_IF_ERROR(require_fields(r, node, kSegmentShape, seen, {SegmentField::Name, SegmentField::Expr}));
    return segment;
}

enum class PreAggregationField { Name, Dimensions, Measures, TimeDimension, Granularity, RefreshKey };
constexpr RecordShape<PreAggregationField, 6> kPreAggregationShape{
    "struct PreAggregation", {"name", "dimensions", "measures", "time_dimension", "granularity", "refresh_key"}};

TextResult<PreAggregation> read_pre_aggregation(RecordReader& r, const Node& node) {
    PreAggregation pre;
    auto read_field = [&](PreAggregationField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case PreAggregationField::Name: return assign(pre.name, read_text(r, value));
            case PreAggregationField::Dimensions: return assign(pre.dimensions, read_text_list(r, value));
            case PreAggregationField::Measures: return assign(pre.measures, read_text_list(r, value));
            case PreAggregationField::TimeDimension: return assign(pre.time_dimension, read_optional_text(r, value));
            case PreAggregationField::Granularity: return assign(pre.granularity, read_optional_text(r, value));
            // The same function reads the view's own refresh key, so both places take the same
            // forms.
            case PreAggregationField::RefreshKey: return assign(pre.refresh_key, read_refresh_key(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kPreAggregationShape, read_field));
    // Only the name is required. A pre-aggregation without `dimensions` or `measures` is accepted
    // here and keeps those lists as constructed.
    RETURN_IF_ERROR(require_fields(r, node, kPreAggregationShape, seen, {PreAggregationField::Name}));
    return pre;
}

// A new field needs three matching changes: an enumerator here, its key at the same position in
// the shape with the count raised, and a case in read_raw_view. A key put in the wrong place would
// send its value to another field.
enum class ViewField {
    Name,
    Description,
    Label,
    Datasource,
    Dialect,
    Table,
    Sql,
    Extends,
    Entities,
    Dimensions,
    Measures,
    Segments,
    PreAggregations,
    RefreshKey,
    Meta
};
constexpr RecordShape<ViewField, 15> kViewShape{
    "struct RawView",
    {"name", "description", "label", "datasource", "dialect", "table", "sql", "extends", "entities", "dimensions",
     "measures", "segments", "pre_aggregations", "refresh_key", "meta"}};

TextResult<RawView> read_raw_view(RecordReader& r, const Node& node) {
    RawView view;
    auto read_field = [&](ViewField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case ViewField::Name: return assign(view.name, read_text(r, value));
            case ViewField::Description: return assign(view.description, read_optional_text(r, value));
            case ViewField::Label: return assign(view.label, read_optional_text(r, value));
            case ViewField::Datasource: return assign(view.datasource, read_optional_text(r, value));
            case ViewField::Dialect: return assign(view.dialect, read_optional_text(r, value));
            case ViewField::Table: return assign(view.table, read_optional_text(r, value));
            case ViewField::Sql: return assign(view.sql, read_optional_text(r, value));
            // Kept as plain text: the base view is not looked up here, as it may come from a text
            // that has not been read yet.
            case ViewField::Extends: return assign(view.extends, read_optional_text(r, value));
            case ViewField::Entities:
                // Entities, dimensions and measures are read as items, which may be written inline
                // or inherit from elsewhere. The choice between the two forms is left to the item
                // readers.
                return assign(view.entities, read_list<EntityItem>(r, value, with_reader(r, read_entity_item)));
            case ViewField::Dimensions:
                return assign(view.dimensions, read_list<DimensionItem>(r, value, with_reader(r, read_dimension_item)));
            case ViewField::Measures:
                return assign(view.measures, read_list<MeasureItem>(r, value, with_reader(r, read_measure_item)));
            case ViewField::Segments:
                // Segments and pre-aggregations are read straight into their final records, by the
                // two readers above.
                return assign(view.segments, read_list<Segment>(r, value, with_reader(r, read_segment)));
            case ViewField::PreAggregations:
                return assign(view.pre_aggregations,
                              read_list<PreAggregation>(r, value, with_reader(r, read_pre_aggregation)));
            case ViewField::RefreshKey: return assign(view.refresh_key, read_refresh_key(r, value));
            case ViewField::Meta: return assign(view.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kViewShape, read_field));
    // Only the name is checked. A text of just `name: orders` gives a view, and one with both
    // `table` and `sql` passes too, so rules between fields are for the code that uses the
    // RawView.
    RETURN_IF_ERROR(require_fields(r, node, kViewShape, seen, {ViewField::Name}));
    return view;
}

}  // namespace

TextResult<RawView> read_view_noting_unknown_keys(std::string_view text, Document& document,
                                                  std::vector<UnknownKey>* unknown_keys) {
    return read_yaml_record(text, document, [&](const Node& root) {
        // A new reader for each text keeps the noted keys of one view apart from those of the
        // next.
        RecordReader reader(TextMode::AnyScalar);
        auto record = read_raw_view(reader, root);
        // The keys are moved out only when the record is good and the caller asked for them;
        // otherwise they go away with the reader.
        if (record && unknown_keys != nullptr) *unknown_keys = reader.take_unknown_keys();
        return record;
    });
}

TextResult<RawView> read_view(std::string_view text, Document& document) {
    return read_view_noting_unknown_keys(text, document, nullptr);
}

}  // namespace tessera
