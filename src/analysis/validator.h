// Whole-schema validation: every error collected and joined by line feeds;
// warnings written as they are found.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/promotion_table.h"
#include "base/warning_sink.h"
#include "model/records/motif.h"
#include "model/records/saved_query.h"
#include "model/records/topic.h"
#include "model/records/view.h"

namespace tessera {

struct SchemaInputs {
    const std::vector<View>* views = nullptr;
    const std::vector<Topic>* topics = nullptr;  // null: not loaded, checks skipped
    const std::vector<Motif>* motifs = nullptr;
    const std::vector<SavedQuery>* saved_queries = nullptr;
};

// `promotions`, when given, receives the measure promotion that validation computes, so that
// building a layer does not compute it again.
std::expected<void, std::string> validate_schema(const SchemaInputs& inputs,
                                                 const WarningSink& warn = write_warning_to_stderr,
                                                 PromotionTable* promotions = nullptr);

}  // namespace tessera
