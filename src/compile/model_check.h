// The deep check of a model: everything a compile would find, found before any question is asked.
#pragma once

#include <expected>
#include <string>

#include "compile/pipeline.h"

namespace tessera {

// Builds the layer from every text (as a compile does, for `inputs.dialect`), then compiles
// each view's every dimension, measure and segment alone and every step of every saved query.
// On failure the messages, one per line: the layer's own failure alone, or one line per member
// or step that does not compile, naming its text's label, its view and its member
// ("[<view_0>] measure 'orders.revenue': SQL generation error: ...").
std::expected<void, std::string> check_model(const CompileInputs& inputs);

}  // namespace tessera
