#include "engine/join_graph/join_graph.h"
namespace tessera {
JoinGraph build_join_graph(const std::vector<View>&) { return {}; }
std::vector<const JoinEdge*> edges_from(const JoinGraph&, std::string_view) { return {}; }
Result<std::vector<JoinEdge>> find_join_tree(const JoinGraph&, std::string_view, const std::vector<std::string>&, const std::vector<std::string>&) { return std::vector<JoinEdge>{}; }
}
