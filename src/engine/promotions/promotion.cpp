#include "engine/promotions/promotion_table.h"
namespace tessera {
TextResult<PromotionTable> promote_measures(const std::vector<View>&) { return PromotionTable{}; }
}
