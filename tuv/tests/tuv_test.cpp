/*
 * Checks the command-line library from single tokens up to the usage text. Two tables drive the
 * tokenizer and the parser, the second feeding its strings through the tokenizer so that both are
 * covered together. The App tests then follow the record through declaring, failed, empty and
 * successful parses, and the Help tests compare whole texts, padding included. Most of them share
 * one list of five declarations.
 */
#include "tuv/app.hpp"
#include "tuv/help.hpp"
#include "tuv/lexer.hpp"
#include "tuv/parser.hpp"

#include <gtest/gtest.h>

namespace {

using tuv::ArgToken;
using tuv::ArgTokenKind;
using tuv::Argument;
using tuv::ParsedArgument;

// The five first letters differ, so each short form finds exactly one argument. The order matters
// as well: "build" and "clean" give entries of equal length, and the usage text puts the later one
// first.
const std::vector<Argument> commands = {
    {"build", "builds a Tarvik project", true},
    {"test", "tests whether a Tarvik project can be built", true},
    {"clean", "cleans a Tarvik project", true},
    {"version", "displays version information", false},
    {"help", "displays usage information", false},
};

struct TokenCase {
    std::vector<std::string> args;
    std::vector<ArgToken> tokens;
};

// The brackets make an empty string visible as "[]", whereas an empty list prints nothing.
void PrintTo(const TokenCase& c, std::ostream* os) {
    for (const std::string& a : c.args) {
        *os << "[" << a << "]";
    }
}

class Tokenize : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, CutsArgumentStrings) {
    EXPECT_EQ(tuv::tokenize_arguments(GetParam().args), GetParam().tokens);
}

// A lone dash gives no token at all, but two dashes give a Long token with empty text. Only the
// first two dashes are cut, so "---x" keeps one, and an equals sign does not split anything. A
// broken byte is replaced in a letter but kept as it is in a plain word.
INSTANTIATE_TEST_SUITE_P(
    Table, Tokenize,
    testing::Values(TokenCase{{}, {}}, TokenCase{{"-", "-"}, {}},
                    TokenCase{{"build", ""},
                              {{ArgTokenKind::Plain, "build"}, {ArgTokenKind::Plain, ""}}},
                    TokenCase{{"--"}, {{ArgTokenKind::Long, ""}}},
                    TokenCase{{"---x"}, {{ArgTokenKind::Long, "-x"}}},
                    TokenCase{{"--build=site"}, {{ArgTokenKind::Long, "build=site"}}},
                    TokenCase{{"-b"}, {{ArgTokenKind::Short, "b"}}},
                    TokenCase{{"-bv"}, {{ArgTokenKind::Short, "b"}, {ArgTokenKind::Short, "v"}}},
                    TokenCase{{"-\xC3\xA9"}, {{ArgTokenKind::Short, "\xC3\xA9"}}},
                    // bytes that are not UTF-8 become replacement letters, never a crash
                    TokenCase{{"-\xFF"}, {{ArgTokenKind::Short, "\xEF\xBF\xBD"}}},
                    TokenCase{{"./te\xFFst"}, {{ArgTokenKind::Plain, "./te\xFFst"}}}));

// An empty error means the parse must succeed with exactly the entries in `parsed`.
struct ParseCase {
    std::vector<std::string> args;
    std::vector<ParsedArgument> parsed; // when error is empty
    std::string error;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    for (const std::string& a : c.args) {
        *os << "[" << a << "]";
    }
}

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, MatchesDeclaredArguments) {
    const auto& c = GetParam();
    auto result = tuv::parse_arguments(tuv::tokenize_arguments(c.args), commands);
    if (c.error.empty()) {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, c.parsed);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

// "-bv site" fails although a value follows, because the token right after "b" is the letter "v".
// An empty string is valid data after "build", yet on its own it matches no declared name and is
// reported as unrecognized. The broken byte in the last row appears in the message as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    testing::Values(
        ParseCase{{"-b", "site"}, {{"build", "site"}}, ""},
        ParseCase{{"--build", "site"}, {{"build", "site"}}, ""},
        ParseCase{{"build", "./test"}, {{"build", "./test"}}, ""},
        ParseCase{{"build", ""}, {{"build", ""}}, ""},
        ParseCase{{"version", "-v", "--help"},
                  {{"version", std::nullopt}, {"version", std::nullopt}, {"help", std::nullopt}},
                  ""},
        ParseCase{{"build", "x", "build", "y"}, {{"build", "x"}, {"build", "y"}}, ""},
        ParseCase{{"-bv", "site"}, {}, "Expected data for argument \"b\"!"},
        ParseCase{{"-x"}, {}, "Could not find argument for letter \"x\"!"},
        ParseCase{{"version", "extra"}, {}, "Unrecognized argument: \"extra\""},
        ParseCase{{"build", "test"}, {}, "Expected data for argument \"build\"!"},
        ParseCase{{"build", "-v"}, {}, "Expected data for argument \"build\"!"},
        ParseCase{{"build"}, {}, "Unexpected end of token stream."},
        ParseCase{{"--"}, {}, "Unrecognized argument: \"\""},
        ParseCase{{""}, {}, "Unrecognized argument: \"\""},
        ParseCase{{"--build=site"}, {}, "Unrecognized argument: \"build=site\""},
        ParseCase{{"bu\xFFld"}, {}, "Unrecognized argument: \"bu\xEF\xBF\xBDld\""}));

TEST(Parse, SharedLetterMatchesNothing) {
    std::vector<Argument> declared = {{"alpha", "", false}, {"apple", "", false}};
    auto result = tuv::parse_arguments({{ArgTokenKind::Short, "a"}}, declared);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Could not find argument for letter \"a\"!");
}

// Declares the table in its own order, which the usage text test depends on.
tuv::App program_app() {
    tuv::App app("Tarvik", "0.2.0");
    for (const Argument& a : commands) {
        EXPECT_TRUE(app.add_argument(a.name, a.takes_data, a.description));
    }
    return app;
}

TEST(App, LookupsBeforeAndAfterParsing) {
    tuv::App app = program_app();
    // Asking before any parse is allowed and simply answers no, while get_data explains why there
    // is nothing.
    EXPECT_FALSE(app.is_set("build"));
    EXPECT_EQ(app.get_data("build").error().message, "Arguments not parsed yet.");

    // An empty parse leaves the record unparsed, so a second parse is accepted.
    ASSERT_TRUE(app.parse_args({"-", "-"}));
    // "build" is given twice, and the lookup below returns the data of the first one. The word
    // "version" between them is a flag and takes nothing from what follows.
    ASSERT_TRUE(app.parse_args({"build", "a", "version", "build", "b"}));
    EXPECT_EQ(app.parse_args({"help"}).error().message, "Arguments already parsed.");

    EXPECT_TRUE(app.is_set("build"));
    EXPECT_FALSE(app.is_set("help"));
    EXPECT_EQ(*app.get_data("build"), "a");
    EXPECT_EQ(app.get_data("version").error().message, "Data could not be retrieved.");
    // "clean" is declared but was not on the command line. The message is the same as for "help",
    // since the parsed list alone is searched.
    EXPECT_EQ(app.get_data("clean").error().message, "The argument \"clean\" was not parsed.");
    EXPECT_EQ(app.find_parsed("help").error().message, "The argument \"help\" was not parsed.");
}

TEST(App, FailedParseKeepsRecordUnparsed) {
    tuv::App app = program_app();
    // "build" lacks its data here. The error must leave the parsed list empty, or the next call
    // would be refused as a second parse.
    EXPECT_EQ(app.parse_args({"build"}).error().message, "Unexpected end of token stream.");
    EXPECT_TRUE(app.parsed().empty());
    EXPECT_TRUE(app.parse_args({"help"}));
}

TEST(App, Declarations) {
    tuv::App app("Tarvik", "0.2.0");
    // An empty record has a message of its own. Once something is declared, an unknown name is
    // reported by name instead.
    EXPECT_EQ(app.find_argument("build").error().message, "No arguments set.");
    ASSERT_TRUE(app.add_argument("build", true, "x"));
    EXPECT_EQ(app.add_argument("build", false, "y").error().message,
              "The argument \"build\" has already been set.");
    // The refused second declaration neither adds an entry nor changes the first one, whose
    // description is still "x" below.
    EXPECT_EQ(app.arguments().size(), 1u);
    EXPECT_EQ(app.find_argument("test").error().message, "The argument \"test\" was not set.");
    EXPECT_EQ(app.find_argument("build")->description, "x");
}

TEST(Help, ProgramUsageText) {
    tuv::App app = program_app();
    EXPECT_EQ(app.version_text(), "Tarvik v.0.2.0");
    // The longest entries have 21 characters. "-h --help help" has 14, so it gets 7 blanks of
    // padding and then the 2 that separate every description.
    EXPECT_EQ(*app.help_text(),
              "-c --clean clean DATA  cleans a Tarvik project\n"
              "-b --build build DATA  builds a Tarvik project\n"
              "-v --version version   displays version information\n"
              "-t --test test DATA    tests whether a Tarvik project can be built\n"
              "-h --help help         displays usage information");
}

TEST(Help, Failures) {
    EXPECT_EQ(tuv::help_text({}).error().message, "Could not get longest message.");
    // One empty name spoils the whole text, even after a valid entry. An empty list fails only
    // later, when the longest entry is looked for.
    EXPECT_EQ(tuv::help_text({{"a", "", false}, {"", "", false}}).error().message,
              "Could not get first letter.");
}

TEST(Help, NameInsideAnotherEntryTakesFirstDeclaredDescription) {
    // "--run" occurs inside "--runner"'s entry; the earlier declaration wins.
    auto text = tuv::help_text({{"run", "runs", false}, {"runner", "runs more", false}});
    ASSERT_TRUE(text);
    // The entries have 18 and 12 characters, so the shorter one is followed by 6 blanks of padding
    // and the 2 separating ones. Both names begin with "r", which matters to the parser but not
    // here.
    EXPECT_EQ(*text, "-r --runner runner  runs\n"
                     "-r --run run        runs");
}

TEST(Help, NonAsciiNamesArePaddedByCharacters) {
    // The first entry has 12 characters in 17 bytes and the second has 10 characters. The padding
    // must therefore be 2 blanks, where counting bytes would give 7.
    auto text = tuv::help_text({{"\xC3\xA9t\xC3\xA9", "summer", false}, {"ab", "x", false}});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "-\xC3\xA9 --\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9  summer\n"
                     "-a --ab ab    x");
}

} // namespace
