#include "model/records/saved_query.h"

namespace tessera {

std::vector<SavedQueryStep> SavedQuery::effective_steps() const {
    if (!steps.empty()) return steps;
    if (query.measures.empty() && query.dimensions.empty()) return {};
    return {SavedQueryStep{name, query, description}};
}

}  // namespace tessera
