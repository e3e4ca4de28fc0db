// Runs the end-to-end cases in tests/cases/*.txt. A case file holds one or
// more cases, each started by a line "=== <name> ===". A case is a sequence
// of sections, each started by a header line "-- <header> --":
//
//   -- <path> --            a file written below the case's temporary directory
//                           (the text up to the next header, blank lines at its
//                           end dropped; append
//                           " [no newline]" to the path to drop the last line feed)
//   -- mkdir: <path> --     an empty directory
//   -- link: <path> -> <target> --
//                           a symbolic link
//   -- run: <arguments> --  runs tarvik there, arguments split at blanks
//   -- check: <arguments> --
//                           runs tarvik-check there, the same way; without
//                           tarvik-check built, the section and what it expects
//                           are passed over
//   -- stdout -- / -- stderr --
//                           what the last run printed, exactly (empty if not given)
//   -- exit: <n> --         its exit status (0 when stderr is empty, else 1, if not given)
//   -- expect: <path> --    a file's content after the last run
//   -- absent: <path> --    nothing exists at the path after the last run
//
// A run "build <project>" into an output directory that is missing or empty
// is tried by the preview's road too: its plan of the site fails with the
// build's message, or succeeds where the build does.
// Sections are applied in order, so files written after a run change the
// project before the next run.

#include "site/config.hpp"
#include "site/paths.hpp"
#include "site/plan.hpp"
#include "support/cases.hpp"
#include "support/fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using e2e::Case;
using e2e::Section;
using e2e::split_blanks;

bool starts_with(const std::string& s, std::string_view p) {
    return s.starts_with(p);
}

class Cases : public testing::TestWithParam<Case> {};

// What the preview makes of `project` (relative to `root`, as the build is
// given it) when its output directory is missing or empty: its failure's
// message, or "" when it plans the site; nothing when the output directory
// holds an earlier build, which the preview leaves aside.
std::optional<std::string> preview_failure(const fs::path& root, const std::string& project) {
    const fs::path before = fs::current_path();
    fs::current_path(root);
    std::optional<std::string> failure;
    auto config = tarvik::read_config(project);
    std::error_code error;
    if (!config || fs::is_empty(tarvik::join_path(project, config->dist_dir), error) ||
        !fs::exists(fs::symlink_status(tarvik::join_path(project, config->dist_dir)))) {
        auto plan = tarvik::plan_site(project);
        failure = plan ? "" : plan.error().message;
    }
    fs::current_path(before);
    return failure;
}

TEST_P(Cases, Run) {
    const Case& c = GetParam();
    e2e::Fixture fx;
    std::optional<e2e::RunResult> last;
    std::optional<std::string> want_out, want_err;
    std::optional<int> want_exit;
    std::string where;
    bool passing_over = false; // what a check that cannot run expects

    auto settle = [&] {
        if (!last) {
            return;
        }
        std::string out = want_out.value_or(""), err = want_err.value_or("");
        int exit = want_exit.value_or(err.empty() ? 0 : 1);
        EXPECT_EQ(last->out, out) << where << ": standard output";
        EXPECT_EQ(last->err, err) << where << ": standard error";
        EXPECT_EQ(last->status, exit) << where << ": exit status";
        last.reset();
        want_out.reset();
        want_err.reset();
        want_exit.reset();
    };

    for (const Section& s : c.sections) {
        std::string at = c.file + ":" + std::to_string(s.line);
        const std::string& h = s.header;
        if (starts_with(h, "run:")) {
            settle();
            passing_over = false;
            where = at + " (" + h + ")";
            std::vector<std::string> words = split_blanks(h.substr(4));
            std::optional<std::string> previewed;
            // Data that the command line refuses never reaches a project.
            static const std::set<std::string> commands{"build", "test", "clean", "version",
                                                        "help"};
            if (words.size() == 2 && words[0] == "build" && !words[1].starts_with('-') &&
                !commands.contains(words[1])) {
                previewed = preview_failure(fx.root(), words[1]);
            }
            last = fx.run(words);
            if (previewed) {
                std::string built = last->status == 0 ? "" : last->err;
                if (built.ends_with('\n')) {
                    built.pop_back();
                }
                EXPECT_EQ(*previewed, built) << where << ": the preview and the build";
            }
        } else if (h == "stdout" || h == "stderr" || starts_with(h, "exit:")) {
            if (passing_over) {
                continue;
            }
            if (h == "stdout") {
                want_out = s.body;
            } else if (h == "stderr") {
                want_err = s.body;
            } else {
                want_exit = std::stoi(h.substr(5));
            }
        } else if (starts_with(h, "expect:")) {
            std::string path = h.substr(7);
            path.erase(0, path.find_first_not_of(' '));
            EXPECT_TRUE(fx.exists(path)) << at << ": " << path << " missing";
            if (fx.exists(path)) {
                EXPECT_EQ(fx.read(path), s.body) << at << ": content of " << path;
            }
        } else if (starts_with(h, "absent:")) {
            std::string path = h.substr(7);
            path.erase(0, path.find_first_not_of(' '));
            EXPECT_FALSE(fx.exists(path)) << at << ": " << path << " should not exist";
        } else if (starts_with(h, "mkdir:")) {
            fx.mkdir(split_blanks(h.substr(6)).at(0));
        } else if (starts_with(h, "link:")) {
            auto words = split_blanks(h.substr(5));
            ASSERT_EQ(words.size(), 3u) << at << ": link: <path> -> <target>";
            fx.symlink(words[0], words[2]);
        } else if (starts_with(h, "check:")) {
            settle();
#ifdef TARVIK_CHECK_BINARY
            where = at + " (" + h + ")";
            std::vector<std::string> argv{TARVIK_CHECK_BINARY};
            for (std::string& word : split_blanks(h.substr(6))) {
                argv.push_back(std::move(word));
            }
            last = e2e::run_process(fx.root(), argv);
#else
            passing_over = true;
#endif
        } else {
            auto [path, body] = e2e::file_section(s);
            fx.write(path, body);
        }
    }
    settle();
}

// Every run of a case, with the whole tree after it.
struct Replay {
    std::vector<e2e::RunResult> runs;
    std::vector<std::map<std::string, std::string>> trees;
};

// Each path below the root with what is there: a file's bytes, a link's
// target, or a mark for a directory.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            tree[relative] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "directory";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            tree[relative] = "file " + bytes.str();
        }
    }
    return tree;
}

// The case's project steps and tarvik runs, the runs on `jobs` threads; what
// is expected of them is left out.
Replay replay(const Case& c, const e2e::Fixture& fx, const std::string& jobs) {
    Replay result;
    for (const Section& s : c.sections) {
        const std::string& h = s.header;
        if (starts_with(h, "run:")) {
            result.runs.push_back(
                fx.run(split_blanks(h.substr(4)), {"env", "TARVIK_JOBS=" + jobs}));
            result.trees.push_back(snapshot(fx.root()));
        } else if (starts_with(h, "mkdir:")) {
            fx.mkdir(split_blanks(h.substr(6)).at(0));
        } else if (starts_with(h, "link:")) {
            auto words = split_blanks(h.substr(5));
            fx.symlink(words.at(0), words.at(2));
        } else if (h != "stdout" && h != "stderr" && !starts_with(h, "exit:") &&
                   !starts_with(h, "expect:") && !starts_with(h, "absent:") &&
                   !starts_with(h, "check:")) {
            auto [path, body] = e2e::file_section(s);
            fx.write(path, body);
        }
    }
    return result;
}

// Eight threads print, write and leave behind exactly what one thread does,
// run by run: the same pages, the same summary, the same first failure.
TEST_P(Cases, SameOnEightThreads) {
    const Case& c = GetParam();
    e2e::Fixture fx;
    Replay one = replay(c, fx, "1");
    for (const auto& entry : fs::directory_iterator(fx.root())) {
        fs::remove_all(entry.path());
    }
    Replay eight = replay(c, fx, "8");
    ASSERT_EQ(one.runs.size(), eight.runs.size());
    for (std::size_t i = 0; i < one.runs.size(); ++i) {
        EXPECT_EQ(one.runs[i].out, eight.runs[i].out) << "run " << i + 1;
        EXPECT_EQ(one.runs[i].err, eight.runs[i].err) << "run " << i + 1;
        EXPECT_EQ(one.runs[i].status, eight.runs[i].status) << "run " << i + 1;
        EXPECT_EQ(one.trees[i], eight.trees[i]) << "run " << i + 1;
    }
}

// The example site, built from a copy of it.
TEST(ExampleSite, SameOnEightThreads) {
    std::vector<Replay> builds;
    for (std::string jobs : {"1", "8"}) {
        e2e::Fixture fx;
        fs::copy(TARVIK_EXAMPLES_DIR, fx.root() / "site", fs::copy_options::recursive);
        fs::remove_all(fx.root() / "site/dist");
        Replay build;
        build.runs.push_back(fx.run({"build", "site"}, {"env", "TARVIK_JOBS=" + jobs}));
        build.trees.push_back(snapshot(fx.root()));
        ASSERT_EQ(build.runs.back().status, 0) << build.runs.back().err;
        builds.push_back(std::move(build));
    }
    EXPECT_EQ(builds[0].runs[0].out, builds[1].runs[0].out);
    EXPECT_EQ(builds[0].trees[0], builds[1].trees[0]);
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::ValuesIn(e2e::load_cases(TARVIK_CASES_DIR)),
                         e2e::case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

} // namespace
