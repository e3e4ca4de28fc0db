/*
 * Runs the two-argument position_at over a table of texts and offsets. Whole positions are
 * compared, offset included, so the row asking for offset 9 in "ab" also checks that it comes back
 * as 2.
 */
#include "unicode/position.hpp"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct PositionCase {
    // Does not own its bytes; the rows use string literals, which outlive the tests.
    std::string_view text;
    std::size_t offset;
    unicode::Position expected;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << "offset " << c.offset << " of \"";
    // Line ends are written as escapes, so a failing row prints on one line and "\r" stays
    // visible.
    for (char ch : c.text) {
        *os << (ch == '\n'   ? std::string_view("\\n")
                : ch == '\r' ? std::string_view("\\r")
                             : std::string_view(&ch, 1));
    }
    *os << '"';
}

class PositionAt : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionAt, CountsLinesFromOneAndColumnsInCharacters) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(unicode::position_at(c.text, c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionAt,
    testing::Values(PositionCase{"", 0, {0, 1, 1}}, PositionCase{"abc", 2, {2, 1, 3}},
                    PositionCase{"ab\ncd", 3, {3, 2, 1}}, PositionCase{"ab\ncd", 4, {4, 2, 2}},
                    // "é" is two bytes and one character.
                    PositionCase{"\xC3\xA9x", 2, {2, 1, 2}}, PositionCase{"ab", 9, {2, 1, 3}},
                    // CR LF is one line end, a lone CR is one too.
                    PositionCase{"a\r\nb", 1, {1, 1, 2}}, PositionCase{"a\r\nb", 3, {3, 2, 1}},
                    PositionCase{"a\rb", 2, {2, 2, 1}}, PositionCase{"a\r", 2, {2, 2, 1}}));

} // namespace
