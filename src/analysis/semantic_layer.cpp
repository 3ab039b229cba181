/*
 * Turns the loaded inputs into a layer that is complete before anyone sees it, then answers name
 * lookups on it. Building validates first, then moves the records in, then derives the join graph
 * and the name index from their final place. Every lookup goes through find_view and the index,
 * and an unknown view gives a null pointer, no kind or an empty list, never an error.
 */
#include "analysis/semantic_layer.h"

#include "analysis/validator.h"

namespace tessera {

const View* SemanticLayer::find_view(std::string_view name) const {
    // The index holds positions rather than pointers, so the second step reads the view out of the
    // vector.
    auto it = view_index.find(name);
    return it == view_index.end() ? nullptr : &views[it->second];
}

// For "a.b.c" this tries view "a" with member "b.c", then view "a.b" with member "c". A view that
// exists but lacks the member does not end the search.
std::optional<MemberKind> SemanticLayer::member_kind(std::string_view path) const {
    // A view's name may hold a dot itself: every split is tried, the shortest view name first.
    for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', dot + 1)) {
        const View* view = find_view(path.substr(0, dot));
        if (view == nullptr) continue;
        std::string_view member = path.substr(dot + 1);
        if (view->find_measure(member)) return MemberKind::Measure;
        if (view->find_dimension(member)) return MemberKind::Dimension;
    }
    return std::nullopt;
}

// An unknown view and a view without primary entities both give an empty list, so callers cannot
// tell them apart here.
std::vector<std::string> SemanticLayer::primary_keys(std::string_view name) const {
    std::vector<std::string> keys;
    const View* view = find_view(name);
    if (view == nullptr) return keys;
    for (const Entity& e : view->entities) {
        if (e.type != EntityType::Primary) continue;
        auto list = e.key_list();
        keys.insert(keys.end(), list.begin(), list.end());
    }
    return keys;
}

const Dimension* SemanticLayer::find_dimension(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_dimension(name) : nullptr;
}

const Measure* SemanticLayer::find_measure(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_measure(name) : nullptr;
}

const Segment* SemanticLayer::find_segment(std::string_view view, std::string_view name) const {
    const View* v = find_view(view);
    return v ? v->find_segment(name) : nullptr;
}

Result<SemanticLayer> build_semantic_layer(LayerInputs inputs) {
    // The schema points into `inputs`, so validation has to finish before the records are moved
    // out below.
    SchemaInputs schema{&inputs.views, inputs.has_topics ? &inputs.topics : nullptr,
                        inputs.has_motifs ? &inputs.motifs : nullptr,
                        inputs.has_saved_queries ? &inputs.saved_queries : nullptr};
    SemanticLayer layer;
    if (auto valid = validate_schema(schema, write_warning_to_stderr, &layer.promotions); !valid)
        return schema_error(std::move(valid).error());

    // Moving the vector hands over its buffer, so the names that the promotion table already views
    // stay where they are.
    layer.views = std::move(inputs.views);
    layer.topics = std::move(inputs.topics);
    layer.motifs = std::move(inputs.motifs);
    layer.saved_queries = std::move(inputs.saved_queries);

    layer.join_graph = build_join_graph(layer.views);

    layer.view_index.reserve(layer.views.size());
    // try_emplace leaves an existing entry alone, so of two views with one name the earlier is
    // found.
    for (std::size_t i = 0; i < layer.views.size(); ++i) layer.view_index.try_emplace(layer.views[i].name, i);
    return layer;
}

}  // namespace tessera
