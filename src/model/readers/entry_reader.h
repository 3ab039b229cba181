// Entity, dimension and measure entries: each is read first in its inline form and,
// failing that, in its inherit form (a mapping with `inherits_from`).
#pragma once

#include <optional>

#include "base/engine_error.h"
#include "base/node.h"
#include "model/readers/record_reader.h"
#include "model/records/view.h"

namespace tessera {

// Each fails, at the entry, with "data did not match any variant of untagged enum
// EntityItem" (DimensionItem, MeasureItem) when neither form fits; a measure that reads in
// full but has neither `type` nor `inherits_from` fails with
// "measure '{name}' is missing required field `type`".
TextResult<EntityItem> read_entity_item(RecordReader& reader, const Node& node);
TextResult<DimensionItem> read_dimension_item(RecordReader& reader, const Node& node);
TextResult<MeasureItem> read_measure_item(RecordReader& reader, const Node& node);

// The inherit form: a mapping whose `inherits_from` is a YAML string given once; other keys
// are skipped. Read before the inline form, which moves texts out of the node.
std::optional<InheritRef> read_inherit_form(const Node& node);

}  // namespace tessera
