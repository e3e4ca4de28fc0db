#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct LossyCase {
    std::string input;
    std::string expected; // lossy text
    bool valid;
};

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesMaximalInvalidSubparts) {
    const auto& c = GetParam();
    EXPECT_EQ(unicode::to_lossy(c.input), c.expected);
    EXPECT_EQ(unicode::is_valid(c.input), c.valid);
    EXPECT_EQ(unicode::decode(c.input).has_value(), c.valid);
    // Each character of the decoded text comes from the bytes its offsets cut out.
    const std::u32string decoded = unicode::decode_lossy(c.input);
    const std::vector<std::size_t> offsets = unicode::lossy_offsets(c.input);
    ASSERT_EQ(offsets.size(), decoded.size() + 1);
    EXPECT_EQ(offsets.back(), c.input.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_EQ(unicode::decode_lossy(c.input.substr(offsets[i], offsets[i + 1] - offsets[i])),
                  std::u32string(1, decoded[i]))
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    testing::Values(
        LossyCase{"", "", true}, LossyCase{"abc", "abc", true},
        LossyCase{"\xC3\xA9", "\xC3\xA9", true},
        LossyCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
        LossyCase{"a\xFF"
                  "b",
                  "a\xEF\xBF\xBD"
                  "b",
                  false},
        // truncated three-byte sequence: one replacement
        LossyCase{"\xE2\x82", "\xEF\xBF\xBD", false},
        LossyCase{"\xE2\x82x\xC3\xA9\xF0\x9F", "\xEF\xBF\xBDx\xC3\xA9\xEF\xBF\xBD", false},
        // overlong and surrogate forms are invalid byte by byte
        LossyCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        LossyCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
        LossyCase{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false}));

TEST(Utf8, DecodeAndEncodeRoundTrip) {
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    auto decoded = unicode::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    EXPECT_EQ(unicode::encode(*decoded), text);
}

// ASCII is skipped a block at a time; a sequence anywhere in or after a block
// (first, last or straddling byte of one) must be read as in short text.
TEST(Utf8, SequencesAroundAsciiBlocks) {
    const std::string pad(40, 'x');
    for (std::size_t at = 0; at <= 34; ++at) {
        for (const auto& [piece, lossy, valid] :
             {LossyCase{"\xC3\xA9", "\xC3\xA9", true}, LossyCase{"\xFF", "\xEF\xBF\xBD", false},
              LossyCase{"\xE2\x82", "\xEF\xBF\xBD", false}}) {
            std::string text = pad.substr(0, at) + piece + pad.substr(at);
            std::string expected = pad.substr(0, at) + lossy + pad.substr(at);
            SCOPED_TRACE(at);
            EXPECT_EQ(unicode::is_valid(text), valid);
            EXPECT_EQ(unicode::valid_prefix(text), valid ? text.size() : at);
            EXPECT_EQ(unicode::to_lossy(text), expected);
            auto decoded = unicode::decode(text);
            ASSERT_EQ(decoded.has_value(), valid);
            if (valid) {
                EXPECT_EQ(unicode::encode(*decoded), text);
                EXPECT_EQ(decoded->size(), text.size() - 1);
            }
        }
    }
}

} // namespace

TEST(Utf8, CountsCharactersAcrossWordBoundaries) {
    // Multi-byte characters placed before, across and after each eight-byte word.
    for (std::size_t prefix = 0; prefix < 10; ++prefix) {
        std::string text = std::string(prefix, 'a') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80xyz";
        EXPECT_EQ(unicode::count_characters(text), prefix + 6) << prefix;
        EXPECT_EQ(unicode::count_characters(text), unicode::decode(text)->size());
    }
}
