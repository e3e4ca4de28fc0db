#pragma once

// Names that are compared without their case only in ASCII: HTML element and
// attribute names, file extensions. Every other byte compares as it is.

#include <algorithm>
#include <string_view>

namespace unicode {

inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace unicode
