/*
 * Turns a parsed JSON or YAML node into a QueryRequest, or into the first error met, with its
 * position. Constant tables pair each key of a record with a function that reads its value and
 * with what its absence means. QueryReader walks a node against such a table, as an object or as a
 * positional array, and the table functions call back into QueryReader for nested filters, time
 * dimensions and order terms. The path to the value being read is shared state, pushed before a
 * nested read and popped after it, so that a note on an unknown key can say where the key stood.
 */
#include "model/query/query_reader.h"

#include <fmt/format.h>

#include <span>
#include <vector>

#include "base/closest_name.h"
#include "base/json_reader.h"

namespace tessera {

namespace {

using Status = std::expected<void, std::string>;

// Quoted in the "unknown variant" message only; matching goes through filter_operator_from_name.
// The names follow the order of FilterOperator, and a new operator has to be added here by hand.
constexpr std::string_view kOperatorVariants =
    "`equals`, `notEquals`, `contains`, `notContains`, `startsWith`, `notStartsWith`, `endsWith`, "
    "`notEndsWith`, `gt`, `gte`, `lt`, `lte`, `set`, `notSet`, `inDateRange`, `notInDateRange`, "
    "`beforeDate`, `beforeOrOnDate`, `afterDate`, `afterOrOnDate`, `onTheDate`";

// Where a message points. A query text read here points like a streaming reader
// would: at the last byte of an offending scalar, just before an offending array or
// object, and at the closing bracket of a record that is incomplete. Documents read
// elsewhere (YAML) point at the start of the offending node.
enum class Positions { QueryText, NodeStart };

// What a field becomes when the record does not give it.
enum class Absent {
    Default,   // its own default, in both forms
    Empty,     // absent in the object form; ends a positional record too early
    Required,  // "missing field" in the object form; ends a positional record too early
};

// Declared early because FieldSpec names it in a function pointer type, while the class body in
// turn uses FieldSpec.
class QueryReader;

template <class T>
struct FieldSpec {
    // Compared byte for byte with the key in the document, so case matters.
    std::string_view name;
    Absent absent;
    // Reads `value` and stores it in one member of `record`. A plain function pointer is enough
    // because the table lambdas capture nothing, and it lets the tables be constexpr.
    Status (*read)(const QueryReader& reader, const Node& value, T& record);
};

template <class T>
struct RecordSpec {
    std::string_view name;  // "QueryRequest", ...
    // A view of a table, not a copy: the table has to outlive the spec. The order of the fields is
    // the order of the positional form.
    std::span<const FieldSpec<T>> fields;
};

// Joins a read to its destination: an error is passed on and leaves `field` as it was, a value is
// moved in. V and F may differ as long as the assignment compiles.
template <class V, class F>
Status store(TextResult<V> result, F& field) {
    if (!result) return std::unexpected(std::move(result).error());
    field = std::move(*result);
    return {};
}

class QueryReader {
public:
    // Unknown keys are noted into `unknown_keys` when given, those of the top-level mapping only
    // when `note_top_level` (a saved query's top level also holds its own keys).
    QueryReader(Positions positions, std::vector<UnknownKey>* unknown_keys, bool note_top_level)
        : positions_(positions), unknown_keys_(unknown_keys), note_top_level_(note_top_level) {}

    std::unexpected<std::string> fail(std::string message, const Mark& mark) const {
        return std::unexpected(std::move(message) + at_mark(mark));
    }

    // The mark to report for a wrong value. For query text, an object starting at column 5 is
    // reported at column 4, and a scalar whose end mark is column 15 at column 14, its last byte.
    Mark value_mark(const Node& node) const {
        switch (positions_) {
            case Positions::NodeStart: return node.mark;
            case Positions::QueryText:
                if (node.is_sequence() || node.is_mapping()) return Mark{node.mark.line, node.mark.column - 1};
                return close_mark(node);
        }
        return node.mark;
    }

    // The end mark lies one past the node, so stepping back one column lands on the closing
    // bracket of an array or object, or on the last byte of a scalar.
    Mark close_mark(const Node& node) const {
        switch (positions_) {
            case Positions::NodeStart: return node.mark;
            case Positions::QueryText: return Mark{node.end_mark.line, node.end_mark.column - 1};
        }
        return node.mark;
    }

    std::unexpected<std::string> invalid_type(const Node& node, std::string_view expected) const {
        return fail(fmt::format("invalid type: {}, expected {}", describe_node(node), expected), value_mark(node));
    }

    TextResult<std::string> string(const Node& node) const {
        if (!node.is_string()) return invalid_type(node, "a string");
        return std::string(node.text);
    }

    TextResult<bool> boolean(const Node& node) const {
        if (node.kind != NodeKind::Bool) return invalid_type(node, "a boolean");
        return node.boolean;
    }

    // An Int node is refused with its value in the message, whereas other kinds, null and strings
    // among them, are reported as a wrong type.
    TextResult<std::uint64_t> u64(const Node& node) const {
        if (node.kind == NodeKind::UInt) return node.unsigned_integer;
        if (node.kind == NodeKind::Int) {
            return fail(fmt::format("invalid value: integer `{}`, expected u64", node.integer), value_mark(node));
        }
        return invalid_type(node, "u64");
    }

    // Reads every item with the given member function and stops at the first failure, dropping the
    // items read so far.
    template <class T>
    TextResult<std::vector<T>> sequence(const Node& node, TextResult<T> (QueryReader::*read_item)(const Node&) const) const {
        if (!node.is_sequence()) return invalid_type(node, "a sequence");
        std::vector<T> items;
        items.reserve(node.items().size());
        for (const Node& item : node.items()) {
            // Positions in paths count from 1: with no items read yet, the first one gets 0 + 1.
            path_.push_back({{}, items.size() + 1});
            auto value = (this->*read_item)(item);
            // Popped before the error check, so that path_ is balanced on the failing way out too.
            path_.pop_back();
            if (!value) return std::unexpected(std::move(value).error());
            items.push_back(std::move(*value));
        }
        return items;
    }

    TextResult<std::vector<std::string>> strings(const Node& node) const {
        return sequence(node, &QueryReader::string);
    }
    TextResult<std::vector<QueryFilter>> filters(const Node& node) const {
        return sequence(node, &QueryReader::filter);
    }
    TextResult<std::vector<TimeDimensionQuery>> time_dimensions(const Node& node) const {
        return sequence(node, &QueryReader::time_dimension);
    }
    TextResult<std::vector<OrderBy>> order(const Node& node) const { return sequence(node, &QueryReader::order_by); }

    // `null` reads as absent.
    template <class T>
    TextResult<std::optional<T>> optional(const Node& node, TextResult<T> (QueryReader::*read)(const Node&) const) const {
        // Makes `"limit": null` the same as leaving `limit` out. Fields read without this wrapper,
        // such as `measures`, reject null as a wrong type.
        if (node.is_null()) return std::optional<T>();
        auto value = (this->*read)(node);
        if (!value) return std::unexpected(std::move(value).error());
        return std::optional<T>(std::move(*value));
    }

    // Any JSON values under string keys; a repeated key keeps the later value.
    TextResult<std::map<std::string, Value>> value_map(const Node& node) const {
        if (!node.is_mapping()) return invalid_type(node, "a map");
        std::map<std::string, Value> values;
        for (auto [key, value] : node.entries()) {
            // A key that is not a string is an error here, while record_from_object passes over
            // such a key.
            if (!key.is_string()) return invalid_type(key, "a string");
            values.insert_or_assign(std::string(key.text), node_to_value(value));
        }
        return values;
    }

    // Expects a string node, which both call sites in filter_operator check first.
    TextResult<FilterOperator> operator_name(const Node& node) const {
        if (auto op = filter_operator_from_name(node.text)) return *op;
        return fail(fmt::format("unknown variant `{}`, expected one of {}", node.text, kOperatorVariants),
                    value_mark(node));
    }

    // A name, or an object whose only entry is the name with a null value.
    TextResult<FilterOperator> filter_operator(const Node& node) const {
        if (node.is_string()) return operator_name(node);
        if (!node.is_mapping()) return invalid_type(node, "enum FilterOperator");
        if (node.entries().empty()) return fail("invalid value: map, expected map with a single key", value_mark(node));
        auto [key, value] = node.entries()[0];
        if (!key.is_string()) return invalid_type(key, "variant identifier");
        // The checks run in document order: first key, its value, then further entries. So
        // `{"bogus": 1, "gt": null}` is reported as an unknown variant, not as a map with too many
        // keys.
        auto op = operator_name(key);
        if (!op) return op;
        if (!value.is_null()) return invalid_type(value, "unit");
        if (node.entries().size() > 1) {
            // Points at the second key, the first one that should not be there: in `{"gt": null,
            // "lt": null}` that is "lt".
            return fail("invalid value: map, expected map with a single key", value_mark(node.entries()[1].key));
        }
        return op;
    }

    // Accepts a record in either of two forms, keyed or positional; null and scalars fail with the
    // name of the record. Fields that the node does not give keep the value `out` came with.
    template <class T>
    Status record(const Node& node, const RecordSpec<T>& spec, T& out) const {
        if (node.is_mapping()) return record_from_object(node, spec, out);
        if (node.is_sequence()) return record_from_array(node, spec, out);
        return invalid_type(node, fmt::format("struct {}", spec.name));
    }

    TextResult<QueryFilter> filter(const Node& node) const;
    TextResult<TimeDimensionQuery> time_dimension(const Node& node) const;
    TextResult<OrderBy> order_by(const Node& node) const;
    TextResult<QueryRequest> request(const Node& node) const;

private:
    Positions positions_;
    // Not owned; null turns the noting off.
    std::vector<UnknownKey>* unknown_keys_;
    bool note_top_level_;
    // The way from the top-level record down to the value being read: field names and item
    // positions. It is mutable because the reading methods are const, so one reader must not be
    // used from two threads at once.
    mutable std::vector<PathSegment> path_;

    // An empty path_ means the top-level mapping, since nested records are reached through
    // sequence(), which pushes a position first. The note holds the path with the key appended
    // after a dot, and the closest field name of the same record when closest_name finds one.
    template <class T>
    void note_unknown_key(std::string_view key, const RecordSpec<T>& spec) const {
        if (unknown_keys_ == nullptr || (path_.empty() && !note_top_level_)) return;
        std::string path = path_text(path_);
        if (!path.empty()) path += '.';
        path += key;
        std::vector<std::string_view> names;
        names.reserve(spec.fields.size());
        for (const FieldSpec<T>& field : spec.fields) names.push_back(field.name);
        std::optional<std::string> nearest;
        if (auto near = closest_name(key, names)) nearest = std::string(*near);
        unknown_keys_->push_back({std::move(path), std::move(nearest)});
    }

    // Reads entries in document order, so the first bad entry decides the error, and missing
    // fields are looked for only once all entries have been read. Unknown keys noted before a
    // failure stay in the list.
    template <class T>
    Status record_from_object(const Node& node, const RecordSpec<T>& spec, T& out) const {
        std::vector<bool> seen(spec.fields.size(), false);
        for (auto [key, value] : node.entries()) {
            // Field names are strings, so another kind of key (YAML allows `1: x`) cannot match
            // one; it is skipped without a note.
            if (!key.is_string()) continue;
            std::size_t index = 0;
            while (index < spec.fields.size() && spec.fields[index].name != key.text) ++index;
            if (index == spec.fields.size()) {
                note_unknown_key(key.text, spec);
                continue;
            }
            // Checked before the value is read, so the second occurrence never overwrites the
            // first. Unknown keys may repeat, as they have no slot in `seen`.
            if (seen[index]) return fail(fmt::format("duplicate field `{}`", key.text), value_mark(key));
            seen[index] = true;
            path_.push_back({key.text, 0});
            Status status = spec.fields[index].read(*this, value, out);
            path_.pop_back();
            RETURN_IF_ERROR(status);
        }
        // Goes in table order, so when several required fields are missing the first in the table
        // is named. Only Required matters here: Empty and Default fields keep what `out` already
        // holds.
        for (std::size_t index = 0; index < spec.fields.size(); ++index) {
            if (!seen[index] && spec.fields[index].absent == Absent::Required) {
                return fail(fmt::format("missing field `{}`", spec.fields[index].name), close_mark(node));
            }
        }
        return {};
    }

    // Element i belongs to field i. For OrderBy, `["a"]` is enough because `desc` has a default,
    // `[]` fails with "invalid length 0, expected struct OrderBy with 2 elements", and `["a",
    // true, 1]` fails at the third element.
    template <class T>
    Status record_from_array(const Node& node, const RecordSpec<T>& spec, T& out) const {
        const std::size_t count = node.items().size();
        auto item = node.items().begin();
        for (std::size_t index = 0; index < spec.fields.size(); ++index) {
            const FieldSpec<T>& field = spec.fields[index];
            if (index < count) {
                // The iterator moves only when an element is used, so after the loop it stands on
                // the first surplus element, if there is one.
                RETURN_IF_ERROR(field.read(*this, *item++, out));
            } else if (field.absent != Absent::Default) {
                return fail(fmt::format("invalid length {}, expected struct {} with {} elements", count, spec.name,
                                        spec.fields.size()),
                            close_mark(node));
            }
        }
        if (count > spec.fields.size()) return fail("trailing characters", item->mark);
        return {};
    }
};

// Each field's reader, in declaration order (the order of the positional form).
using Reader = const QueryReader&;

// A filter's `and` and `or` lists are read with this same table, which gives nested groups. No
// field is required and no combination is checked here, so `{}` reads as an empty filter. The
// positional form needs all five elements, because `or` comes last and has no default.
constexpr FieldSpec<QueryFilter> kFilterFields[] = {
    {"member", Absent::Empty,
     [](Reader r, const Node& n, QueryFilter& f) { return store(r.optional(n, &QueryReader::string), f.member); }},
    {"operator", Absent::Empty,
     [](Reader r, const Node& n, QueryFilter& f) { return store(r.optional(n, &QueryReader::filter_operator), f.op); }},
    {"values", Absent::Default, [](Reader r, const Node& n, QueryFilter& f) { return store(r.strings(n), f.values); }},
    {"and", Absent::Empty,
     [](Reader r, const Node& n, QueryFilter& f) { return store(r.optional(n, &QueryReader::filters), f.and_filters); }},
    {"or", Absent::Empty,
     [](Reader r, const Node& n, QueryFilter& f) { return store(r.optional(n, &QueryReader::filters), f.or_filters); }},
};

// The positional form needs all three elements; null can stand for `granularity` or `date_range`.
constexpr FieldSpec<TimeDimensionQuery> kTimeDimensionFields[] = {
    {"dimension", Absent::Required,
     [](Reader r, const Node& n, TimeDimensionQuery& t) { return store(r.string(n), t.dimension); }},
    {"granularity", Absent::Empty,
     [](Reader r, const Node& n, TimeDimensionQuery& t) {
         return store(r.optional(n, &QueryReader::string), t.granularity);
     }},
    {"date_range", Absent::Empty,
     [](Reader r, const Node& n, TimeDimensionQuery& t) {
         return store(r.optional(n, &QueryReader::strings), t.date_range);
     }},
};

constexpr FieldSpec<OrderBy> kOrderFields[] = {
    {"id", Absent::Required, [](Reader r, const Node& n, OrderBy& o) { return store(r.string(n), o.id); }},
    {"desc", Absent::Default, [](Reader r, const Node& n, OrderBy& o) { return store(r.boolean(n), o.desc); }},
};

// Moving a row changes what positional queries mean. Only `motif_params` can be left off the end
// of an array: `motif`, the twelfth of thirteen fields, is Empty, so fewer than twelve elements
// are an invalid length.
constexpr FieldSpec<QueryRequest> kRequestFields[] = {
    {"measures", Absent::Default, [](Reader r, const Node& n, QueryRequest& q) { return store(r.strings(n), q.measures); }},
    {"dimensions", Absent::Default,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.strings(n), q.dimensions); }},
    {"filters", Absent::Default, [](Reader r, const Node& n, QueryRequest& q) { return store(r.filters(n), q.filters); }},
    {"segments", Absent::Default, [](Reader r, const Node& n, QueryRequest& q) { return store(r.strings(n), q.segments); }},
    {"time_dimensions", Absent::Default,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.time_dimensions(n), q.time_dimensions); }},
    {"order", Absent::Default, [](Reader r, const Node& n, QueryRequest& q) { return store(r.order(n), q.order); }},
    {"limit", Absent::Empty,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.optional(n, &QueryReader::u64), q.limit); }},
    {"offset", Absent::Empty,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.optional(n, &QueryReader::u64), q.offset); }},
    {"timezone", Absent::Empty,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.optional(n, &QueryReader::string), q.timezone); }},
    {"ungrouped", Absent::Default,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.boolean(n), q.ungrouped); }},
    {"through", Absent::Default, [](Reader r, const Node& n, QueryRequest& q) { return store(r.strings(n), q.through); }},
    {"motif", Absent::Empty,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.optional(n, &QueryReader::string), q.motif); }},
    {"motif_params", Absent::Default,
     [](Reader r, const Node& n, QueryRequest& q) { return store(r.value_map(n), q.motif_params); }},
};

// Starts from a default-constructed T, whose member initializers supply the values of absent
// fields. On failure the partly filled record is discarded. N comes from the table, so the element
// count in messages follows it.
template <class T, std::size_t N>
TextResult<T> read_record(const QueryReader& reader, const Node& node, std::string_view name,
                          const FieldSpec<T> (&fields)[N]) {
    T record;
    RETURN_IF_ERROR(reader.record(node, RecordSpec<T>{name, fields}, record));
    return record;
}

// Defined after the tables because it needs them, while their lambdas need the complete class.
TextResult<QueryFilter> QueryReader::filter(const Node& node) const {
    return read_record(*this, node, "QueryFilter", kFilterFields);
}

TextResult<TimeDimensionQuery> QueryReader::time_dimension(const Node& node) const {
    return read_record(*this, node, "TimeDimensionQuery", kTimeDimensionFields);
}

TextResult<OrderBy> QueryReader::order_by(const Node& node) const {
    return read_record(*this, node, "OrderBy", kOrderFields);
}

TextResult<QueryRequest> QueryReader::request(const Node& node) const {
    return read_record(*this, node, "QueryRequest", kRequestFields);
}

}  // namespace

// A text that does not parse fails before any field is looked at. The document lives only for this
// call; the strings of the request are copies and outlive it.
TextResult<QueryRequest> read_query_json(std::string_view text, std::vector<UnknownKey>* unknown_keys) {
    TRY(Document document, read_json(text));
    return QueryReader(Positions::QueryText, unknown_keys, true).request(document.root());
}

// Errors point at the start of a node, whichever format the node came from.
TextResult<QueryRequest> read_query_request(const Node& node, std::vector<UnknownKey>* unknown_keys,
                                            bool note_top_level) {
    return QueryReader(Positions::NodeStart, unknown_keys, note_top_level).request(node);
}

}  // namespace tessera
