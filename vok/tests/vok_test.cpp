// The VOK package through its three stages. Most behaviour is in the case
// files cases/<stage>.txt, read by one runner; each case is
//
//   === <name>
//   <VOK text, any number of lines, joined with line feeds, no final one>
//   ---
//   <expected dump, or "error: <message>">
//
// lexer.txt expects one token per line ("<line> <Kind> [<text>]"), parser.txt
// the tree (one node per line, nested nodes indented by two spaces, "-" for
// an element of a section array), reader.txt the Sample record below (absent
// optional fields left out); a name ending in " [strict]" reads the Strict
// record instead. Lines before the first case are commentary. Texts that a
// case file cannot hold (carriage returns, bytes that are not UTF-8, deep
// nesting) are tested in C++ further down.

#include "vok/deserialize.hpp"
#include "vok/lexer.hpp"
#include "vok/parser.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Every shape, each optional, so that one record serves the shape cases.
struct Sample {
    // A plain string and therefore required: text that never sets it fails with "missing field
    // `title`" once nothing else is wrong with it.
    std::string title;
    std::optional<std::vector<std::string>> tags;
    std::optional<vok::StringMap> meta;
    std::optional<std::vector<vok::StringMap>> items;
};

// Every shape required, in a known order, for the missing-field rule.
struct Strict {
    std::string name;
    std::vector<std::string> list;
    vok::StringMap map;
    std::vector<vok::StringMap> maps;
};

} // namespace

// Stands between two unnamed namespaces because a specialization has to be declared in a namespace
// that encloses vok, and before read_vok<Sample> is first used. The strings are the keys looked
// for in the text, so renaming a member leaves the format alone.
template <> struct vok::Describe<Sample> {
    static constexpr auto fields =
        std::tuple{vok::field("title", &Sample::title), vok::field("tags", &Sample::tags),
                   vok::field("meta", &Sample::meta), vok::field("items", &Sample::items)};
};

template <> struct vok::Describe<Strict> {
    static constexpr auto fields =
        std::tuple{vok::field("name", &Strict::name), vok::field("list", &Strict::list),
                   vok::field("map", &Strict::map), vok::field("maps", &Strict::maps)};
};

namespace {

// Dumps ---------------------------------------------------------------------

std::string q(std::string_view s) {
    // Line breaks, tabs and backslashes are escaped so that one value stays on one line of a dump:
    // a, CR, LF, b prints as "a\r\nb". A quote inside the value and the bytes of UTF-8 characters
    // pass through unchanged.
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string num(double d) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}
std::string num(std::uint64_t n) {
    return std::to_string(n);
}
std::string num(bool b) {
    return b ? "true" : "false";
}
std::string num(const std::string& s) {
    return q(s);
}

// Prints the line, which the lexer counts from 0, the kind and, when present, the text. Columns
// are left out and have a test of their own below.
std::string dump(const std::vector<vok::VokToken>& tokens) {
    std::string out;
    for (const vok::VokToken& t : tokens) {
        out += std::to_string(t.line) + " " + std::string(vok::kind_name(t.kind));
        if (t.text) {
            out += " " + q(*t.text);
        }
        out += "\n";
    }
    return out;
}

template <class T> std::string list(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An element of std::vector<bool> may be a proxy object instead of a bool; the cast gives
        // num a plain T, so the overload for bool is chosen and prints true or false.
        out += (i ? ", " : "") + num(static_cast<T>(values[i]));
    }
    return out + "]";
}

// Declared ahead because sections hold lists of nodes: the two functions call each other, once
// more for each level.
void dump(const vok::VokNodeList& nodes, int indent, std::string& out);

void dump(const vok::VokNode& node, int indent, std::string& out) {
    out.append(static_cast<std::size_t>(indent), ' ');
    // Each branch is compiled only for its own type, which is why `n.value` and `n.values` can
    // stand side by side. The last branch takes whatever is left, so a new node type without `key`
    // and `elements` stops the build there.
    std::visit(
        [&](const auto& n) {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (std::is_same_v<T, vok::CommentNode>) {
                out += "CommentNode\n";
            } else if constexpr (std::is_same_v<T, vok::BooleanNode>) {
                out += "BooleanNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::StringNode>) {
                out += "StringNode " + q(n.key) + " " + q(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::FloatNode>) {
                out += "FloatNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::IntegerNode>) {
                out += "IntegerNode " + q(n.key) + " " + num(n.value) + "\n";
            } else if constexpr (std::is_same_v<T, vok::BooleanArrayNode>) {
                out += "BooleanArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::FloatArrayNode>) {
                out += "FloatArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::IntegerArrayNode>) {
                out += "IntegerArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::StringArrayNode>) {
                out += "StringArrayNode " + q(n.key) + " " + list(n.values) + "\n";
            } else if constexpr (std::is_same_v<T, vok::SectionNode>) {
                out += "SectionNode " + q(n.name) + "\n";
                dump(n.nodes, indent + 2, out);
            } else {
                out += "SectionArrayNode " + q(n.key) + "\n";
                // An element has no key of its own, so a "-" marks where it starts. For an array
                // at indent 0 the "-" is indented by 2 and the element's nodes by 4; an empty
                // element shows as a bare "-".
                for (const vok::VokNodeList& element : n.elements) {
                    out.append(static_cast<std::size_t>(indent + 2), ' ');
                    out += "-\n";
                    dump(element, indent + 4, out);
                }
            }
        },
        node.value);
}

void dump(const vok::VokNodeList& nodes, int indent, std::string& out) {
    for (const vok::VokNode& node : nodes) {
        dump(node, indent, out);
    }
}

std::string dump(const vok::VokAst& ast) {
    std::string out;
    dump(ast, 0, out);
    return out;
}

std::string map(const vok::StringMap& m) {
    std::string out = "{";
    for (const auto& [k, v] : m) {
        out += (out.size() > 1 ? ", " : "") + q(k) + ": " + q(v);
    }
    return out + "}";
}

std::string maps(const std::vector<vok::StringMap>& ms) {
    std::string out = "[";
    for (std::size_t i = 0; i < ms.size(); ++i) {
        out += (i ? ", " : "") + map(ms[i]);
    }
    return out + "]";
}

std::string dump(const Sample& s) {
    std::string out = "title " + q(s.title) + "\n";
    if (s.tags) {
        out += "tags " + list(*s.tags) + "\n";
    }
    if (s.meta) {
        out += "meta " + map(*s.meta) + "\n";
    }
    if (s.items) {
        out += "items " + maps(*s.items) + "\n";
    }
    return out;
}

std::string dump(const Strict& s) {
    return "name " + q(s.name) + "\nlist " + list(s.list) + "\nmap " + map(s.map) + "\nmaps " +
           maps(s.maps) + "\n";
}

// Folds success and failure into one string, so that a single table can hold both kinds of
// outcome. The dump overload is chosen by T: tokens, tree, or one of the two records. The position
// of an error is left out here and checked by the Positions tests.
template <class T> std::string outcome(const std::expected<T, vok::Error>& result) {
    return result ? dump(*result) : "error: " + result.error().message + "\n";
}

// The case runner --------------------------------------------------------------

struct Case {
    std::string stage; // file stem
    std::string name;
    int line;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.stage << ".txt:" << c.line;
}

// Works through each file as a small state machine: lines are skipped until the first header, then
// collected as input, and after "---" as expected output until the next header. A file that cannot
// be opened yields no lines and no error of its own.
std::vector<Case> load_cases() {
    std::vector<Case> cases;
    for (const char* stage : {"lexer", "parser", "reader"}) {
        std::filesystem::path path =
            std::filesystem::path(VOK_CASES_DIR) / (std::string(stage) + ".txt");
        std::ifstream in(path);
        std::string line;
        int number = 0;
        // Points into `cases`, which may move its elements when it grows, so it is set again right
        // after each push_back. Starting each file with null keeps its leading commentary from
        // being added to the last case of the file before.
        Case* c = nullptr;
        bool expecting = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.starts_with("=== ")) {
                cases.push_back({stage, line.substr(4), number, {}, {}});
                c = &cases.back();
                expecting = false;
            } else if (!c) {
                continue;
            } else if (!expecting && line == "---") {
                expecting = true;
            } else if (expecting) {
                // Blank lines between cases land here as well and are trimmed after the loop.
                c->expected += line + "\n";
            } else {
                c->input += (c->input.empty() && c->line + 1 == number ? "" : "\n") + line;
            }
        }
    }
    for (Case& c : cases) {
        while (c.expected.ends_with("\n")) {
            c.expected.pop_back();
        }
    }
    return cases;
}

class Cases : public testing::TestWithParam<Case> {};

TEST_P(Cases, Match) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.stage + ".txt:" + std::to_string(c.line) + " " + c.name);
    std::string actual;
    if (c.stage == "lexer") {
        actual = outcome(vok::tokenize(c.input));
    } else if (c.stage == "parser") {
        actual = outcome(vok::parse_text(c.input));
    } else if (c.name.ends_with(" [strict]")) {
        actual = outcome(vok::read_vok<Strict>(c.input));
    } else {
        actual = outcome(vok::read_vok<Sample>(c.input));
    }
    // The expected text lost its final line feeds in load_cases, so the dump gives up its own
    // before the comparison.
    while (actual.ends_with("\n")) {
        actual.pop_back();
    }
    EXPECT_EQ(actual, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<Case>& test) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the free-form case name cannot serve. Stage and header
                             // line do, as in parser_12, and are unique because no two headers
                             // share a line of a file.
                             return test.param.stage + "_" + std::to_string(test.param.line);
                         });

TEST(Cases, FilesAreFound) {
    // Guards against a wrong VOK_CASES_DIR, which would leave Match with nothing to run and
    // nothing to fail. The count covers the three files together.
    EXPECT_GT(load_cases().size(), 50u);
}

// Texts a case file cannot hold --------------------------------------------------

struct TextCase {
    std::string name;
    std::string input;
    // Compared as it stands, unlike Case::expected, so it must end in the line feed that the dumps
    // and outcome write.
    std::string expected; // a dump, or "error: <message>"
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class LexerText : public testing::TestWithParam<TextCase> {};

TEST_P(LexerText, Tokenizes) {
    std::string actual = outcome(vok::tokenize(GetParam().input));
    EXPECT_EQ(actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LexerText,
    testing::Values(
        TextCase{"CR and LF count one each", "1\r\n2\r3\n\n4",
                 "0 Integer \"1\"\n2 Integer \"2\"\n3 Integer \"3\"\n5 Integer \"4\"\n"},
        TextCase{"a comment ends at a carriage return", "# c\r1",
                 "0 UserComment\n1 Integer \"1\"\n"},
        TextCase{"line breaks inside strings are not counted", "\"a\r\nb\" 1",
                 "0 UserString \"a\\r\\nb\"\n0 Integer \"1\"\n"},
        TextCase{"NUL outside a string", std::string("1 \0", 3),
                 "error: Unexepected character at position \"2\"!\n"},
        TextCase{"vertical tab is no whitespace here", "1\v",
                 "error: Unexepected character at position \"1\"!\n"},
        TextCase{"a byte that is not UTF-8 is one character", "\"\xC3\xA9\" \xFF x",
                 "error: Unexepected character at position \"4\"!\n"},
        TextCase{"inside a string it reads as U+FFFD", "\"a\xFF\"",
                 "0 UserString \"a\xEF\xBF\xBD\"\n"},
        TextCase{"a number with two points is reported where it ends",
                 "\"\xE6\x97\xA5\xE6\x9C\xAC\" #\xC3\xBC\n1.2.3",
                 "error: Unexepected character at position \"13\"!\n"}));

// Valid text is read in place and other text decoded first; both count
// columns in characters, so the tokens before a bad byte are the same.
TEST(LexerText, ColumnsCountCharactersOnBothRoads) {
    const std::string line = "\"\xC3\xA9t\xC3\xA9\" >~< [1, 2.5] # \xE6\x97\xA5\n";
    auto valid = vok::tokenize(line);
    // Outside a string the bad byte fails the whole tokenization and leaves no tokens to compare.
    // The next run therefore puts the byte inside a string, where it reads as U+FFFD and adds one
    // token.
    auto invalid = vok::tokenize(line + "\xFF");
    ASSERT_TRUE(valid);
    ASSERT_FALSE(invalid);
    auto decoded = vok::tokenize(line + "\"\xFF\"");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), valid->size() + 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> columns;
    for (std::size_t i = 0; i < valid->size(); ++i) {
        EXPECT_EQ((*valid)[i], (*decoded)[i]) << i;
        columns.emplace_back((*valid)[i].start_column, (*valid)[i].end_column);
    }
    // The end column is one past the last character: the key with its quotes has five characters
    // and spans {0, 5}, `>~<` spans {6, 9}, and the comment ends at 22 although its last character
    // takes three bytes.
    EXPECT_EQ(columns,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                  {0, 5}, {6, 9}, {10, 11}, {11, 12}, {12, 13}, {14, 17}, {17, 18}, {19, 22}}));
}

class ReaderText : public testing::TestWithParam<TextCase> {};

TEST_P(ReaderText, Reads) {
    std::string actual = outcome(vok::read_vok<Sample>(GetParam().input));
    EXPECT_EQ(actual, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderText,
    testing::Values(TextCase{"controls are escaped",
                             std::string("\"tags\" >~< \"\0\r\x01\x1F\x7F\xC2\x85\"", 20),
                             "error: invalid type: string \"\\0\\r\\u{1}\\u{1f}\\u{7f}\\u{85}\", "
                             "expected a sequence\n"},
                    TextCase{"format characters and private use are escaped",
                             "\"tags\" >~< \"\xC2\xAD\xEF\xBB\xBF\xEE\x80\x80\"",
                             "error: invalid type: string \"\\u{ad}\\u{feff}\\u{e000}\", expected "
                             "a sequence\n"},
                    TextCase{"unassigned code points are escaped",
                             "\"tags\" >~< \"\xCD\xB8\xF4\x8F\xBF\xBF\"",
                             "error: invalid type: string \"\\u{378}\\u{10ffff}\", expected a "
                             "sequence\n"},
                    TextCase{"line and paragraph separators are escaped",
                             "\"tags\" >~< \"\xE2\x80\xA8\xE2\x80\xA9\"",
                             "error: invalid type: string \"\\u{2028}\\u{2029}\", expected a "
                             "sequence\n"},
                    TextCase{"a replaced byte shows as the replacement character",
                             "\"tags\" >~< \"\xFF\"",
                             "error: invalid type: string \"\xEF\xBF\xBD\", expected a sequence\n"},
                    TextCase{"CR LF line ends", "\"title\" >~< \"a\"\r\n\"tags\" >~< [\"b\"]\r\n",
                             "title \"a\"\ntags [\"b\"]\n"}));

// The token stream and the parser's guards ------------------------------------------

using vok::VokToken;
using vok::VokTokenKind;

VokToken tok(VokTokenKind kind, std::optional<std::string> text = std::nullopt) {
    return {kind, std::move(text)};
}

TEST(TokenStream, PeekAndExpect) {
    EXPECT_EQ(vok::VokTokenStream::create({}).error().message, "Token stream cannot be empty.");

    auto stream = vok::VokTokenStream::create(
        {tok(VokTokenKind::UserString, "a"), tok(VokTokenKind::Assign)});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->peek(1)->kind, VokTokenKind::Assign);
    // Peeking and expecting past the end have different messages: this one ends in a colon, the
    // one from expect in a full stop.
    EXPECT_EQ(stream->peek(2).error().message, "Unexpected end of token stream:");
    EXPECT_EQ(stream->cursor(), 0u);

    // A failing expect names the kind it wanted and does not move.
    EXPECT_EQ(stream->expect(VokTokenKind::Assign).error().message,
              "Expected token of type \"Assign\"!");
    EXPECT_EQ(stream->cursor(), 0u);
    EXPECT_EQ(stream->expect(VokTokenKind::UserString)->text, "a");
    EXPECT_EQ(stream->peek(0)->kind, VokTokenKind::Assign);
    EXPECT_EQ(stream->peek(1).error().message, "Unexpected end of token stream:");
    EXPECT_TRUE(stream->expect(VokTokenKind::Assign));
    EXPECT_TRUE(stream->at_end());
    EXPECT_EQ(stream->peek(0).error().message, "Unexpected end of token stream:");
    EXPECT_EQ(stream->expect(VokTokenKind::Comma).error().message,
              "Unexpected end of token stream.");
}

struct GuardCase {
    std::string name;
    std::vector<VokToken> tokens;
    std::string message;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class ParserGuards : public testing::TestWithParam<GuardCase> {};

// Token lists the lexer never makes: texts missing or not numbers.
TEST_P(ParserGuards, RejectMalformedTokens) {
    auto stream = vok::VokTokenStream::create(GetParam().tokens);
    ASSERT_TRUE(stream);
    auto ast = vok::parse_document(*stream);
    ASSERT_FALSE(ast);
    EXPECT_EQ(ast.error().message, GetParam().message);
    // Tokens handed over without their text have no place to point at.
    EXPECT_EQ(ast.error().position, std::nullopt);
}

// Building blocks for the token lists below, copied into each. no_text_key holds no text at all,
// which the parser refuses at once; an empty string would get past that test.
const auto key = tok(VokTokenKind::UserString, "k");
const auto no_text_key = tok(VokTokenKind::UserString);
const auto assign = tok(VokTokenKind::Assign);
const auto open = tok(VokTokenKind::OpenBracket);
const auto close = tok(VokTokenKind::CloseBracket);
const auto bar = tok(VokTokenKind::SectionMarker);

// The first six rows leave out a text, and the message tells which method asked for it: a key
// without text is an empty key for scalars and scalar arrays, but an empty value for sections and
// section arrays. The other rows have a text that a converter refuses, such as "1a", where reading
// stops before the "a", and "1.5x", where the "x" is left over.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserGuards,
    testing::Values(
        GuardCase{"key",
                  {no_text_key, assign, tok(VokTokenKind::Integer, "1")},
                  "Received an empty key."},
        GuardCase{
            "value", {key, assign, tok(VokTokenKind::UserString)}, "Received an empty value."},
        GuardCase{"section name", {no_text_key, assign, bar, bar}, "Received an empty value."},
        GuardCase{"section array key",
                  {no_text_key, assign, open, bar, bar, close},
                  "Received an empty value."},
        GuardCase{"array key",
                  {no_text_key, assign, open, tok(VokTokenKind::Integer, "1"), close},
                  "Received an empty key."},
        GuardCase{"array element",
                  {key, assign, open, tok(VokTokenKind::Integer), close},
                  "Received an empty string."},
        GuardCase{"boolean",
                  {key, assign, tok(VokTokenKind::Boolean, "yes")},
                  "Received an unknown boolean string."},
        GuardCase{"boolean element",
                  {key, assign, open, tok(VokTokenKind::Boolean, "no"), close},
                  "Received an unknown boolean string."},
        GuardCase{"empty integer",
                  {key, assign, tok(VokTokenKind::Integer, "")},
                  "cannot parse integer from empty string"},
        GuardCase{"integer digits",
                  {key, assign, tok(VokTokenKind::Integer, "1a")},
                  "invalid digit found in string"},
        GuardCase{"empty float",
                  {key, assign, tok(VokTokenKind::FloatingPoint, "")},
                  "cannot parse float from empty string"},
        GuardCase{"float literal",
                  {key, assign, tok(VokTokenKind::FloatingPoint, "1.5x")},
                  "invalid float literal"}));

// Calls must alternate: next_key picks an entry and one read or skip uses it up. A read before the
// first key and a second one on the same entry fail with the same message. The comment node in
// front is passed over, as next_key gives "a" at once.
TEST(MapReader, NeedsNodesAndAKey) {
    EXPECT_EQ(vok::VokMapReader::create({}).error().message, "AST cannot be empty.");

    auto reader = vok::VokMapReader::create(
        {vok::VokNode{vok::CommentNode{}}, vok::VokNode{vok::StringNode{"a", "x"}}});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read_string().error().message, "Value accessed without key");
    EXPECT_EQ(reader->next_key(), "a");
    EXPECT_EQ(reader->read_string(), "x");
    // A value is read once.
    EXPECT_EQ(reader->skip_value().error().message, "Value accessed without key");
    EXPECT_EQ(reader->next_key(), std::nullopt);
}

// Where errors stand ----------------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The 256 is written out, while other tests use vok::max_section_depth; a change of the limit has
// to be made here too.
const std::string too_deep = "Sections are nested too deeply (more than 256 levels).";

// error() may not be called on a success, so an unexpected success becomes an error with a message
// that no row expects, and the comparison fails in the usual way.
template <class T> vok::Error failure_of(const std::expected<T, vok::Error>& result) {
    return result ? vok::Error{"(no failure)"} : result.error();
}

struct PositionCase {
    std::string name;
    std::string stage; // lexer, parser or reader
    std::string input;
    std::string message;
    // The offset counts from 0, line and column from 1, so the start of a text is {0, 1, 1}.
    unicode::Position position; // offset in bytes, line, column in characters
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class Positions : public testing::TestWithParam<PositionCase> {};

TEST_P(Positions, PointIntoTheText) {
    const PositionCase& c = GetParam();
    const vok::Error error = c.stage == "lexer"    ? failure_of(vok::tokenize(c.input))
                             : c.stage == "parser" ? failure_of(vok::parse_text(c.input))
                                                   : failure_of(vok::read_vok<Sample>(c.input));
    EXPECT_EQ(error.message, c.message);
    ASSERT_TRUE(error.position);
    EXPECT_EQ(*error.position, c.position);
}

std::string nested_beyond_the_limit() {
    // One piece is 9 bytes long with its bar at byte 8. The first 256 are accepted, so the failure
    // stands at the bar of the next one, byte 256 * 9 + 8 = 2312, column 2313, which is what the
    // table row computes.
    return repeat("\"a\" >~< |", vok::max_section_depth + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Positions,
    testing::Values(
        // The lexer's character index, turned into bytes, line and column.
        PositionCase{"empty text", "lexer", "", "The supplied string cannot be empty.", {0, 1, 1}},
        PositionCase{"unexpected character on a later line",
                     "lexer",
                     "\"\xC3\xA9\" 1\n  ?",
                     "Unexepected character at position \"8\"!",
                     {9, 2, 3}},
        PositionCase{"unclosed string, at its opening quote",
                     "lexer",
                     "1\n \"ab",
                     "Unexpected end of token stream!",
                     {3, 2, 2}},
        PositionCase{"two points, where the number ends",
                     "lexer",
                     "\"\xE6\x97\xA5\" 1.2.3",
                     "Unexepected character at position \"9\"!",
                     {11, 1, 10}},
        PositionCase{"text that is not UTF-8 counts its own bytes",
                     "lexer",
                     "\"\xE2\x82\" x",
                     "Unexepected character at position \"4\"!",
                     {5, 1, 5}},
        // The parser: the token concerned, or the end of the text.
        PositionCase{
            "whitespace only", "parser", " \n ", "Token stream cannot be empty.", {0, 1, 1}},
        PositionCase{"the text ends before a value",
                     "parser",
                     "\"a\" >~<\n",
                     "Unexpected end of token stream:",
                     {8, 2, 1}},
        PositionCase{"a missing comma, at the next element",
                     "parser",
                     "\"t\" >~< [\"a\" \"b\"]",
                     "Expected token of type \"Comma\"!",
                     {13, 1, 14}},
        PositionCase{"a statement without a key",
                     "parser",
                     "\"a\" >~< 1\n2",
                     "Expected a string and then an assignment smybol.",
                     {10, 2, 1}},
        PositionCase{
            "a value of no kind", "parser", "\"a\" >~< ,", "Unexpected value token.", {8, 1, 9}},
        PositionCase{"an array element of no kind",
                     "parser",
                     "\"a\" >~< [,]",
                     "Unexpected token.",
                     {9, 1, 10}},
        PositionCase{"a number too large, at the number",
                     "parser",
                     "\n\"n\" >~< 99999999999999999999",
                     "number too large to fit in target type",
                     {9, 2, 9}},
        PositionCase{"nesting beyond the limit, at the opener too many",
                     "parser",
                     nested_beyond_the_limit(),
                     too_deep,
                     {vok::max_section_depth * 9 + 8, 1, vok::max_section_depth * 9 + 9}},
        // The typed reader: the value or key concerned, or the start of the text.
        PositionCase{"a value of the wrong shape",
                     "reader",
                     "\"title\" >~< \"t\"\n\"tags\" >~< \"x\"",
                     "invalid type: string \"x\", expected a sequence",
                     {27, 2, 12}},
        PositionCase{"a value of the wrong shape inside a section",
                     "reader",
                     "\"title\" >~< \"t\" \"meta\" >~< | \"k\" >~< 1 |",
                     "invalid type: integer `1`, expected a string",
                     {37, 1, 38}},
        PositionCase{"a duplicate field, at its second key",
                     "reader",
                     "\"title\" >~< \"a\"\r\n\"title\" >~< \"b\"",
                     "duplicate field `title`",
                     {17, 2, 1}},
        PositionCase{"a missing field, at the first statement",
                     "reader",
                     "\n  # c\n",
                     "missing field `title`",
                     {3, 2, 3}},
        PositionCase{"an empty section, at its opener",
                     "reader",
                     "\"title\" >~< \"t\" \"meta\" >~< | |",
                     "AST cannot be empty.",
                     {27, 1, 28}},
        PositionCase{"an empty element of a section array, at the array",
                     "reader",
                     "\"title\" >~< \"t\" \"items\" >~< [ | | ]",
                     "AST cannot be empty.",
                     {28, 1, 29}},
        PositionCase{"an empty section under a skipped key",
                     "reader",
                     "\"title\" >~< \"t\" \"x\" >~< | |",
                     "AST cannot be empty.",
                     {24, 1, 25}},
        PositionCase{"lexer failures come through the reader",
                     "reader",
                     "\"title\" >~< \"\xC3\xA9\" ?",
                     "Unexepected character at position \"16\"!",
                     {17, 1, 17}}));

// The shape error has the same wording as in the tables, but the reader was built from nodes
// alone, so there is no text to take a line and column from.
TEST(Positions, ReaderWithoutItsTextHasNone) {
    auto reader = vok::VokMapReader::create({vok::VokNode{vok::StringNode{"a", "x"}}});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->next_key(), "a");
    auto list = reader->read_string_list();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "invalid type: string \"x\", expected a sequence");
    EXPECT_EQ(list.error().position, std::nullopt);
}

// Hostile nesting ---------------------------------------------------------------------

TEST(Nesting, IsBoundedWithoutExhaustingTheStack) {
    // Sections, section arrays and the two in turn, as each has its own path back into statement.
    // With 100,000 repetitions a parser without a limit would use stack for every level; the depth
    // check has to end it at level 257.
    for (std::string_view level : {"\"a\" >~< |", "\"a\" >~< [ |", "\"a\" >~< | \"b\" >~< [ |"}) {
        SCOPED_TRACE(level);
        auto deep = vok::read_vok<Sample>(repeat(level, 100'000));
        ASSERT_FALSE(deep);
        EXPECT_EQ(deep.error().message, too_deep);
    }
}

TEST(Nesting, AllowsTheBoundItself) {
    const std::size_t limit = vok::max_section_depth;
    // An ignored key whose sections go down to the limit is skipped as a whole;
    // one more level fails.
    std::string at_limit = "\"title\" >~< \"t\" \"x\" >~< " + repeat("| \"s\" >~< ", limit - 1) +
                           "| \"leaf\" >~< 1 " + repeat("| ", limit);
    // For a limit of 2 the part after the title would read `"x" >~< | "s" >~< | "leaf" >~< 1 | |`:
    // limit - 1 sections around the one with the leaf, then a closing bar for each level. Sample
    // has no field `x`, so the reader has to skip all of it.
    auto read = vok::read_vok<Sample>(at_limit);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->title, "t");

    // Each `[ |` opens an array and its element but counts as one level, as only the element is
    // entered. Nothing is closed: the parser accepts a text that ends inside an open element, so
    // this text of exactly `limit` levels parses.
    std::string at = "\"x\" >~< " + repeat("[ | \"s\" >~< ", limit) + "1";
    EXPECT_TRUE(vok::parse_text(at));
    std::string beyond = "\"x\" >~< " + repeat("[ | \"s\" >~< ", limit + 1) + "1";
    auto failed = vok::parse_text(beyond);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, too_deep);
}

} // namespace
