#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tessera {

// Free-form tags carried for the catalog; nothing depends on its order.
using MetaMap = std::unordered_map<std::string, std::vector<std::string>>;

}  // namespace tessera
