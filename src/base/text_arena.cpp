/*
 * Grows the arena block by block and recycles it: only the last block takes new texts, and adding
 * a block leaves earlier texts where they are.
 */
#include "base/text_arena.h"

#include <algorithm>
#include <cstring>

namespace tessera {

void TextArena::add_block(std::size_t at_least) {
    std::size_t size = std::max(next_block_, at_least);
    blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size});
    used_ = 0;
    // Sizes double up to 16 MiB: 4096, then 8192; a larger single request still gets a block of
    // its full size.
    next_block_ = std::min<std::size_t>(size * 2, std::size_t{1} << 24);
}

void TextArena::clear() {
    if (blocks_.size() > 1) {
        auto largest = std::max_element(blocks_.begin(), blocks_.end(),
                                        [](const Block& a, const Block& b) { return a.size < b.size; });
        Block keep = std::move(*largest);
        blocks_.clear();
        blocks_.push_back(std::move(keep));
    }
    used_ = 0;
}

void TextArena::reserve(std::size_t bytes) {
    if (!blocks_.empty() && blocks_.back().size - used_ >= bytes) return;
    next_block_ = std::max(next_block_, bytes);
}

}  // namespace tessera
