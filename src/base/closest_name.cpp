/*
 * Suggests a known name for a mistyped one by measuring the edit distance to each candidate and
 * keeping the smallest within a limit that grows with the name. Candidates whose length alone
 * rules them out are skipped before the costlier measurement.
 */
#include "base/closest_name.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tessera {

namespace {

// Optimal string alignment distance over bytes, three rows at a time.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // A swap of neighbours looks two rows back, hence the third row.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Turning an empty prefix into j bytes takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // The last two bytes are the same pair in reverse, so "ordres" is one edit from
            // "orders" instead of two.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Two swaps rotate the rows: the finished one becomes `previous`, and the oldest is
        // overwritten in the next round.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

}  // namespace

std::optional<std::string_view> closest_name(std::string_view name, std::span<const std::string_view> candidates) {
    // Six bytes allow two edits; names under six bytes allow one.
    const std::size_t limit = std::max<std::size_t>(1, name.size() / 3);
    std::optional<std::string_view> best;
    std::size_t best_distance = limit + 1;
    for (std::string_view candidate : candidates) {
        // Lengths further apart than the limit cannot be within it.
        std::size_t gap =
            candidate.size() > name.size() ? candidate.size() - name.size() : name.size() - candidate.size();
        if (gap > limit) continue;
        std::size_t distance = edit_distance(name, candidate);
        // Strictly smaller, which lets the earlier candidate keep a tie.
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace tessera
