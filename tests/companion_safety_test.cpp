// tarvik-check reads untrusted projects as the build does, and prints what it
// finds to a terminal. These cases make the hostile ones real: a file whose
// every line (or whose one line) holds a link that leads nowhere, a problem
// far right on a very long line, files that carry terminal escapes, a named
// pipe to copy, and a memory limit set on the process.

#include "support/fixture.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A check that would take minutes before its fix ends here instead of
// holding up the suite.
const std::string time_limit = "60";

const std::string front = "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n"
                          "\"description\" >~< \"d\"\n(^-^)\n";

void write_project(const e2e::Fixture& fx, const std::string& body) {
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/layouts/plain.layout", "{ page.content }\n");
    fx.write("site/index.etolmi", front + body);
}

e2e::RunResult check(const e2e::Fixture& fx) {
    return e2e::run_process(fx.root(), {"timeout", time_limit, TARVIK_CHECK_BINARY, "site"});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct ManyLinks {
    const char* name;
    std::size_t links;
    char separator;
};

void PrintTo(const ManyLinks& c, std::ostream* os) {
    *os << c.name;
}

class BrokenLinks : public testing::TestWithParam<ManyLinks> {};

// Each link is one warning, found and shown in time and space proportional to
// the file, not to the file once for every link.
TEST_P(BrokenLinks, AreToldInTimeAndSpaceOfTheFile) {
    const ManyLinks& c = GetParam();
    e2e::Fixture fx;
    std::string body;
    std::size_t line = 5;
    std::size_t column = 1; // of the last link's target
    for (std::size_t i = 0; i < c.links; ++i) {
        column = (c.separator == '\n' ? 1 : body.size() + 1) + 10;
        body += ">(%[a][b][/x" + std::to_string(i) + "])<";
        body += c.separator;
        line += i > 0 && c.separator == '\n' ? 1 : 0;
    }
    write_project(fx, body + "\n");
    e2e::RunResult r = check(fx);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3 * c.links + 1);
    EXPECT_EQ(lines.back(), std::to_string(c.links) + " problems in 1 file.");
    EXPECT_EQ(lines[3 * (c.links - 1)], "index.etolmi:" + std::to_string(line) + ":" +
                                            std::to_string(column) + ": warning: link \"/x" +
                                            std::to_string(c.links - 1) +
                                            "\" on page index.etolmi leads nowhere");
    for (std::size_t i = 1; i < lines.size(); i += 3) {
        // Four spaces, at most 256 characters each side of the caret, and "…"
        // (three bytes) for a cut at each end.
        ASSERT_LE(lines[i].size(), 4 + 2 * 256 + 2 * 3) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(CompanionSafety, BrokenLinks,
                         testing::Values(ManyLinks{"OnePerLine", 100000, '\n'},
                                         ManyLinks{"AllOnOneLine", 5000, ' '}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct Excerpt {
    const char* name;
    std::string line; // with a "$" where the problem is
    std::string shown;
    std::size_t caret; // characters before the caret
};

void PrintTo(const Excerpt& c, std::ostream* os) {
    *os << c.name;
}

class LongLine : public testing::TestWithParam<Excerpt> {};

const std::string dollar_help =
    "  help: \"$\" is Tolmi markup; write &dollar; to show it as text\n";

TEST_P(LongLine, IsCutAroundTheProblem) {
    const Excerpt& c = GetParam();
    e2e::Fixture fx;
    write_project(fx, c.line + "\n");
    e2e::RunResult r = check(fx);
    std::size_t column = c.line.find('$') + 1;
    // The Tolmi text here is ASCII, so bytes are characters.
    EXPECT_EQ(r.out, "index.etolmi:5:" + std::to_string(column) +
                         ": Tolmi error: Expected an inline element.\n    " + c.shown + "\n    " +
                         std::string(c.caret, ' ') + "^\n" + dollar_help +
                         "1 problem in 1 file.\n");
    EXPECT_EQ(r.status, 1);
}

const std::string a256(256, 'a');
const std::string ellipsis = "\u2026";

INSTANTIATE_TEST_SUITE_P(
    CompanionSafety, LongLine,
    testing::Values(Excerpt{"CaretFarRight", std::string(100000, 'a') + "$", ellipsis + a256 + "$",
                            257},
                    Excerpt{"CutAtBothEnds", std::string(1000, 'a') + "$" + std::string(1000, 'b'),
                            ellipsis + a256 + "$" + std::string(255, 'b') + ellipsis, 257},
                    Excerpt{"ShortEnoughToShowWhole", a256 + "$" + std::string(255, 'b'),
                            a256 + "$" + std::string(255, 'b'), 256}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The report of a hundred thousand problems does not fit in 160 MiB: the
// check ends with one message of its own rather than an abort.
TEST(OutOfMemory, EndsTheCheckWithAMessage) {
    if (e2e::address_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    e2e::Fixture fx;
    std::string body;
    for (std::size_t i = 0; i < 100000; ++i) {
        body += ">(%[a][b][/x" + std::to_string(i) + "])< ";
    }
    write_project(fx, body + "\n");
    e2e::RunResult r =
        e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"}, std::uint64_t{160} << 20);
    EXPECT_EQ(r.err, "tarvik-check: Out of memory.\n");
    EXPECT_EQ(r.status, 2);
}

// A named pipe as a copied file, in a project with no page to make the
// output directory: the check fails where the build does, and neither
// waits for a writer.
TEST(CopiedPipe, FailsTheCheckAsItFailsTheBuild) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"copy_files\" >~< [\"pipe\"]\n");
    ASSERT_EQ(::mkfifo((fx.root() / "site/pipe").c_str(), 0644), 0);
    const std::string message = "Filesystem error: Path \"site/pipe\" is not a file!";
    e2e::RunResult built = fx.run({"build", "site"}, {"timeout", time_limit});
    EXPECT_EQ(built.err, message + "\n");
    e2e::RunResult checked = check(fx);
    EXPECT_EQ(checked.out, "config.vok:2:19: " + message +
                               "\n    \"copy_files\" >~< [\"pipe\"]\n                      ^\n"
                               "1 problem in 1 file.\n");
    EXPECT_EQ(checked.status, 1);
}

// What a file holds is shown, never obeyed: an escape in a file's name, its
// text or a link could retitle, recolour or clear the terminal. Each control
// character becomes one visible character, so the caret still lines up.
TEST(TerminalEscapes, InAFileAreShownAsPictures) {
    e2e::Fixture fx;
    write_project(fx, "\x1b]0;owned\x07\x1b[31m\xc2\x9b $\n>(%[a][b][/\x1b[2J])<\n");
    fx.write("site/\x1b[1mx.etolmi", front + "\t$\n");
    e2e::RunResult r = check(fx);
    EXPECT_EQ(r.out, "\u241b[1mx.etolmi:5:2: Tolmi error: Expected an inline element.\n"
                     "    \t$\n"
                     "    \t^\n" +
                         dollar_help +
                         "index.etolmi:5:2: Tolmi error: Expected an inline element.\n"
                         "    \u241b]0;owned\u2407\u241b[31m\ufffd $\n"
                         "     ^\n"
                         "  help: \"]\" is Tolmi markup; write &rsqb; to show it as text\n"
                         "2 problems in 2 files.\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
