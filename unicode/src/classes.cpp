#include "unicode/classes.hpp"

namespace unicode {

bool is_white_space(char32_t c) {
    // White_Space is a short list fixed since Unicode 6.3; no table needed.
    switch (c) {
    case U'\u0009':
    case U'\u000A':
    case U'\u000B':
    case U'\u000C':
    case U'\u000D':
    case U'\u0020':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
        return true;
    default:
        return c >= U'\u2000' && c <= U'\u200A';
    }
}

} // namespace unicode
