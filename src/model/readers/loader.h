// Loading lists of input texts into records, with source labels, and resolving
// inherit-form entries against optional global declarations.
#pragma once

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/warning_sink.h"
#include "model/records/motif.h"
#include "model/records/saved_query.h"
#include "model/records/topic.h"
#include "model/records/view.h"

namespace tessera {

struct Globals;  // schema/parser/globals.h

// Each text is labelled "<view_{i}>"; the first failure ends the load with
// "Failed to parse view YAML from {label}: {error}" or a resolution message. Every key that a
// text holds but its record does not know (a misspelt `measure:` would otherwise pass unseen)
// is a warning "Warning: [{label}] unknown key ...", once per key.
TextResult<std::vector<View>> load_views(const std::vector<std::string>& texts, const Globals* globals = nullptr,
                                         const WarningSink& warn = write_warning_to_stderr);
TextResult<std::vector<Topic>> load_topics(const std::vector<std::string>& texts,
                                           const WarningSink& warn = write_warning_to_stderr);
TextResult<std::vector<Motif>> load_motifs(const std::vector<std::string>& texts,
                                           const WarningSink& warn = write_warning_to_stderr);
TextResult<std::vector<SavedQuery>> load_saved_queries(const std::vector<std::string>& texts,
                                                       const WarningSink& warn = write_warning_to_stderr);

}  // namespace tessera
