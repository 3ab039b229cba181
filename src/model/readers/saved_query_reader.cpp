/*
 * Turns one YAML text into a saved query: its own fields, and the query whose keys stand beside
 * them in the same mapping. The root mapping is therefore read twice, first against the saved
 * query's own shape and then by the query format's reader. Between the two passes, the keys the
 * first one did not know are judged again against the keys of both. One RecordReader goes through
 * all of this and gathers the unknown keys, and the first error ends the read.
 */
#include "model/readers/saved_query_reader.h"

#include <utility>

#include "model/query/query_reader.h"
#include "model/readers/record_reader.h"
#include "model/readers/yaml_document.h"

namespace tessera {

namespace {

// A query request written as a mapping, read with the query format's own rules. Of the keys it
// does not know, those of its top level are noted only when the mapping is the query alone (a
// saved query's own keys stand beside its inline query's).
TextResult<QueryRequest> read_query(RecordReader& r, const Node& node, bool note_top_level) {
    std::vector<UnknownKey> unknown_keys;
    auto query = read_query_request(node, &unknown_keys, note_top_level);
    // The query reader is not given the RecordReader, so its message cannot say where in the saved
    // query the mapping stands. The reader's path prefix supplies that.
    if (!query) return text_error(r.path_prefix() + query.error());
    r.note_unknown_keys_within(std::move(unknown_keys));
    return query;
}

// An enumerator is tied to its key name by position alone, so this list and the names in the shape
// must keep the same order.
enum class ParamField { Type, Values, Default, Description };
constexpr RecordShape<ParamField, 4> kParamShape{"struct SavedQueryParam",
                                                 {"type", "values", "default", "description"}};

TextResult<SavedQueryParam> read_param(RecordReader& r, const Node& node) {
    SavedQueryParam param;
    auto read_field = [&](ParamField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case ParamField::Type: return assign(param.type, read_text(r, value));
            case ParamField::Values: return assign(param.values, read_optional_text_list(r, value));
            case ParamField::Default:
                // A null leaves default_value as constructed, so `default: null` and no `default`
                // key give the same parameter.
                if (!value.is_null()) param.default_value = node_to_value(value);
                return {};
            case ParamField::Description: return assign(param.description, read_optional_text(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kParamShape, read_field));
    // This runs after the walk, so an error inside a field is reported before a missing one. Only
    // `type` is required.
    RETURN_IF_ERROR(require_fields(r, node, kParamShape, seen, {ParamField::Type}));
    return param;
}

enum class StepField { Name, Query, Description };
constexpr RecordShape<StepField, 3> kStepShape{"struct SavedQueryStep", {"name", "query", "description"}};

TextResult<SavedQueryStep> read_step(RecordReader& r, const Node& node) {
    SavedQueryStep step;
    auto read_field = [&](StepField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case StepField::Name: return assign(step.name, read_text(r, value));
            // A step keeps its query in a mapping of its own, so a top-level key the query format
            // does not know is unknown to everyone and is noted.
            case StepField::Query: return assign(step.query, read_query(r, value, true));
            case StepField::Description: return assign(step.description, read_optional_text(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kStepShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kStepShape, seen, {StepField::Name, StepField::Query}));
    return step;
}

enum class SavedQueryField { Name, Description, Params, Steps, Meta };
constexpr RecordShape<SavedQueryField, 5> kSavedQueryShape{"struct SavedQuery",
                                                           {"name", "description", "params", "steps", "meta"}};

// The saved query's own keys and those of the query written inline beside them.
constexpr std::string_view kSavedQueryKeys[] = {
    "name",           "description", "params",  "steps",  "meta",     "measures",    "dimensions",
    "filters",        "segments",    "time_dimensions", "order", "limit", "offset", "timezone",
    "ungrouped",      "through",     "motif",   "motif_params"};

TextResult<SavedQuery> read_saved_query_record(RecordReader& r, const Node& node) {
    SavedQuery saved;
    // Marks where this record's unknown keys begin, so that keys noted earlier are left out of the
    // second look below.
    const std::size_t noted = r.unknown_key_count();
    auto read_field = [&](SavedQueryField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case SavedQueryField::Name: return assign(saved.name, read_text(r, value));
            case SavedQueryField::Description: return assign(saved.description, read_optional_text(r, value));
            case SavedQueryField::Params:
                return assign(saved.params, read_named_records<SavedQueryParam>(r, value, read_param));
            case SavedQueryField::Steps:
                // read_list calls its element reader with the node alone, so with_reader supplies
                // `r` to read_step.
                return assign(saved.steps, read_list<SavedQueryStep>(r, value, with_reader(r, read_step)));
            case SavedQueryField::Meta: return assign(saved.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kSavedQueryShape, read_field));
    // The walk knows only the five keys of the shape, so an inline `measures` counts as unknown
    // there although it belongs to the query. This second look must come before read_query, which
    // adds keys judged by other rules.
    r.reconsider_unknown_keys_from(noted, kSavedQueryKeys);
    RETURN_IF_ERROR(require_fields(r, node, kSavedQueryShape, seen, {SavedQueryField::Name}));
    // The inline query: the query-request keys written beside the saved query's own keys.
    RETURN_IF_ERROR(assign(saved.query, read_query(r, node, false)));
    return saved;
}

}  // namespace

TextResult<SavedQuery> read_saved_query_noting_unknown_keys(std::string_view text, Document& document,
                                                            std::vector<UnknownKey>* unknown_keys) {
    return read_yaml_record(text, document, [&](const Node& root) {
        RecordReader reader(TextMode::AnyScalar);
        auto record = read_saved_query_record(reader, root);
        // The caller's list is replaced only on success; after a failure it keeps what it held. A
        // null pointer means the caller does not want the keys.
        if (record && unknown_keys != nullptr) *unknown_keys = reader.take_unknown_keys();
        return record;
    });
}

TextResult<SavedQuery> read_saved_query(std::string_view text, Document& document) {
    return read_saved_query_noting_unknown_keys(text, document, nullptr);
}

}  // namespace tessera
