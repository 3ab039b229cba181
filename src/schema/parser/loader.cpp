#include "schema/parser/loader.h"
namespace tessera {
TextResult<std::vector<View>> load_views(const std::vector<std::string>&, const Globals*) { return std::vector<View>{}; }
TextResult<std::vector<Topic>> load_topics(const std::vector<std::string>&) { return std::vector<Topic>{}; }
TextResult<std::vector<Motif>> load_motifs(const std::vector<std::string>&) { return std::vector<Motif>{}; }
TextResult<std::vector<SavedQuery>> load_saved_queries(const std::vector<std::string>&) { return std::vector<SavedQuery>{}; }
}
