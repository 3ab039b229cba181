// The individual checks of schema validation, in the order the validator runs them.
// Each appends its error messages in record order; warnings go to the sink.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/warning_sink.h"
#include "model/records/motif.h"
#include "model/records/saved_query.h"
#include "model/records/topic.h"
#include "model/records/view.h"

namespace tessera {

// Names declared across the whole schema (views of the views' own names); only membership is
// ever asked.
struct SchemaNames {
    std::unordered_map<std::string_view, const View*> views;  // the first view of each name
    std::unordered_set<std::string_view> entities;            // any type
    std::unordered_set<std::string_view> primary_entities;
    std::unordered_set<std::string_view> lifespan_entities;  // entities declared with a lifespan somewhere

    explicit SchemaNames(const std::vector<View>& all_views);
    bool has_view(std::string_view name) const { return views.contains(name); }
};

using Errors = std::vector<std::string>;

void check_view_names(const std::vector<View>& views, Errors& errors);
void check_view_members(const View& view, Errors& errors);
void warn_unmatched_foreign_entities(const std::vector<View>& views, const SchemaNames& names, const WarningSink& warn);
void check_measure_references(const std::vector<View>& views, const SchemaNames& names, Errors& errors);
void check_lifespan_sources(const std::vector<View>& views, const SchemaNames& names, Errors& errors);
void check_shift_measures(const std::vector<View>& views, const SchemaNames& names, Errors& errors);
void check_entity_parents(const std::vector<View>& views, const SchemaNames& names, Errors& errors);
void check_drivers(const std::vector<View>& views, Errors& errors);

void check_topics(const std::vector<Topic>& topics, const SchemaNames& names, Errors& errors);
void check_motifs(const std::vector<Motif>& motifs, Errors& errors);
void check_saved_queries(const std::vector<SavedQuery>& queries, Errors& errors);

}  // namespace tessera
