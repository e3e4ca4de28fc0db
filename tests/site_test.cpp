// Site builds the case files cannot express: file names and contents that are
// not UTF-8, files the process may not read, and paths that only exist once
// the fixture's absolute location is known.

#include "support/fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The UTF-8 encoding of U+FFFD. In these tests one bad byte turns into one of these three-byte
// sequences wherever the program shows a path as text.
const std::string replacement = "\xEF\xBF\xBD";

using e2e::front_matter;

// One failing build: what goes into the project and the whole of standard error, without its final
// newline, which the test adds.
struct Case {
    std::string name;
    std::string config;                                     // added to config.vok
    std::vector<std::pair<std::string, std::string>> files; // below site/
    std::string err;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name on a failure,
// instead of dumping the struct, whose strings may hold bytes a terminal cannot show.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class NotUtf8 : public testing::TestWithParam<Case> {};

// The plain project is written first, so a case file with the same path takes the place of the
// project's own: "layouts/plain.layout" of layout_content is the very layout its page then asks
// for.
TEST_P(NotUtf8, FailsWithItsMessage) {
    const Case& c = GetParam();
    e2e::Fixture fx;
    write_plain_project(fx, c.config);
    for (const auto& [path, content] : c.files) {
        fx.write("site/" + path, content);
    }
    auto r = fx.run({"build", "site"});
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // A build that fails leaves no output directory at all, not even an empty one.
    EXPECT_FALSE(fx.exists("site/dist"));
}

// The bad bytes sit either in a file's content or in its name, and the two fail with different
// messages. "\xE9" is a lead byte with no continuation after it, and "\xC0\xAF" is an overlong
// form of "/", which UTF-8 forbids. Case names become test names unchanged, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Site, NotUtf8,
    testing::Values(
        Case{"document_content",
             "",
             {{"index.etolmi", front_matter() + "(^-^)\nCaf\xE9\n"}},
             "I/O error: stream did not contain valid UTF-8"},
        Case{"document_stem", "", {{"\xFF.etolmi", front_matter()}}, "Could not get file stem."},
        Case{"layout_content",
             "",
             {{"index.etolmi", front_matter()}, {"layouts/plain.layout", "\xC0\xAF\n"}},
             "I/O error: stream did not contain valid UTF-8"},
        Case{"listed_extension",
             "\"iter_content\" >~< [\"blog\"]\n",
             {{"blog/a.\xFF", "x"}},
             "Could not get extension for path \"site/blog/a." + replacement + "\"!"},
        Case{"data_content",
             "",
             {{"data/menu.vok", "\"items\" >~< [ | \"a\" >~< \"\xFF\" | ]\n"}},
             "I/O error: stream did not contain valid UTF-8"},
        Case{"data_stem",
             "",
             {{"data/\xFE.vok", "\"items\" >~< [ | \"a\" >~< \"b\" | ]\n"}},
             "Could not parse OS string."}),
    [](const testing::TestParamInfo<Case>& test) { return test.param.name; });

TEST(Site, DirectoryNamesThatAreNotUtf8KeepTheirBytesInTheOutput) {
    e2e::Fixture fx;
    write_plain_project(fx);
    // The literal is split because a hex escape takes every hex digit that follows: in "\xFFdir"
    // the "d" would become part of the escape.
    fx.write("site/\xFF"
             "dir/post.etolmi",
             front_matter());
    auto r = fx.run({"build", "site"});
    // Stops here on a failed build, as the page read below would not exist.
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Project at path \"site\" built.\n");
    // The directory mirrors the source; the url, text for layouts, shows the
    // bytes as replacement characters.
    EXPECT_EQ(fx.read("site/dist/\xFF"
                      "dir/post/index.html"),
              "/" + replacement + "dir/post\n");
}

TEST(Site, SummariesShowAProjectPathThatIsNotUtf8WithReplacementCharacters) {
    e2e::Fixture fx;
    // A configuration alone is enough for a project: with no pages, the build below succeeds and
    // creates no output directory.
    fx.write("s\xFF/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    const std::string shown = "Project at path \"s" + replacement + "\"";
    EXPECT_EQ(fx.run({"build", "s\xFF"}).out, shown + " built.\n");
    EXPECT_EQ(fx.run({"test", "s\xFF"}).out, shown + " with 0 files tested.\n");
    // Without pages nothing was written, so the message shows the path too.
    EXPECT_EQ(fx.run({"clean", "s\xFF"}).err,
              "The path \"s" + replacement + "/dist\" does not exist.\n");
    fx.mkdir("s\xFF/dist");
    EXPECT_EQ(fx.run({"clean", "s\xFF"}).out, shown + " cleaned.\n");
    EXPECT_FALSE(fx.exists("s\xFF/dist"));
}

TEST(Site, ListedDocumentOutsideTheProjectHasNoLocation) {
    e2e::Fixture fx;
    // A sibling of "site" below the same root. The path is absolute and differs from run to run,
    // so the configuration has to be put together here.
    std::string outside = (fx.root() / "outside").string();
    write_plain_project(fx, "\"iter_content\" >~< [\"" + outside + "\"]\n");
    fx.write("outside/post.etolmi", front_matter());
    auto r = fx.run({"build", "site"});
    EXPECT_EQ(r.err, "String prefix error: prefix not found\n");
    EXPECT_EQ(r.status, 1);
}

// Joining an absolute path to the project path yields the absolute path alone, so the page lands
// in "public" beside "site". Its url still comes from its place in the project.
TEST(Site, AbsoluteOutputDirectoryReplacesTheProjectPath) {
    e2e::Fixture fx;
    std::string output = (fx.root() / "public").string();
    fx.write("site/config.vok", "\"dist_dir\" >~< \"" + output + "\"\n");
    fx.write("site/layouts/plain.layout", "{ page.url }\n");
    fx.write("site/blog/post.etolmi", front_matter());
    auto r = fx.run({"build", "site"});
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(fx.read("public/blog/post/index.html"), "/blog/post\n");
}

// Files the process may not read. CI runs as root, which reads everything, so
// the binary runs with the capabilities that bypass permissions dropped.
class Unreadable : public testing::Test {
protected:
    // Without root the wrapper stays empty and the binary runs directly. A skip raised here also
    // keeps the test body from running.
    void SetUp() override {
        if (::geteuid() == 0) {
            if (::access("/usr/bin/setpriv", X_OK) != 0) {
                GTEST_SKIP() << "running as root without setpriv";
            }
            // A program started by root regains its capabilities from the inheritable and bounding
            // sets, so both have to lose the two that bypass permissions. The process is still
            // root and owns the files, but now their mode bits decide.
            wrapper_ = {"/usr/bin/setpriv", "--inh-caps=-all",
                        "--bounding-set=-dac_override,-dac_read_search"};
        }
        write_plain_project(fx_);
        fx_.write("site/index.etolmi", front_matter());
    }

    // A failed assertion returns from this helper only; the calling test goes on.
    void lock(const std::string& relative) const {
        ASSERT_EQ(::chmod((fx_.root() / relative).c_str(), 0), 0);
    }

    e2e::RunResult build() const { return fx_.run({"build", "site"}, wrapper_); }

    e2e::Fixture fx_;
    std::vector<std::string> wrapper_;
};

TEST_F(Unreadable, Files) {
    const std::string denied = "I/O error: Permission denied (os error 13)\n";
    fx_.write("site/locked.etolmi", front_matter());
    lock("site/locked.etolmi");
    EXPECT_EQ(build().err, denied) << "document";
    // Each step undoes its lock before the next, so that only one file is unreadable per build.
    // Removing a file needs write permission on its directory, not on the file, so mode 0 is no
    // obstacle.
    ASSERT_EQ(::unlink((fx_.root() / "site/locked.etolmi").c_str()), 0);

    lock("site/layouts/plain.layout");
    EXPECT_EQ(build().err, denied) << "layout";
    // Restored, not removed, because the index page still needs its layout.
    ASSERT_EQ(::chmod((fx_.root() / "site/layouts/plain.layout").c_str(), 0644), 0);

    fx_.write("site/data/menu.vok", "\"items\" >~< [ | \"a\" >~< \"b\" | ]\n");
    lock("site/data/menu.vok");
    EXPECT_EQ(build().err, denied) << "data file";
    ASSERT_EQ(::unlink((fx_.root() / "site/data/menu.vok").c_str()), 0);

    lock("site/config.vok");
    EXPECT_EQ(build().err, denied) << "configuration";
    EXPECT_FALSE(fx_.exists("site/dist"));
}

TEST_F(Unreadable, Directories) {
    fx_.mkdir("site/private");
    lock("site/private");
    auto r = build();
    EXPECT_EQ(r.err, "Walk error: IO error for operation on site/private: Permission denied (os "
                     "error 13)\n");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(::chmod((fx_.root() / "site/private").c_str(), 0755), 0);

    fx_.mkdir("site/data/private");
    fx_.write("site/data/menu.vok", "\"items\" >~< [ | \"a\" >~< \"b\" | ]\n");
    lock("site/data/private");
    EXPECT_EQ(build().err, "Walk error: IO error for operation on site/data/private: Permission "
                           "denied (os error 13)\n");
    ASSERT_EQ(::chmod((fx_.root() / "site/data/private").c_str(), 0755), 0);

    // Reading a listed directory fails with a plain I/O error, not a walk error, which tells the
    // two ways of reading directories apart.
    fx_.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"blog\"]\n");
    fx_.mkdir("site/blog");
    lock("site/blog");
    EXPECT_EQ(build().err, "I/O error: Permission denied (os error 13)\n") << "listed directory";
    EXPECT_FALSE(fx_.exists("site/dist"));
}

// The walk of the project comes after the listed directories are read and
// before the data directory is.
TEST_F(Unreadable, WalkFailsBetweenListingAndData) {
    fx_.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"blog\"]\n");
    // Three faults exist at once: this page lacks a layout, "private" is locked and the data file
    // does not parse. Mending them one by one reveals the order in which the build meets them.
    fx_.write("site/blog/post.etolmi", "\"title\" >~< \"T\"\n");
    fx_.write("site/data/menu.vok", "not vok\n");
    fx_.mkdir("site/private");
    lock("site/private");
    EXPECT_EQ(build().err, "Tolmi error: missing field `layout`\n");
    fx_.write("site/blog/post.etolmi", front_matter());
    EXPECT_EQ(build().err, "Walk error: IO error for operation on site/private: Permission denied "
                           "(os error 13)\n");
    ASSERT_EQ(::chmod((fx_.root() / "site/private").c_str(), 0755), 0);
    EXPECT_EQ(build().err, "VOK error: Unexepected character at position \"0\"!\n");
}

TEST_F(Unreadable, OutputDirectoryThatCannotBeWritten) {
    // Mode 0555 lets the existing directory be listed and entered, but nothing can be created in
    // it.
    fx_.mkdir("site/dist");
    ::chmod((fx_.root() / "site/dist").c_str(), 0555);
    auto r = build();
    EXPECT_EQ(r.err, "I/O error: Permission denied (os error 13)\n");
    EXPECT_EQ(r.status, 1);
}

// A listing longer than a feed holds: its newest pages, newest first.
TEST(Feeds, HoldTheTwentyNewestPagesOfALongListing) {
    e2e::Fixture fx;
    write_plain_project(fx, "\"iter_content\" >~< [\"blog\"]\n\"extensions\" >~< [\"feeds\"]\n"
                            "\"base_url\" >~< \"https://example.org/\"\n");
    for (int day = 1; day <= 25; ++day) {
        // Padded to two digits so that names sort as text in day order: "09" comes before "10",
        // while "9" would come after it.
        std::string name = "2026-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        fx.write("site/blog/" + name + ".etolmi", front_matter());
    }
    ASSERT_EQ(fx.run({"build", "site"}).status, 0);
    const std::string feed = fx.read("site/dist/blog/feed.xml");
    std::vector<std::string> links;
    const std::string link = "<link href=\"https://example.org/blog/2026-01-";
    // Takes the two day digits that follow the first matching link of each entry. Searching on
    // from one past the last hit moves to the next entry.
    for (std::size_t at = feed.find("<entry>"); at != std::string::npos;
         at = feed.find("<entry>", at + 1)) {
        std::size_t day = feed.find(link, at) + link.size();
        links.push_back(feed.substr(day, 2));
    }
    // Of days 1 to 25 the newest twenty are 25 down to 6, so the five oldest are left out. The
    // order check covers the entries between the two ends.
    ASSERT_EQ(links.size(), 20u);
    EXPECT_EQ(links.front(), "25");
    EXPECT_EQ(links.back(), "06");
    EXPECT_TRUE(std::ranges::is_sorted(links, std::greater<>()));
}

} // namespace
