/*
 * Reads one YAML text into a topic, with its retrieval lists and default filters. Records with
 * fixed keys go through walk_fields, which hands each known key's value to a callback that stores
 * it. A filter cannot be read that way, because its operator is itself a key: its mapping is
 * scanned by hand, the first operator key is remembered, and its value is read after the scan with
 * the shape that operator calls for. The first error met is returned at once.
 */
#include "model/readers/topic_reader.h"

#include <optional>
#include <utility>

#include "model/readers/record_reader.h"
#include "model/readers/yaml_document.h"

namespace tessera {

namespace {

// The keys are matched exactly and with their case, so `eq` is an operator and `EQ` is not.
constexpr std::array<std::pair<std::string_view, TopicFilterType>, 10> kFilterOperators{{
    {"eq", TopicFilterType::Eq},
    {"neq", TopicFilterType::Neq},
    {"gt", TopicFilterType::Gt},
    {"gte", TopicFilterType::Gte},
    {"lt", TopicFilterType::Lt},
    {"lte", TopicFilterType::Lte},
    {"in", TopicFilterType::In},
    {"not_in", TopicFilterType::NotIn},
    {"in_date_range", TopicFilterType::InDateRange},
    {"not_in_date_range", TopicFilterType::NotInDateRange},
}};

// Returns nothing for a key that is no operator, which lets the caller pass over it without
// failing.
std::optional<TopicFilterType> filter_operator(std::string_view key) {
    for (const auto& [name, type] : kFilterOperators)
        if (name == key) return type;
    return std::nullopt;
}

// Gives node_to_value the result type that read_list and assign work with here. It puts no
// condition on the node's kind.
TextResult<Value> read_any(const Node& node) {
    return node_to_value(node);
}

// The operand stands one level below the operator, as in `eq: {value: 5}`. With a single field in
// the shape, the callback has nothing to choose and ignores its first argument.
enum class ScalarFilterField { Value };
constexpr RecordShape<ScalarFilterField, 1> kScalarFilterShape{"struct TopicScalarFilter", {"value"}};
enum class ArrayFilterField { Values };
constexpr RecordShape<ArrayFilterField, 1> kArrayFilterShape{"struct TopicArrayFilter", {"values"}};
enum class DateRangeFilterField { From, To };
constexpr RecordShape<DateRangeFilterField, 2> kDateRangeFilterShape{"struct TopicDateRangeFilter", {"from", "to"}};

// The value record of the filter's operator key.
TextResult<void> read_operator_value(RecordReader& r, const Node& node, TopicFilter& filter) {
    // The type must be set before the call, since it decides which shape is read and which members
    // of the filter are filled. The other members stay as constructed.
    switch (filter.type) {
        case TopicFilterType::Eq:
        case TopicFilterType::Neq:
        case TopicFilterType::Gt:
        case TopicFilterType::Gte:
        case TopicFilterType::Lt:
        case TopicFilterType::Lte: {
            // The six comparisons share one operand: `gte: {value: 10}` stores 10 in filter.value,
            // and the type alone tells it from `lt`.
            auto read_field = [&](ScalarFilterField, const Node& value) { return assign(filter.value, read_any(value)); };
            TRY(auto seen, walk_fields(r, node, kScalarFilterShape, read_field));
            return require_fields(r, node, kScalarFilterShape, seen, {ScalarFilterField::Value});
        }
        case TopicFilterType::In:
        case TopicFilterType::NotIn: {
            // The operands may differ in kind, since each element goes through read_any: `in:
            // {values: [1, a]}` gives a number and a string.
            auto read_field = [&](ArrayFilterField, const Node& value) {
                return assign(filter.values, read_list<Value>(r, value, read_any));
            };
            TRY(auto seen, walk_fields(r, node, kArrayFilterShape, read_field));
            return require_fields(r, node, kArrayFilterShape, seen, {ArrayFilterField::Values});
        }
        case TopicFilterType::InDateRange:
        case TopicFilterType::NotInDateRange: {
            auto read_field = [&](DateRangeFilterField field, const Node& value) {
                return assign(field == DateRangeFilterField::From ? filter.from : filter.to, read_any(value));
            };
            TRY(auto seen, walk_fields(r, node, kDateRangeFilterShape, read_field));
            // Both ends are required, so a range with only `from` is an error.
            return require_fields(r, node, kDateRangeFilterShape, seen,
                                  {DateRangeFilterField::From, DateRangeFilterField::To});
        }
    }
    return {};
}

// `field` and the first operator key in document order; later operator keys are ignored.
TextResult<TopicFilter> read_topic_filter(RecordReader& r, const Node& node) {
    TopicFilter filter;
    // A node that reads as empty gets past this check and is left to the missing-key checks below.
    if (!node.is_mapping() && !reads_as_empty(r, node)) return r.invalid_type(node, "struct TopicFilter");
    bool has_field = false;
    // The operator is only remembered during the scan, as `field` may come after it and a later
    // key may still fail the whole filter.
    const Node* operator_key = nullptr;
    const Node* operator_value = nullptr;
    for (auto [key, value] : node.entries()) {
        // Such a key has no text to compare with `field` or the operator names.
        if (key.is_sequence() || key.is_mapping()) return field_key_error(r, key);
        if (key.text == "field") {
            // A second `field` is an error even when it repeats the same value, unlike a second
            // operator key.
            if (has_field) return r.fail("duplicate field `field`", key.mark);
            has_field = true;
            // The guard keeps `field` on the reader's path while its value is read and ends with
            // this branch, before the next key.
            auto guard = r.enter(std::string_view(key.text));
            RETURN_IF_ERROR(assign(filter.field, read_text(r, value)));
        } else if (!operator_key) {
            // A key that is no operator leaves operator_key null, so the search goes on. In
            // `{field: status, note: x, eq: {value: a}, gt: {value: b}}`, `note` is passed over,
            // `eq` is taken and `gt` is not looked up.
            if (auto type = filter_operator(key.text)) {
                filter.type = *type;
                operator_key = &key;
                operator_value = &value;
            }
        }
    }
    // When both keys are missing, the message is about `field`, since it is checked first.
    if (!has_field) return r.fail("missing field `field`", node.mark);
    if (!operator_key) return r.fail("no variant of enum TopicFilterType found in flattened data", node.mark);
    // This guard lasts to the end of the function, so an error in the operand is placed under the
    // operator's key.
    auto guard = r.enter(std::string_view(operator_key->text));
    RETURN_IF_ERROR(read_operator_value(r, *operator_value, filter));
    return filter;
}

enum class RetrievalField { Include, Exclude };
constexpr RecordShape<RetrievalField, 2> kRetrievalShape{"struct TopicRetrievalConfig", {"include", "exclude"}};

TextResult<TopicRetrievalConfig> read_retrieval(RecordReader& r, const Node& node) {
    TopicRetrievalConfig retrieval;
    auto read_field = [&](RetrievalField field, const Node& value) {
        return assign(field == RetrievalField::Include ? retrieval.include : retrieval.exclude,
                      read_text_list(r, value));
    };
    // Neither list is required, so the set of seen fields is not kept.
    RETURN_IF_ERROR(walk_fields(r, node, kRetrievalShape, read_field));
    return retrieval;
}

enum class TopicField { Name, Description, Views, BaseView, Retrieval, DefaultFilters, Meta };
constexpr RecordShape<TopicField, 7> kTopicShape{
    "struct Topic", {"name", "description", "views", "base_view", "retrieval", "default_filters", "meta"}};

TextResult<Topic> read_topic_record(RecordReader& r, const Node& node) {
    Topic topic;
    auto read_field = [&](TopicField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case TopicField::Name: return assign(topic.name, read_text(r, value));
            case TopicField::Description: return assign(topic.description, read_optional_text(r, value));
            case TopicField::Views: return assign(topic.views, read_text_list(r, value));
            case TopicField::BaseView: return assign(topic.base_view, read_optional_text(r, value));
            case TopicField::Retrieval:
                return assign(topic.retrieval, read_optional(value, with_reader(r, read_retrieval)));
            case TopicField::DefaultFilters:
                // Two readers are nested here: the outer one deals with an optional value, the
                // inner one reads each element of the list as a filter.
                return assign(topic.default_filters, read_optional(value, [&](const Node& n) {
                                  return read_list<TopicFilter>(r, n, with_reader(r, read_topic_filter));
                              }));
            case TopicField::Meta: return assign(topic.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kTopicShape, read_field));
    // A topic must have both `name` and `views`; the other five keys may be left out.
    RETURN_IF_ERROR(require_fields(r, node, kTopicShape, seen, {TopicField::Name, TopicField::Views}));
    return topic;
}

}  // namespace

TextResult<Topic> read_topic_noting_unknown_keys(std::string_view text, Document& document,
                                                 std::vector<UnknownKey>* unknown_keys) {
    return read_yaml_record(text, document, [&](const Node& root) {
        RecordReader reader(TextMode::AnyScalar);
        auto record = read_topic_record(reader, root);
        // The keys are taken only after the record has been read without error, so a failed read
        // leaves the caller's list alone.
        if (record && unknown_keys != nullptr) *unknown_keys = reader.take_unknown_keys();
        return record;
    });
}

TextResult<Topic> read_topic(std::string_view text, Document& document) {
    return read_topic_noting_unknown_keys(text, document, nullptr);
}

}  // namespace tessera
