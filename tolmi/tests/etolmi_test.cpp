// Content documents and bodies read with the caller's buffers, and where
// their errors stand.

#include "tolmi/etolmi.hpp"
#include "tolmi/parser.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

using tolmi::Part;

// The expected error of one input. The offset counts bytes from 0, while line and column count
// from 1, so the start of a text is 0, 1, 1.
struct Located {
    std::string name;
    std::string input;
    std::string message;
    Part part;
    std::size_t offset, line, column;
};

void PrintTo(const Located& c, std::ostream* os) {
    *os << c.name;
}

// The ASSERT keeps the next line from reading an absent position. It leaves only this function, so
// a caller carries on after the failure.
void expect_at(const tolmi::Error& error, const Located& c) {
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.part, c.part);
    ASSERT_TRUE(error.position);
    EXPECT_EQ(*error.position, (unicode::Position{c.offset, c.line, c.column}));
}

// GoogleTest accepts only letters, digits and underscores in a case name, so "CR LF and a lone CR
// end lines" becomes "CR_LF_and_a_lone_CR_end_lines". Names that differ only in punctuation would
// become equal and clash.
std::string case_name(const testing::TestParamInfo<Located>& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        // Without the cast, a char with a negative value would be undefined behaviour in isalnum.
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

class MarkupErrors : public testing::TestWithParam<Located> {};

// Both readers of the grammar, the one from owned tokens to a tree and the
// one from views to HTML, stop at the same place.
TEST_P(MarkupErrors, StandWhereTheReadingStopped) {
    const Located& c = GetParam();
    auto html = tolmi::render_markup(c.input);
    ASSERT_FALSE(html);
    expect_at(html.error(), c);
    auto tokens = tolmi::lex(std::string_view(c.input));
    // An input refused by the lexer leaves no tokens to parse, so the lexer's own error has to
    // match the row and the check ends here.
    if (!tokens) {
        expect_at(tokens.error(), c);
        return;
    }
    if (auto tree = tolmi::parse(std::move(*tokens)); !tree) {
        expect_at(tree.error(), c);
    }
}

const std::string inline_expected = "Expected an inline element.";

INSTANTIATE_TEST_SUITE_P(
    Table, MarkupErrors,
    testing::Values(
        Located{"empty", "", "The supplied string cannot be empty.", Part::Markup, 0, 1, 1},
        Located{"marker outside a link", "Price: $5", inline_expected, Part::Markup, 7, 1, 8},
        Located{"line break inside bold", "ok\n_open\nmore", inline_expected, Part::Markup, 8, 2,
                6},
        Located{"end of the body", "> quoted", "Unexpected end of token stream.", Part::Markup, 8,
                1, 9},
        Located{"empty code", "<>", "Expected a token of type \"UserString\"!", Part::Markup, 1, 1,
                2},
        // columns count characters, offsets bytes
        Located{"after a two-byte character", "\xC3\xA9 *x* $", inline_expected, Part::Markup, 7, 1,
                7},
        Located{"CR LF and a lone CR end lines", "a\r\nb\r$", inline_expected, Part::Markup, 5, 3,
                1},
        Located{"a CR inside a comment does not", "# a\rb\n$", inline_expected, Part::Markup, 6, 2,
                1},
        Located{"too deep", std::string(257, '~'),
                "Inline elements are nested too deeply (more than 256 levels).", Part::Markup, 256,
                1, 257},
        Located{"no statement", "\n\n", "Statement vector cannot be empty.", Part::Markup, 0, 1,
                1}),
    case_name);

const std::string front = "\"title\" >~< \"t\"\n\"layout\" >~< \"l\"\n\"description\" >~< \"d\"\n";

class DocumentErrors : public testing::TestWithParam<Located> {};

TEST_P(DocumentErrors, CountInTheWholeDocument) {
    const Located& c = GetParam();
    auto content = tolmi::parse_content(c.input);
    ASSERT_FALSE(content);
    expect_at(content.error(), c);
}

// The separator takes five bytes, so in "(^-^) $" the marker stands six bytes after the front
// matter, in column 7. With three parts, "a(^-^)b(^-^)c", the error points at the second
// separator, offset 7, and not at the text behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentErrors,
    testing::Values(
        // the separator stands on line 4 at column 1, the body starts at column 6
        Located{"body, its first line", front + "(^-^) $", inline_expected, Part::Body,
                front.size() + 6, 4, 7},
        Located{"body, a later line", front + "(^-^)\nHi $", inline_expected, Part::Body,
                front.size() + 9, 5, 4},
        Located{"body after a blank part", front + "(^-^) \n(^-^)\n\n~ > x",
                "Unexpected end of token stream.", Part::Body, front.size() + 19, 7, 6},
        // the front matter after a blank part: "5" on line 4 at column 14
        Located{"front matter", " \n(^-^)\n\"title\" >~< \"t\"\n\"layout\" >~< 5",
                "invalid type: integer `5`, expected a string", Part::FrontMatter, 37, 4, 14},
        Located{"a third part", "a(^-^)b(^-^)c", "Could not deserialize string.", Part::Document, 7,
                1, 8},
        Located{"no part", " \n(^-^)\t", "Could not deserialize string.", Part::Document, 0, 1, 1}),
    case_name);

// One scratch serves a long body, a failing one, a short one and a whole document. Remains of an
// earlier call would show up in the exact output of a later one.
TEST(Scratch, CarriesNothingFromOneBodyToTheNext) {
    tolmi::Scratch scratch;
    EXPECT_EQ(*tolmi::render_markup("a long first body with _bold_", scratch),
              "<p>a long first body with <strong>bold</strong></p>");
    // This body fails on its second line, after the heading was read, so the next call starts from
    // a scratch whose last use broke off halfway.
    EXPECT_EQ(tolmi::render_markup("<3 ok\n$", scratch).error().message,
              "Expected an inline element.");
    EXPECT_EQ(*tolmi::render_markup("b", scratch), "<p>b</p>");
    // The front matter entries may share a line. The blank after the separator belongs to the body
    // and survives as the leading space in "<p> c</p>".
    auto content = tolmi::parse_valid_content(
        "\"title\" >~< \"t\" \"layout\" >~< \"l\" \"description\" >~< \"d\" (^-^) c", scratch);
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(content->html, "<p> c</p>");
}

} // namespace
