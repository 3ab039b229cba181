// The loaded model of one call, read-only once built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/join_graph.h"
#include "analysis/promotion_table.h"
#include "base/engine_error.h"
#include "model/records/motif.h"
#include "model/records/saved_query.h"
#include "model/records/topic.h"
#include "model/records/view.h"

namespace tessera {

enum class MemberKind { Dimension, Measure };

struct SemanticLayer {
    std::vector<View> views;  // input order
    std::vector<Topic> topics;
    std::vector<Motif> motifs;
    std::vector<SavedQuery> saved_queries;
    PromotionTable promotions;
    JoinGraph join_graph;

    SemanticLayer() = default;
    // The index views the views' names: a layer moves, never copies.
    SemanticLayer(SemanticLayer&&) = default;
    SemanticLayer& operator=(SemanticLayer&&) = default;
    SemanticLayer(const SemanticLayer&) = delete;
    SemanticLayer& operator=(const SemanticLayer&) = delete;

    const View* find_view(std::string_view name) const;
    // The kind of "view.member". A dimension and a measure of one name: the measure wins,
    // matching the lookup order of templates (measure first).
    std::optional<MemberKind> member_kind(std::string_view path) const;
    // The keys of the view's primary entities, concatenated; empty when it declares none.
    std::vector<std::string> primary_keys(std::string_view view) const;
    const Dimension* find_dimension(std::string_view view, std::string_view name) const;
    const Measure* find_measure(std::string_view view, std::string_view name) const;
    const Segment* find_segment(std::string_view view, std::string_view name) const;

    std::unordered_map<std::string_view, std::size_t> view_index;  // first view of each name
};

struct LayerInputs {
    std::vector<View> views;
    std::vector<Topic> topics;
    std::vector<Motif> motifs;
    std::vector<SavedQuery> saved_queries;
    bool has_topics = false, has_motifs = false, has_saved_queries = false;
};

// Validation (as a SchemaError) with its promotion table, join graph, view index.
Result<SemanticLayer> build_semantic_layer(LayerInputs inputs);

}  // namespace tessera
