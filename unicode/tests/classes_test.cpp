/*
 * Checks the three character-class lookups against one table. Each row pairs a code point with the
 * answer expected from each lookup, and the parameterised test runs once per row, asking all three
 * about the same character. Some rows stand on both sides of a range edge, such as U+036F and
 * U+0370, where a bound off by one would show.
 */
#include "unicode/classes.hpp"

#include <gtest/gtest.h>

namespace {

// Rows are filled by position and the three flags share a type, so reordering them would still
// compile but swap the expectations.
struct ClassCase {
    // Wide enough for values that are no character, such as 0xD800 or 0x110000, which the rows
    // build from numbers because a character literal cannot name them.
    char32_t c;
    bool white_space;
    bool printable;
    // Independent of `printable`: U+0300 has both, U+200C only this one.
    bool grapheme_extend;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside ClassCase; a
// failing row is then named by its code point.
void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << "U+" << std::hex << static_cast<unsigned>(c.c);
}

class Classes : public testing::TestWithParam<ClassCase> {};

TEST_P(Classes, FollowTheCharacterDatabase) {
    const ClassCase& c = GetParam();
    // EXPECT rather than ASSERT, so one wrong answer does not hide the other two.
    EXPECT_EQ(unicode::is_white_space(c.c), c.white_space);
    EXPECT_EQ(unicode::is_printable(c.c), c.printable);
    EXPECT_EQ(unicode::is_grapheme_extend(c.c), c.grapheme_extend);
}

// Combining marks are printable by category; they are escaped for being
// Grapheme_Extend. Range edges of the tables, characters that look alike, and code points
// beyond the last one.
INSTANTIATE_TEST_SUITE_P(
    Table, Classes,
    testing::Values(
        ClassCase{U'\0', false, false, false}, ClassCase{U'\t', true, false, false},
        ClassCase{U'\r', true, false, false}, ClassCase{U'\u000E', false, false, false},
        ClassCase{U'\u001F', false, false, false}, ClassCase{U' ', true, true, false},
        ClassCase{U'!', false, true, false}, ClassCase{U'~', false, true, false},
        ClassCase{U'\u007F', false, false, false}, ClassCase{U'\u0085', true, false, false},
        ClassCase{U'\u00A0', true, false, false}, ClassCase{U'\u00AD', false, false, false},
        ClassCase{U'é', false, true, false}, ClassCase{U'\u0300', false, true, true},
        ClassCase{U'\u036F', false, true, true}, ClassCase{U'\u0370', false, true, false},
        ClassCase{U'\u0378', false, false, false}, // unassigned
        ClassCase{U'\u1680', true, false, false}, ClassCase{U'\u180E', false, false, false},
        ClassCase{U'\u2000', true, false, false}, ClassCase{U'\u200A', true, false, false},
        ClassCase{U'\u200B', false, false, false}, ClassCase{U'\u200C', false, false, true},
        ClassCase{U'\u200D', false, false, false}, ClassCase{U'\u2028', true, false, false},
        ClassCase{U'\u2029', true, false, false}, ClassCase{U'\u202F', true, false, false},
        ClassCase{U'\u205F', true, false, false}, ClassCase{U'\u3000', true, false, false},
        ClassCase{U'\u4E00', false, true, false}, ClassCase{U'\uE000', false, false, false},
        ClassCase{U'\uFE0F', false, true, true}, ClassCase{U'\uFEFF', false, false, false},
        ClassCase{U'\uFFFD', false, true, false}, ClassCase{U'\U0001F600', false, true, false},
        ClassCase{U'\U000E0100', false, true, true}, ClassCase{U'\U0010FFFF', false, false, false},
        ClassCase{char32_t{0xD800}, false, false, false},
        ClassCase{char32_t{0x110000}, false, false, false},
        ClassCase{char32_t{0xFFFFFFFF}, false, false, false}));

} // namespace
