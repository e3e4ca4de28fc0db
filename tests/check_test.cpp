// tarvik-check against every end-to-end case project: where tarvik builds a
// project, the check finds no error; where tarvik refuses one, the check
// reports that very failure among its problems. And the link resolution the
// broken-link check stands on.

#include "site/links.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using e2e::Case;

// A run of tarvik that builds the project named by its data.
std::optional<std::string> built_project(const std::vector<std::string>& words) {
    // A run counts only when it has exactly two words: one of these, then a project. {"build",
    // "site"} gives "site", while a run with further words is not compared.
    static const std::vector<std::string> building{"build", "--build", "-b",
                                                   "test",  "--test",  "-t"};
    // As the second word these are turned away even after a build word, so {"build", "test"}
    // yields no project and the caller only runs it.
    static const std::vector<std::string> commands{"build", "test", "clean", "version", "help"};
    // Data that the command line refuses never reaches a project.
    if (words.size() != 2 || std::ranges::find(building, words[0]) == building.end() ||
        words[1].starts_with('-') || std::ranges::find(commands, words[1]) != commands.end()) {
        return std::nullopt;
    }
    return words[1];
}

// The warnings that the projects of the cases really deserve, by case: links
// left broken, a Markdown page left out.
const std::set<std::pair<std::string, std::string>> broken_in_cases = {
    {"a blank part between two separators is dropped",
     "link \"cat.png\" on page index.etolmi leads nowhere"},
    {"without the extension a .md file is no page, and copied only when named",
     "the Markdown page posts/b.md is left out: the markdown extension is off"}};

// The check finds no problem where the build succeeds, but for links that
// really lead nowhere, and where the build fails, the build's own failure
// first.
void expect_agreement(const e2e::RunResult& checked, const e2e::RunResult& built,
                      const std::string& at, const std::string& case_name = "") {
    // The text is tested with accept first because parse throws on bad JSON. A failed ASSERT here
    // leaves only this function; the calling test goes on with its next step.
    ASSERT_TRUE(nlohmann::json::accept(checked.out)) << at << ": " << checked.out;
    nlohmann::json problems = nlohmann::json::parse(checked.out);
    std::vector<std::string> errors;
    std::vector<std::string> false_alarms;
    for (const auto& problem : problems) {
        // Whatever is not an error is taken as a warning, and is excused only if both the case
        // name and the whole message match an entry of broken_in_cases. With the default empty
        // case_name nothing matches, so each warning becomes a false alarm.
        if (problem["severity"] == "error") {
            errors.push_back(problem["message"]);
        } else if (!broken_in_cases.contains({case_name, problem["message"]})) {
            false_alarms.push_back(problem["message"]);
        }
    }
    // False alarms are judged only in this branch. When the build fails, warnings may stand beside
    // the error and are not looked at.
    if (built.status == 0) {
        EXPECT_TRUE(errors.empty()) << at << ": the build succeeds, yet " << checked.out;
        EXPECT_TRUE(false_alarms.empty()) << at << ": the site is whole, yet " << checked.out;
        EXPECT_EQ(checked.status, 0) << at;
    } else {
        // Errors come first, in the order the build meets them.
        std::string failure = built.err.substr(0, built.err.size() - 1);
        // This must come before front(), which is undefined on an empty array.
        ASSERT_FALSE(problems.empty()) << at << ": the build fails with " << failure;
        // The message must equal the build's stderr to the byte, less its last character, the
        // newline. If stderr is empty, size() - 1 wraps round to the largest value and substr
        // returns an empty string.
        EXPECT_EQ(problems.front()["message"], failure)
            << at << ": the build fails with " << failure << ", the check says " << checked.out;
        EXPECT_EQ(checked.status, 1) << at;
    }
    // This holds for both outcomes: problems belong on standard output, so even a project full of
    // errors leaves the check's stderr empty.
    EXPECT_EQ(checked.err, "") << at;
}

class AgreesWithBuild : public testing::TestWithParam<Case> {};

// One fixture serves the whole case, and its sections are worked through in file order: files,
// directories and links shape the tree, and each run meets the tree as the earlier sections left
// it. Reordering them would change what is compared.
TEST_P(AgreesWithBuild, OnEveryRun) {
    const Case& c = GetParam();
    e2e::Fixture fx;
    for (const e2e::Section& s : c.sections) {
        const std::string& h = s.header;
        std::string at = c.file + ":" + std::to_string(s.line);
        if (h.starts_with("run:")) {
            // The 4 is the length of "run:", so "run: build site" leaves the words "build" and
            // "site".
            std::vector<std::string> words = e2e::split_blanks(h.substr(4));
            std::optional<std::string> project = built_project(words);
            std::optional<e2e::RunResult> checked;
            if (project) {
                // The check has to run before the build, so that it judges the same tree the build
                // is about to start from. After the build, the output it wrote would already be in
                // place.
                checked = e2e::run_process(fx.root(),
                                           {TARVIK_CHECK_BINARY, "--format=json", "--", *project});
            }
            // The build runs too: later runs of the case see what it wrote.
            e2e::RunResult built = fx.run(words);
            // A run that names no project is made only for its effect on the tree; its result is
            // not judged here.
            if (!checked) {
                continue;
            }
            expect_agreement(*checked, built, at, c.name);
        } else if (h.starts_with("mkdir:")) {
            // at() throws when the word is absent, which fails the test instead of reading past
            // the end of the vector.
            fx.mkdir(e2e::split_blanks(h.substr(6)).at(0));
        } else if (h.starts_with("link:")) {
            auto words = e2e::split_blanks(h.substr(5));
            // Word 0 is the link to make and word 2 is where it leads; word 1 is a separator that
            // is never read. "link: a -> b" makes a, leading to b.
            fx.symlink(words.at(0), words.at(2));
        } else if (h.starts_with("check:") || h == "stdout" || h == "stderr" ||
                   h.starts_with("exit:") || h.starts_with("expect:") || h.starts_with("absent:")) {
            // Expectations about a run's output are skipped, since the build itself is the measure
            // here. They must be caught before the last branch, which would write them to disk as
            // files.
            continue;
        } else {
            auto [path, body] = e2e::file_section(s);
            fx.write(path, body);
        }
    }
}

// Each case becomes a test of its own, named by e2e::case_name. GoogleTest needs those names to be
// distinct and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AgreesWithBuild,
                         testing::ValuesIn(e2e::load_cases(TARVIK_CASES_DIR)), e2e::case_name);

// Projects a case file cannot hold: names that are not UTF-8, special files,
// absolute paths. The build refuses each; the check reports the same failure,
// shown as `report` says.
struct Refused {
    // This becomes part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    std::string name;
    // Called once on a fresh fixture, it must leave a project in "site" with a single fault, as
    // the reports count one problem each.
    std::function<void(const e2e::Fixture&)> make;
    // The entire text output for "site", compared exactly. "{root}" stands for the fixture's
    // directory, which is known only once the test runs.
    std::string report;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing test would show the
// parameter as raw bytes.
void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.name;
}

// A project "site" with a home page.
void write_site(const e2e::Fixture& fx, const std::string& config_extra = "") {
    e2e::write_plain_project(fx, config_extra);
    fx.write("site/index.etolmi", e2e::front_matter());
}

void fifo(const e2e::Fixture& fx, const std::string& path) {
    // mkfifo does not create missing parent directories, and some callers name a directory that
    // does not exist yet, such as site/dist.
    std::filesystem::create_directories((fx.root() / path).parent_path());
    // A failure here is recorded and ends this helper only; the lambda that called it, and the
    // test, carry on.
    ASSERT_EQ(::mkfifo((fx.root() / path).c_str(), 0644), 0) << path;
}

class RefusedByBuild : public testing::TestWithParam<Refused> {};

// The JSON check runs before the build, the text check after it. The refused build must therefore
// leave the project in a state that still gives the same report.
TEST_P(RefusedByBuild, IsReportedAlike) {
    e2e::Fixture fx;
    GetParam().make(fx);
    e2e::RunResult checked =
        e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "--format=json", "site"});
    e2e::RunResult built = fx.run({"build", "site"});
    // Without this line a project that both programs accept would pass expect_agreement, and the
    // test would no longer show a refusal.
    EXPECT_EQ(built.status, 1) << built.err;
    expect_agreement(checked, built, GetParam().name);
    std::string report = GetParam().report;
    // The 6 is the length of "{root}". Only the first occurrence is replaced, so a report may hold
    // the mark once at most.
    if (std::size_t at = report.find("{root}"); at != std::string::npos) {
        report.replace(at, 6, fx.root().string());
    }
    EXPECT_EQ(e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"}).out, report);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, RefusedByBuild,
    testing::Values(
        Refused{"data_stem_not_utf8",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    // The byte 0xFF occurs nowhere in valid UTF-8. The file's contents are sound,
                    // so only its name can fail, and the report shows that byte as U+FFFD, the
                    // bytes EF BF BD.
                    fx.write("site/data/\xff.vok", "\"items\" >~< [ | \"a\" >~< \"b\" | ]\n");
                },
                "data/\xEF\xBF\xBD.vok: Could not parse OS string.\n"
                "1 problem in 1 file.\n"},
        Refused{"page_stem_not_utf8",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    // The title, layout and description are all given, so that the name is the one
                    // thing wrong with the page.
                    fx.write("site/\xff.etolmi", "\"title\" >~< \"T\"\n\"layout\" >~< "
                                                 "\"plain\"\n\"description\" >~< \"d\"\n");
                },
                "\xEF\xBF\xBD.etolmi: Could not get file stem.\n"
                "1 problem in 1 file.\n"},
        Refused{"listed_extension_not_utf8",
                [](const e2e::Fixture& fx) {
                    write_site(fx, "\"iter_content\" >~< [\"blog\"]\n");
                    // The fault lies in a file found by listing "blog", yet it is told at the
                    // entry that caused the listing. In the configuration line, the quoted name
                    // takes columns 1 to 14, ">~<" 16 to 18 and "[" 20, so the entry starts at
                    // column 21.
                    fx.write("site/blog/a.\xff", "x");
                },
                "config.vok:2:21: Could not get extension for path \"site/blog/a.\xEF\xBF\xBD\"!\n"
                "    \"iter_content\" >~< [\"blog\"]\n"
                "                        ^\n"
                "1 problem in 1 file.\n"},
        Refused{"listed_directory_outside_the_project",
                [](const e2e::Fixture& fx) {
                    // The path is absolute and leads to a directory beside "site", not inside it.
                    // The page written there is complete, so its place is the only reason for
                    // refusal.
                    write_site(fx, "\"iter_content\" >~< [\"" + (fx.root() / "posts").string() +
                                       "\"]\n");
                    fx.write("posts/a.etolmi", "\"title\" >~< \"T\"\n\"layout\" >~< "
                                               "\"plain\"\n\"description\" >~< \"d\"\n");
                },
                "config.vok:2:21: String prefix error: prefix not found\n"
                "    \"iter_content\" >~< [\"{root}/posts\"]\n"
                "                        ^\n"
                "1 problem in 1 file.\n"},
        Refused{"page_named_dots",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    // Taking ".etolmi" off "...etolmi" leaves "..", which as a path means the
                    // parent directory.
                    fx.write("site/...etolmi", "\"title\" >~< \"T\"\n\"layout\" >~< "
                                               "\"plain\"\n\"description\" >~< \"d\"\n");
                },
                "...etolmi: The page \"site/...etolmi\" cannot be placed: its name without the "
                "extension is \"..\".\n"
                "1 problem in 1 file.\n"},
        Refused{"configuration_a_named_pipe",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    // The regular file from write_site has to go first, because mkfifo fails on a
                    // path that exists.
                    std::filesystem::remove(fx.root() / "site/config.vok");
                    // Opening a pipe for reading blocks until someone opens it for writing, and
                    // nobody does here. A program that did not look at the file type first would
                    // hang.
                    fifo(fx, "site/config.vok");
                },
                "config.vok: Refusing to read \"site/config.vok\": it is not a regular file.\n"
                "1 problem in 1 file.\n"},
        Refused{"layout_a_named_pipe",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    std::filesystem::remove(fx.root() / "site/layouts/plain.layout");
                    fifo(fx, "site/layouts/plain.layout");
                },
                "layouts/plain.layout: Refusing to read \"site/layouts/plain.layout\": it is not a "
                "regular file.\n"
                "1 problem in 1 file.\n"},
        Refused{"configuration_a_link_to_a_device",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    std::filesystem::remove(fx.root() / "site/config.vok");
                    // The type that counts is that of the link's target. /dev/zero never reaches
                    // an end of file, so reading it whole would not finish.
                    fx.symlink("site/config.vok", "/dev/zero");
                },
                "config.vok: Refusing to read \"site/config.vok\": it is not a regular file.\n"
                "1 problem in 1 file.\n"},
        Refused{"layout_a_link_to_a_device",
                [](const e2e::Fixture& fx) {
                    write_site(fx);
                    std::filesystem::remove(fx.root() / "site/layouts/plain.layout");
                    fx.symlink("site/layouts/plain.layout", "/dev/urandom");
                },
                "layouts/plain.layout: Refusing to read \"site/layouts/plain.layout\": it is not a "
                "regular file.\n"
                "1 problem in 1 file.\n"},
        Refused{
            "page_written_into_a_named_pipe",
            [](const e2e::Fixture& fx) {
                write_site(fx);
                // The pipe sits where the home page's output goes. The check must foresee this
                // failed write, and reports it under the source page, index.etolmi, not under the
                // output path.
                fifo(fx, "site/dist/index.html");
            },
            "index.etolmi: Refusing to write \"site/dist/index.html\": it is not a regular file.\n"
            "1 problem in 1 file.\n"},
        Refused{"copied_named_pipe",
                [](const e2e::Fixture& fx) {
                    write_site(fx, "\"copy_files\" >~< [\"static\"]\n");
                    // Here "copy_files" is two characters shorter than "iter_content", so the
                    // entry that is blamed starts at column 19 instead of 21.
                    fifo(fx, "site/static/pipe");
                },
                "config.vok:2:19: Filesystem error: Path \"site/static/pipe\" is not a file!\n"
                "    \"copy_files\" >~< [\"static\"]\n"
                "                      ^\n"
                "1 problem in 1 file.\n"},
        Refused{"copied_link_leading_nowhere",
                [](const e2e::Fixture& fx) {
                    write_site(fx, "\"copy_files\" >~< [\"static\"]\n");
                    // The link itself exists but its target does not, so the failure comes only
                    // when the link is followed.
                    fx.symlink("site/static/gone.css", "nowhere.css");
                },
                "config.vok:2:19: Filesystem error: No such file or directory (os error 2)\n"
                "    \"copy_files\" >~< [\"static\"]\n"
                "                      ^\n"
                "1 problem in 1 file.\n"},
        Refused{"copied_link_loop",
                [](const e2e::Fixture& fx) {
                    write_site(fx, "\"copy_files\" >~< [\"static\"]\n");
                    // From site/static, ".." is site, so site/static/again/static is site/static
                    // once more. That second arrival is the path the report names; a copy without
                    // loop detection would keep descending.
                    fx.symlink("site/static/again", "..");
                },
                "config.vok:2:19: Filesystem error: Symbolic link loop at "
                "\"site/static/again/static\"\n"
                "    \"copy_files\" >~< [\"static\"]\n"
                "                      ^\n"
                "1 problem in 1 file.\n"},
        Refused{"copied_name_not_utf8",
                [](const e2e::Fixture& fx) {
                    write_site(fx, "\"copy_files\" >~< [\"static\"]\n");
                    fx.write("site/static/\xff.css", "a {}");
                },
                "config.vok:2:19: Filesystem error: Invalid path\n"
                "    \"copy_files\" >~< [\"static\"]\n"
                "                      ^\n"
                "1 problem in 1 file.\n"}),
    [](const testing::TestParamInfo<Refused>& p) { return p.param.name; });

// Links that a layout writes from a data file, on every page: each is found
// in the data once, not once for every page and link, and told once.
TEST(BrokenLinks, FromADataFileAreLookedUpOnceForAllPages) {
    e2e::Fixture fx;
    std::string items;
    for (int i = 0; i < 5000; ++i) {
        // The comma goes before each item but the first, so the list has no trailing one. Item 0
        // reads | "u" >~< "/gone/0/" | and its link text begins at column 25 of the line, the
        // position expected below.
        items +=
            std::string(i == 0 ? "" : ",") + "| \"u\" >~< \"/gone/" + std::to_string(i) + "/\" |";
    }
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/data/menu.vok", "\"items\" >~< [" + items + "]\n");
    // Each of the 200 pages writes all 5000 links, a million in total. Work done per page and link
    // would show up as running time.
    fx.write("site/layouts/plain.layout",
             "{{ for i in data.menu.items }}<a href=\"{ i.u }\">x</a>{{ endfor }}\n");
    for (int i = 0; i < 200; ++i) {
        fx.write("site/p" + std::to_string(i) + ".etolmi",
                 "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n\"description\" >~< \"d\"\n");
    }
    // timeout kills the check after 60 seconds. Its output then falls short, and its status is 124
    // rather than 0, so slowness fails the test.
    e2e::RunResult r = e2e::run_process(fx.root(), {"timeout", "60", TARVIK_CHECK_BINARY, "site"});
    EXPECT_TRUE(r.out.starts_with("data/menu.vok:1:25: warning: link \"/gone/0/\" on page "
                                  "p0.etolmi leads nowhere\n"))
        << r.out.substr(0, 200);
    // The count is 5000, one for each link in the data file, however many pages repeat it.
    EXPECT_TRUE(r.out.ends_with("\n5000 problems in 1 file.\n"));
    // Broken links are warnings, and warnings alone leave the exit status at 0.
    EXPECT_EQ(r.status, 0);
}

// One typo in a layout that every page uses is one problem, naming the first
// page and how many more, however large the site.
TEST(OneCause, IsOneProblemForTwoThousandPages) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    // The misspelt key starts at column 17: "<h1>" takes 1 to 4, "{ " 5 and 6, and "page.data." 7
    // to 16.
    fx.write("site/layouts/plain.layout", "<h1>{ page.data.titel }</h1>\n");
    for (int i = 0; i < 2000; ++i) {
        // Adding 10000 and dropping the first digit pads the number to four places: 7 becomes
        // 10007, then "0007". Sorting by name thus matches counting order, which makes p0000 the
        // first page and p1999 the last.
        std::string name = std::to_string(10000 + i).substr(1);
        fx.write("site/p" + name + ".etolmi", e2e::front_matter());
    }
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"});
    EXPECT_TRUE(r.out.starts_with("layouts/plain.layout:1:17: Templating error: "))
        << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("\n  rendering page p0000.etolmi and 1999 other pages\n"),
              std::string::npos)
        << r.out.substr(0, 400);
    EXPECT_TRUE(r.out.ends_with("\n1 problem in 1 file.\n")) << r.out.substr(0, 400);
    nlohmann::json json = nlohmann::json::parse(
        e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "--format=json", "site"}).out);
    // These size checks must stop the test on failure, since indexing a json array past its end
    // does not report an error.
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["page"], "p0000.etolmi");
    // The text form shortens the list to one page and a count; the JSON form must name all 2000.
    ASSERT_EQ(json[0]["pages"].size(), 2000u);
    EXPECT_EQ(json[0]["pages"][1999], "p1999.etolmi");
}

// A byte-order mark, which some editors write first, is named where the
// reader stops at it: in config.vok, a data file, a page.
TEST(ByteOrderMark, IsNamedWhereTheReaderStops) {
    const std::string bom = "\xEF\xBB\xBF";
    e2e::Fixture fx;
    fx.write("site/config.vok", bom + "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/data/menu.vok", bom + "\"items\" >~< [ | \"a\" >~< \"b\" | ]\n");
    fx.write("site/index.etolmi", bom + e2e::front_matter());
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"});
    const std::string help =
        "  help: the file begins with a byte-order mark (U+FEFF); save it as UTF-8 without one\n";
    const std::string caret = "\n    ^\n";
    // The mark stays in the line shown, and the caret sits at column 1, right after the four
    // blanks of indentation. All three files are reported in one run, while the build stops at
    // config.vok, the first.
    EXPECT_EQ(r.out,
              "config.vok:1:1: VOK error: Unexepected character at position \"0\"!\n    " + bom +
                  "\"dist_dir\" >~< \"dist\"" + caret + help +
                  "data/menu.vok:1:1: VOK error: Unexepected character at position \"0\"!\n    " +
                  bom + "\"items\" >~< [ | \"a\" >~< \"b\" | ]" + caret + help +
                  "index.etolmi:1:1: Tolmi error: Unexepected character at position \"0\"!\n    " +
                  bom + "\"title\" >~< \"T\"" + caret + help + "3 problems in 3 files.\n");
    // The build says the same, and no more.
    EXPECT_EQ(fx.run({"build", "site"}).err,
              "VOK error: Unexepected character at position \"0\"!\n");
}

// The starter site shows every feature; it must check clean, links included.
TEST(Example, HasNoProblem) {
    e2e::Fixture fx;
    // The check works on a copy, so removing the output directory below cannot touch the source
    // tree.
    std::filesystem::copy(TARVIK_EXAMPLES_DIR, fx.root() / "examples",
                          std::filesystem::copy_options::recursive);
    // An output of `make demo` would be in the way of copying, not a problem of the site.
    std::filesystem::remove_all(fx.root() / "examples" / "dist");
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "examples"});
    // The first newline must also be the last character, so the output is this one line and no
    // warning can follow it.
    EXPECT_TRUE(r.out.starts_with("No problems in ") && r.out.find('\n') == r.out.size() - 1)
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// Files a case file cannot hold: each is one problem, and a named pipe
// among the pages is passed over as the build passes it over, never read.
TEST(HostileFiles, AreOneProblemEach) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    const std::string front = "\"title\" >~< \"T\"\n\"description\" >~< \"d\"\n";
    fx.write("site/a.etolmi", front + "\"layout\" >~< \"plain\"\n(^-^)\ncaf\xe9\n");
    // This page is sound and exists to make the check use the latin layout; the problem is then
    // told under the layout's own name.
    fx.write("site/b.etolmi", front + "\"layout\" >~< \"latin\"\n");
    fx.write("site/layouts/plain.layout", "{ page.url }\n");
    fx.write("site/layouts/latin.layout", "caf\xe9 { page.url }\n");
    fx.write("site/data/menu.vok", "\"items\" >~< [ | \"a\" >~< \"\xff\" | ]\n");
    // With no writer, opening this pipe would block the check for good. It must not appear in the
    // output either, which names three other files.
    ASSERT_EQ(::mkfifo((fx.root() / "site/c.etolmi").c_str(), 0644), 0);
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"});
    EXPECT_EQ(r.out, "data/menu.vok:1:26: I/O error: stream did not contain valid UTF-8\n"
                     "a.etolmi:5:4: I/O error: stream did not contain valid UTF-8\n"
                     "layouts/latin.layout:1:4: I/O error: stream did not contain valid UTF-8\n"
                     "3 problems in 3 files.\n");
    EXPECT_EQ(r.status, 1);
}

// The check runs out of memory where the build does, and says so as one
// problem.
TEST(HostileFiles, RunningOutOfMemoryIsOneProblem) {
    // The test can only be skipped here, because the limit below would stop a sanitized program
    // for a reason of its own.
    if (e2e::address_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    e2e::Fixture fx;
    e2e::write_memory_hungry_project(fx);
    // The last argument caps the address space at 192 MiB, 192 * 2^20 = 201326592 bytes.
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"}, 192ULL << 20);
    EXPECT_EQ(r.out, ".: Out of memory.\n1 problem in 1 file.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// Lines that end in a lone CR, as old editors wrote them, are lines to the
// front matter, the body and the line shown alike.
TEST(LoneCarriageReturns, EndLinesEverywhere) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/layouts/plain.layout", "{ page.url }\n");
    // Without CR as a line end this file would be a single line. The 5 is expected at 2:14, since
    // "layout" in quotes takes columns 1 to 8 and ">~<" 10 to 12.
    fx.write("site/a.etolmi", "\"title\" >~< \"A\"\r\"layout\" >~< 5\r\"description\" >~< \"d\"\r");
    fx.write("site/b.etolmi",
             "\"title\" >~< \"B\"\r\"layout\" >~< \"plain\"\r\"description\" >~< \"d\"\r(^-^)\r"
             "one\rtwo $5\r");
    e2e::RunResult r = e2e::run_process(fx.root(), {TARVIK_CHECK_BINARY, "site"});
    // The lines shown end in a newline, not in the CR of the source, which would otherwise garble
    // a terminal.
    EXPECT_EQ(r.out, "a.etolmi:2:14: Tolmi error: invalid type: integer `5`, expected a string\n"
                     "    \"layout\" >~< 5\n"
                     "                 ^\n"
                     "b.etolmi:6:5: Tolmi error: Expected an inline element.\n"
                     "    two $5\n"
                     "        ^\n"
                     "  help: \"$\" is Tolmi markup; write &dollar; to show it as text\n"
                     "2 problems in 2 files.\n");
    EXPECT_EQ(r.status, 1);
}

struct Resolution {
    std::string url;
    std::string page_url;
    // Empty when the link names no path of this site; otherwise the path from the site's root,
    // percent-decoded and without query or fragment.
    std::optional<std::string> path;
};

// The suite gives no name function, so its tests are only numbered; this text tells which link
// failed.
void PrintTo(const Resolution& r, std::ostream* os) {
    *os << '"' << r.url << "\" on " << r.page_url;
}

class SitePath : public testing::TestWithParam<Resolution> {};

TEST_P(SitePath, Resolves) {
    const Resolution& r = GetParam();
    // Comparing optionals tells "no path" apart from any path: nullopt equals nothing but nullopt.
    EXPECT_EQ(tarvik::site_path(r.url, r.page_url), r.path);
}

// "../second/" on /blog/first starts at /blog/first/, climbs to /blog/ and ends at /blog/second/,
// keeping its final slash. Surplus ".." parts stop at the root, so four of them from /a still give
// /up. "%zz" is not a hexadecimal escape and stays as written.
INSTANTIATE_TEST_SUITE_P(
    Links, SitePath,
    testing::Values(
        // A page is served as a directory, so relative links start below it.
        Resolution{"about", "/", "/about"}, Resolution{"x.png", "/blog/first", "/blog/first/x.png"},
        Resolution{"../second/", "/blog/first", "/blog/second/"},
        Resolution{"./", "/blog", "/blog/"}, Resolution{"..", "/blog/first", "/blog/"},
        Resolution{"../../../../up", "/a", "/up"}, Resolution{"/b//c/./d", "/", "/b/c/d"},
        Resolution{"/with%20space?q=1#top", "/", "/with space"}, Resolution{"/%zz", "/", "/%zz"},
        // Links that stay on the page or leave the site.
        Resolution{"#top", "/", std::nullopt}, Resolution{"?page=2", "/", std::nullopt},
        Resolution{"", "/", std::nullopt}, Resolution{"https://example.org/", "/", std::nullopt},
        Resolution{"mailto:me@example.org", "/", std::nullopt},
        Resolution{"//cdn.example.org/x.js", "/", std::nullopt},
        // A colon after a slash is no scheme.
        Resolution{"/a:b", "/", "/a:b"}));

TEST(HtmlLinks, AttributesOfLinkingElementsOnly) {
    // The sample mixes upper case, single quotes, an unquoted value that ends at ">", and a ">"
    // inside a quoted title, which must not end the tag. The href of the div, the one in the
    // comment and the one in the script's text must all be left out.
    std::string html = R"(<A HREF="/a">x</A><img alt='i' src='/i.png'/><link rel=x href=/s.css>)"
                       R"(<div href="/no"></div><!-- <a href="/hidden"> -->)"
                       R"(<script src="/s.js">var t = "<a href='/in-script'>";</script>)"
                       R"(<a title="a>b" href="/after">)";
    std::vector<std::string> urls;
    for (const tarvik::HtmlLink& link : tarvik::html_links(html)) {
        urls.push_back(link.url);
        // The offset has to point at the first character of the value, past any quote, so that a
        // problem can be placed exactly in the source.
        EXPECT_EQ(html.substr(link.offset, link.url.size()), link.url);
    }
    // The comparison covers order as well: links come in the order they stand in the text.
    EXPECT_EQ(urls, (std::vector<std::string>{"/a", "/i.png", "/s.css", "/s.js", "/after"}));
}

} // namespace
