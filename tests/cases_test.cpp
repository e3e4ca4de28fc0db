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
//   -- stdout -- / -- stderr --
//                           what the last run printed, exactly (empty if not given)
//   -- exit: <n> --         its exit status (0 when stderr is empty, else 1, if not given)
//   -- expect: <path> --    a file's content after the last run
//   -- absent: <path> --    nothing exists at the path after the last run
//
// Sections are applied in order, so files written after a run change the
// project before the next run.

#include "support/fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Section {
    std::string header;
    std::string body;
    int line; // of the header, for failure messages
};

struct Case {
    std::string file;
    std::string name;
    int line;
    std::vector<Section> sections;
};

bool starts_with(const std::string& s, std::string_view p) { return s.starts_with(p); }

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(TARVIK_CASES_DIR)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    std::ranges::sort(files);
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        int number = 0;
        // Text before a file's first case describes the file; it belongs to no case.
        const std::size_t first = cases.size();
        while (std::getline(in, line)) {
            ++number;
            if (starts_with(line, "=== ") && line.ends_with(" ===") && line.size() >= 8) {
                cases.push_back({path.filename().string(), line.substr(4, line.size() - 8),
                                 number, {}});
            } else if (starts_with(line, "-- ") && line.ends_with(" --") && line.size() >= 6 &&
                       cases.size() > first) {
                cases.back().sections.push_back({line.substr(3, line.size() - 6), "", number});
            } else if (cases.size() > first && !cases.back().sections.empty()) {
                cases.back().sections.back().body += line + "\n";
            }
        }
    }
    // Blank lines before the next header only separate sections.
    for (Case& c : cases) {
        for (Section& s : c.sections) {
            while (s.body.ends_with("\n\n")) {
                s.body.pop_back();
            }
            if (s.body == "\n") {
                s.body.clear();
            }
        }
    }
    return cases;
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ":" << c.line << " " << c.name; }

class Cases : public testing::TestWithParam<Case> {};

TEST_P(Cases, Run) {
    const Case& c = GetParam();
    e2e::Fixture fx;
    std::optional<e2e::RunResult> last;
    std::optional<std::string> want_out, want_err;
    std::optional<int> want_exit;
    std::string where;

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
            where = at + " (" + h + ")";
            last = fx.run(split_blanks(h.substr(4)));
        } else if (h == "stdout") {
            want_out = s.body;
        } else if (h == "stderr") {
            want_err = s.body;
        } else if (starts_with(h, "exit:")) {
            want_exit = std::stoi(h.substr(5));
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
        } else {
            std::string path = h, body = s.body;
            if (path.ends_with(" [no newline]")) {
                path.resize(path.size() - 13);
                if (!body.empty()) {
                    body.pop_back();
                }
            }
            fx.write(path, body);
        }
    }
    settle();
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.file + "_" + info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Cases, testing::ValuesIn(load_cases()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

} // namespace
