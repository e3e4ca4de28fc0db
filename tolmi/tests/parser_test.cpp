// The parser's guards against hand-built token lists, the tree shapes that
// HTML does not show, and the bound on nesting.

#include "tolmi/etolmi.hpp"
#include "tolmi/parser.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using tolmi::Token;
using K = tolmi::TokenKind;

// The two empty trailing fields are enough here, since these tests compare messages and values but
// no positions.
Token tok(K kind) {
    return Token{kind, std::nullopt, {}, {}};
}
Token str(std::string value) {
    return Token{K::UserString, std::move(value), {}, {}};
}
// A text token without its text, which the lexer never makes.
Token hollow() {
    return tok(K::UserString);
}

// The angles stand the other way round than in code: an image begins with CloseAngle and ends with
// OpenAngle. The alt text comes before the source.
std::vector<Token> image(Token alt, Token src) {
    return {tok(K::CloseAngle),  tok(K::OpenBracket),  tok(K::ImageMarker), tok(K::OpenSquare),
            std::move(alt),      tok(K::CloseSquare),  tok(K::OpenSquare),  std::move(src),
            tok(K::CloseSquare), tok(K::CloseBracket), tok(K::OpenAngle)};
}

// The same frame as an image, but with the link marker and three bracketed texts in the order alt,
// label, href.
std::vector<Token> link(Token alt, Token label, Token href) {
    return {tok(K::CloseAngle),   tok(K::OpenBracket), tok(K::LinkMarker), tok(K::OpenSquare),
            std::move(alt),       tok(K::CloseSquare), tok(K::OpenSquare), std::move(label),
            tok(K::CloseSquare),  tok(K::OpenSquare),  std::move(href),    tok(K::CloseSquare),
            tok(K::CloseBracket), tok(K::OpenAngle)};
}

struct GuardCase {
    std::string name;
    std::vector<Token> tokens;
    std::string message;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseGuards : public testing::TestWithParam<GuardCase> {};

// These lists go straight to the parser, which must refuse them without relying on what the lexer
// guarantees.
TEST_P(ParseGuards, RefuseHandBuiltTokens) {
    auto result = tolmi::parse(GetParam().tokens);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, GetParam().message);
}

// A text token without a value gets a different message depending on its place: alone it is
// missing link text, between angles missing code, and in an image or link it is named after its
// slot.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseGuards,
    testing::Values(
        GuardCase{"no tokens", {}, "Token stream cannot be empty."},
        GuardCase{"text without value", {hollow()}, "Expected link text."},
        GuardCase{"code without value",
                  {tok(K::OpenAngle), hollow(), tok(K::CloseAngle)},
                  "Expected code."},
        GuardCase{"image alt", image(hollow(), str("s")), "Expected \"alt\" text."},
        GuardCase{"image src", image(str("a"), hollow()), "Expected a URL."},
        GuardCase{"link label", link(str("a"), hollow(), str("h")), "Expected link text."},
        GuardCase{"link href", link(str("a"), str("l"), hollow()), "Expected a URL."},
        // the values are checked in order, after the whole frame matched
        GuardCase{"link all", link(hollow(), hollow(), hollow()), "Expected \"alt\" text."}),
    [](const auto& param_info) {
        // The names above hold only letters and spaces, so replacing the spaces is enough to make
        // them valid for GoogleTest.
        std::string name = param_info.param.name;
        std::ranges::replace(name, ' ', '_');
        return name;
    });

// Calls the single steps directly, so each one has to check its first token itself instead of
// counting on a caller that has already looked at it.
TEST(ParserSteps, GuardTheirOwnPreconditions) {
    tolmi::Parser heading({str("x")});
    EXPECT_EQ(heading.parse_heading().error().message, "Expected a heading marker.");

    // A paragraph cannot begin with any of these four kinds. The kind's name is added to a failure
    // to tell the loop's turns apart.
    for (K stop : {K::NewLine, K::Squiggly, K::UserComment, K::HeadingMarker}) {
        tolmi::Parser paragraph({tok(stop)});
        EXPECT_EQ(paragraph.parse_paragraph().error().message, "Empty paragraph.")
            << tolmi::kind_name(stop);
    }

    // peek counts from the current position: with two tokens and nothing consumed, peek(1) is the
    // text and peek(2) is already past the end.
    tolmi::Parser parser({tok(K::NewLine), str("x")});
    ASSERT_TRUE(parser.peek(1));
    EXPECT_EQ((*parser.peek(1))->value, "x");
    EXPECT_EQ(parser.peek(2).error().message, "Unexpected end of token stream.");
    EXPECT_EQ(parser.expect(K::UserString).error().message,
              "Expected a token of type \"UserString\"!");
    EXPECT_EQ(parser.pos(), 0u); // a failed expect consumes nothing
    // Once the line break is consumed, the same expect for a text that failed before succeeds.
    // After that both tokens are used up, and expect and peek report the end with one message.
    ASSERT_TRUE(parser.expect(K::NewLine));
    EXPECT_EQ(parser.expect(K::UserString)->value, "x");
    EXPECT_EQ(parser.expect(K::UserString).error().message, "Unexpected end of token stream.");
    EXPECT_EQ(parser.peek().error().message, "Unexpected end of token stream.");
}

// Decodes the body first and so uses the lexer's overload for characters, where the table of
// markup errors hands it bytes.
std::vector<tolmi::Statement> parsed(std::string_view body) {
    auto tokens = tolmi::lex(unicode::decode_lossy(body));
    EXPECT_TRUE(tokens);
    auto statements = tolmi::parse(std::move(*tokens));
    EXPECT_TRUE(statements) << statements.error().message;
    // A failed parse yields an empty list, so the caller's comparison still runs and fails without
    // reading a missing value.
    return statements.value_or(std::vector<tolmi::Statement>{});
}

TEST(ParseTree, KeepsCommentsAndLevels) {
    using namespace tolmi;
    // The comment ends the paragraph but not the blank before it, so the text stays "a ". The
    // comment's own words are not kept in the tree. Three heading markers in a row make one
    // heading of level 3 without children.
    EXPECT_EQ(parsed("a # note\n~ b\n<3<3<3"),
              (std::vector<Statement>{Paragraph{{Text{"a "}}}, Comment{},
                                      List{{ListItem{{Text{" b"}}}}}, Heading{3, {}}}));
    // The leading line break produces no statement of its own.
    EXPECT_EQ(parsed("\n_x *y*_"),
              (std::vector<Statement>{Paragraph{{Bold{{Text{"x "}, Italic{{Text{"y"}}}}}}}}));
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

const std::string too_deep = "Inline elements are nested too deeply (more than 256 levels).";

// Each opened bold, italic or list item counts as one level, whatever the mix. The cases sit on
// both sides of 256, and the very long ones must be refused with the same error instead of running
// out of stack.
TEST(Nesting, IsBoundedInsteadOfExhaustingTheStack) {
    struct Case {
        std::string name;
        std::string body;
        bool accepted;
    };
    // Each "_*" opens two levels, so 64 pairs make 128 and 128 pairs make 256. The closing half is
    // written "*_" because the innermost element has to close first.
    const std::string nest128 = repeat("_*", 64) + "x" + repeat("*_", 64);
    const std::string nest256 = repeat("_*", 128) + "x" + repeat("*_", 128);
    // In "items inside bold" the leading nest closes completely and gives back its 128 levels.
    // Then "_" and 64 pairs open 129, and of the 129 items that follow the 128th would be level
    // 257. The refusal shows that bold, italic and items share one count.
    const Case cases[] = {
        {"256 list items", std::string(256, '~'), true},
        {"257 list items", std::string(257, '~'), false},
        {"100000 list items", std::string(100000, '~'), false},
        {"256 bold and italic", nest256, true},
        {"257 bold and italic", repeat("_*", 128) + "_x", false},
        {"a long alternation", repeat("_*", 50000), false},
        // closed elements give their levels back
        {"siblings at the limit", nest256 + nest256 + "\n" + nest256, true},
        {"items inside bold", nest128 + "_" + repeat("*_", 64) + std::string(129, '~'), false},
        {"in a heading", "<3" + std::string(257, '~'), false},
    };
    for (const Case& c : cases) {
        auto html = tolmi::render_markup(c.body);
        if (c.accepted) {
            EXPECT_TRUE(html) << c.name << ": " << html.error().message;
        } else {
            ASSERT_FALSE(html) << c.name;
            EXPECT_EQ(html.error().message, too_deep) << c.name;
        }
    }
    // A tilde directly after another opens an item inside the item before it, not a sibling. That
    // is why a plain run of tildes measures depth, and the surrounding list adds no level.
    EXPECT_EQ(*tolmi::render_markup(std::string(3, '~')), "<ul><li><li><li></li></li></li></ul>");
}

} // namespace
