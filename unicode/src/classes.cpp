#include "unicode/classes.hpp"

#include <algorithm>
#include <span>

namespace unicode {
namespace {

struct Range {
    char32_t first;
    char32_t last; // inclusive
};

#include "classes_table.inc"

bool in(std::span<const Range> ranges, char32_t c) {
    // The first range that ends at or after c is the only one that can hold it.
    auto it = std::ranges::lower_bound(ranges, c, {}, &Range::last);
    return it != ranges.end() && it->first <= c;
}

} // namespace

bool is_white_space(char32_t c) {
    return in(white_space_ranges, c);
}

bool is_printable(char32_t c) {
    return in(printable_ranges, c);
}

bool is_grapheme_extend(char32_t c) {
    return in(grapheme_extend_ranges, c);
}

} // namespace unicode
