#include "model/readers/sized_yaml_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessera {

namespace {

// libyaml 0.2's own sizes: the raw buffer, the decoded buffer (three bytes for each raw byte, as
// UTF-16 may decode to), and the first capacity of its token queue and stacks.
constexpr std::size_t kLargestRawBuffer = 16384;
constexpr std::size_t kDecodedPerRawByte = 3;
constexpr std::size_t kInitialItems = 16;
// The reader keeps up to a character's bytes and the encoding's mark in the raw buffer.
constexpr std::size_t kSmallestRawBuffer = 64;

bool known_layout() {
    static const bool known = [] {
        int major = 0, minor = 0, patch = 0;
        yaml_get_version(&major, &minor, &patch);
        return major == 0 && minor == 2;
    }();
    return known;
}

// libyaml frees its buffers with free(), so they come from malloc.
template <class T>
bool allocate(T*& start, T*& end, std::size_t count) {
    start = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (!start) return false;
    end = start + count;
    return true;
}

template <class Stack>
bool allocate_stack(Stack& stack) {
    if (!allocate(stack.start, stack.end, kInitialItems)) return false;
    stack.top = stack.start;
    return true;
}

}  // namespace

bool initialize_sized_yaml_parser(yaml_parser_t& parser, std::size_t text_size) {
    if (!known_layout()) return yaml_parser_initialize(&parser) != 0;
    std::memset(&parser, 0, sizeof parser);
    const std::size_t raw = std::clamp(text_size, kSmallestRawBuffer, kLargestRawBuffer);
    bool ok = allocate(parser.raw_buffer.start, parser.raw_buffer.end, raw) &&
              allocate(parser.buffer.start, parser.buffer.end, raw * kDecodedPerRawByte) &&
              allocate(parser.tokens.start, parser.tokens.end, kInitialItems) && allocate_stack(parser.indents) &&
              allocate_stack(parser.simple_keys) && allocate_stack(parser.states) && allocate_stack(parser.marks) &&
              allocate_stack(parser.tag_directives);
    if (!ok) {
        yaml_parser_delete(&parser);
        return false;
    }
    parser.raw_buffer.pointer = parser.raw_buffer.last = parser.raw_buffer.start;
    parser.buffer.pointer = parser.buffer.last = parser.buffer.start;
    parser.tokens.head = parser.tokens.tail = parser.tokens.start;
    return true;
}

}  // namespace tessera
