// Resolving `inherits_from` paths against the optional Globals, and turning a RawView
// into the loaded View.
#pragma once

#include <string_view>

#include "base/engine_error.h"
#include "model/readers/globals.h"
#include "model/records/view.h"

namespace tessera {

// Each builds the member declared by the global that the path names, or fails with the
// path, no-globals, not-found or type message of its kind.
TextResult<Entity> resolve_entity_path(std::string_view path, const Globals* globals);
TextResult<Dimension> resolve_dimension_path(std::string_view path, const Globals* globals);
TextResult<Measure> resolve_measure_path(std::string_view path, const Globals* globals);

// Entities, then dimensions, then measures, each in file order: inherit-form entries are
// replaced by the resolved member (the first failure ends the view); an inline entity with
// `inherits_from` is completed from its global when the path resolves.
TextResult<View> resolve_view(RawView raw, const Globals* globals);

}  // namespace tessera
