// Texts copied into large blocks that are freed together: the scalars of a parsed document.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tessera {

class TextArena {
public:
    // A copy of `text` that lives until the arena is cleared or destroyed.
    std::string_view copy(std::string_view text);
    // Forgets every text; keeps the largest block for reuse.
    void clear();
    // The next block holds at least this many bytes (a hint: the size of the input).
    void reserve(std::size_t bytes);

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // in the last block
    std::size_t next_block_ = 4096;
};

}  // namespace tessera
