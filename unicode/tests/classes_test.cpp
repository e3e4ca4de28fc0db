#include "unicode/classes.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WhiteSpace, MatchesTheProperty) {
    for (char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
          U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(unicode::is_white_space(c)) << static_cast<unsigned>(c);
    }
    // Neighbours and look-alikes that are not White_Space.
    for (char32_t c : {U'\u0008', U'\u000E', U'\u001F', U'\u0021', U'\u0084', U'\u0086', U'\u180E',
                       U'\u200B', U'\u200C', U'\u2060', U'\uFEFF', U'a', char32_t{0x110000}}) {
        EXPECT_FALSE(unicode::is_white_space(c)) << static_cast<unsigned>(c);
    }
}

} // namespace
