/*
 * Reads one motif from YAML text. The text is parsed into the caller's document, and the root node
 * is walked by read_motif_record, which passes parameters and output columns to readers of their
 * own. One RecordReader is shared by the whole walk, so it gathers the unknown keys of nested
 * records too, and they are handed out only when the motif was read successfully.
 */
#include "model/readers/motif_reader.h"

#include <utility>

#include "model/readers/record_reader.h"
#include "model/readers/yaml_document.h"

namespace tessera {

namespace {

constexpr EnumShape<MotifKind, 2> kMotifKinds{"MotifKind",
                                              {{{"builtin", MotifKind::Builtin}, {"custom", MotifKind::Custom}}}};
constexpr EnumShape<MotifParamType, 5> kParamTypes{"MotifParamType",
                                                   {{{"measure", MotifParamType::Measure},
                                                     {"dimension", MotifParamType::Dimension},
                                                     {"number", MotifParamType::Number},
                                                     {"string", MotifParamType::String},
                                                     {"enum", MotifParamType::Enum}}}};
constexpr EnumShape<MotifConstraint, 2> kConstraints{
    "MotifConstraint", {{{"numeric", MotifConstraint::Numeric}, {"temporal", MotifConstraint::Temporal}}}};

enum class ParamField { Type, Constraints, Default, Description, Values };
// The names stand in the order of ParamField, which is the only link between the two. There is no
// `name` among them, because parameters are read as named records and a `name` key inside one is
// not a known field.
constexpr RecordShape<ParamField, 5> kParamShape{"struct MotifParam",
                                                 {"type", "constraints", "default", "description", "values"}};

// `type` is the one required field. `values` is stored without being checked against it, so an
// `enum` parameter without values passes here.
TextResult<MotifParam> read_param(RecordReader& r, const Node& node) {
    MotifParam param;
    auto read_field = [&](ParamField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case ParamField::Type: return assign(param.type, read_enum(r, value, kParamTypes));
            case ParamField::Constraints:
                // Constraints are read as a plain list, without the read_optional step that lets
                // other fields come back unset.
                return assign(param.constraints, read_list<MotifConstraint>(r, value, [&](const Node& item) {
                                  return read_enum(r, item, kConstraints);
                              }));
            case ParamField::Default:
                // A null default counts as no default: `default:` with nothing after it leaves
                // default_value just as if the key were absent.
                if (!value.is_null()) param.default_value = node_to_value(value);
                return {};
            case ParamField::Description: return assign(param.description, read_optional_text(r, value));
            case ParamField::Values: return assign(param.values, read_optional_text_list(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kParamShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kParamShape, seen, {ParamField::Type}));
    return param;
}

enum class OutputField { Name, Expr };
constexpr RecordShape<OutputField, 2> kOutputShape{"struct MotifOutputColumn", {"name", "expr"}};

TextResult<MotifOutputColumn> read_output(RecordReader& r, const Node& node) {
    MotifOutputColumn column;
    auto read_field = [&](OutputField field, const Node& value) {
        // With two fields a plain choice replaces the switch; a third field would land in `expr`
        // without any warning, so adding one means writing the switch.
        return assign(field == OutputField::Name ? column.name : column.expr, read_text(r, value));
    };
    TRY(auto seen, walk_fields(r, node, kOutputShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kOutputShape, seen, {OutputField::Name, OutputField::Expr}));
    return column;
}

// `adds` is another spelling of `outputs`, so giving both is a duplicate field.
enum class MotifField { Name, Description, Type, Params, Returns, Outputs, Meta };
// The last two arguments send the key `adds` to MotifField::Outputs, so it is read by the same
// branch as `outputs` and needs no enumerator.
constexpr RecordShape<MotifField, 7> kMotifShape{
    "struct Motif",
    {"name", "description", "type", "params", "returns", "outputs", "meta"},
    "adds",
    MotifField::Outputs};

// Only `name` is required. A motif without `type` keeps the kind that a new Motif starts with.
TextResult<Motif> read_motif_record(RecordReader& r, const Node& node) {
    Motif motif;
    auto read_field = [&](MotifField field, const Node& value) -> TextResult<void> {
        switch (field) {
            case MotifField::Name: return assign(motif.name, read_text(r, value));
            case MotifField::Description: return assign(motif.description, read_optional_text(r, value));
            case MotifField::Type: return assign(motif.kind, read_enum(r, value, kMotifKinds));
            // read_param is passed as it stands, not through with_reader as read_output is below,
            // because read_named_records is given a function that takes the reader itself.
            case MotifField::Params: return assign(motif.params, read_named_records<MotifParam>(r, value, read_param));
            case MotifField::Returns: return assign(motif.returns, read_optional_text(r, value));
            case MotifField::Outputs:
                return assign(motif.outputs, read_list<MotifOutputColumn>(r, value, with_reader(r, read_output)));
            case MotifField::Meta: return assign(motif.meta, read_meta(r, value));
        }
        return {};
    };
    TRY(auto seen, walk_fields(r, node, kMotifShape, read_field));
    RETURN_IF_ERROR(require_fields(r, node, kMotifShape, seen, {MotifField::Name}));
    return motif;
}

}  // namespace

TextResult<Motif> read_motif_noting_unknown_keys(std::string_view text, Document& document,
                                                 std::vector<UnknownKey>* unknown_keys) {
    return read_yaml_record(text, document, [&](const Node& root) {
        RecordReader reader(TextMode::AnyScalar);
        auto record = read_motif_record(reader, root);
        // The reader ends with this lambda, so its keys are taken now. Assignment replaces what
        // the caller's vector held, even with an empty list; on failure the vector is left alone.
        // A null pointer means the caller does not want the keys.
        if (record && unknown_keys != nullptr) *unknown_keys = reader.take_unknown_keys();
        return record;
    });
}

// For callers that have no use for unknown keys: they are still tolerated, but nobody is told of
// them.
TextResult<Motif> read_motif(std::string_view text, Document& document) {
    return read_motif_noting_unknown_keys(text, document, nullptr);
}

}  // namespace tessera
