// Texts copied into large blocks that are freed together: the scalars of a parsed document.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tessera {

class TextArena {
public:
    // A copy of `text` that lives until the arena is cleared or destroyed.
    std::string_view copy(std::string_view text) {
        if (text.empty()) return {};
        if (blocks_.empty() || blocks_.back().size - used_ < text.size()) add_block(text.size());
        char* out = blocks_.back().data.get() + used_;
        std::memcpy(out, text.data(), text.size());
        used_ += text.size();
        return {out, text.size()};
    }
    // Room for `size` bytes (uninitialised) that live as long as the copies: for a reader that
    // writes a text there and keeps views into it.
    char* allocate(std::size_t size) {
        if (blocks_.empty() || blocks_.back().size - used_ < size) add_block(size);
        char* out = blocks_.back().data.get() + used_;
        used_ += size;
        return out;
    }
    // Forgets every text; keeps the largest block for reuse.
    void clear();
    // The next block holds at least this many bytes (a hint: the size of the input).
    void reserve(std::size_t bytes);

private:
    void add_block(std::size_t at_least);

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // in the last block
    std::size_t next_block_ = 4096;
};

}  // namespace tessera
