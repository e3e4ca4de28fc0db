// The program's platform layer called directly: path joining, reading and
// writing files, the directory walker, the recursive copier and removing an
// output directory. End-to-end behaviour of `clean` is in cases/clean.txt.

#include "site/clean.hpp"
#include "site/copy.hpp"
#include "site/fs.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"
#include "support/fixture.hpp"
#include "writer.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch directory, removed with everything in it.
class Scratch {
public:
    // mkdtemp overwrites the six X's in place with characters that make the name unique, so it
    // needs the writable buffer of a local string. After the call pattern holds the name of the
    // created directory.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "tarvik-platform-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            // gtest's ASSERT_ macros return from the function and cannot be used in a constructor,
            // so the failure is recorded without leaving it.
            ADD_FAILURE() << "mkdtemp failed";
        }
        root_ = pattern;
    }
    // The error_code overload reports a failed removal through its argument. The other overload
    // throws, and an exception leaving a destructor would end the whole test program. Links are
    // removed as links, so what they point to stays.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Two copies would both remove the same directory, the first one while the other is still in
    // use.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The absolute path of a name below the scratch directory.
    std::string at(const std::string& relative) const { return tarvik::join_path(root_, relative); }
    // Missing parents are made first, so a test can name a nested file without calling mkdir. An
    // existing file is truncated, and binary mode keeps the bytes as given, including ones that
    // are not UTF-8.
    void write(const std::string& relative, const std::string& content) const {
        fs::path path = at(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void mkdir(const std::string& relative) const { fs::create_directories(at(relative)); }
    // The new link comes first and its target second, the reverse of create_symlink. The target is
    // stored as written, so a relative one is resolved from the link's own directory: "../outside"
    // at "p/to_outside" leads to "outside" beside "p". Unlike write, this makes no parent
    // directories.
    void link(const std::string& relative, const std::string& target) const {
        fs::create_symlink(target, at(relative));
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a
    // comparison with "" does not prove that the file exists.
    std::string read(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string& root() const { return root_; }

private:
    // Ends without a slash, so expected paths can be built by appending "/" and a name.
    std::string root_;
};

// ---- join_path

struct JoinCase {
    std::string base, component, joined;
};

// gtest finds this through the namespace of its argument and uses it to show the parameter in
// failure messages. Without it the struct would appear as raw bytes.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << "[" << c.base << "] + [" << c.component << "]";
}

class JoinPath : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, PutsOneSeparatorOrReplaces) {
    EXPECT_EQ(tarvik::join_path(GetParam().base, GetParam().component), GetParam().joined);
}

// The joining is purely textual. A separator is added unless the base is empty or already ends in
// one, so "site//" keeps both slashes. An absolute component replaces the base, an empty one
// leaves a trailing slash, and "." is not folded away.
INSTANTIATE_TEST_SUITE_P(
    Table, JoinPath,
    testing::Values(JoinCase{"site", "dist", "site/dist"}, JoinCase{"site/", "dist", "site/dist"},
                    JoinCase{"", "dist", "dist"}, JoinCase{"site", "/srv/www", "/srv/www"},
                    JoinCase{"", "/srv", "/srv"}, JoinCase{"site", "", "site/"},
                    JoinCase{"site", ".", "site/."}, JoinCase{"/", "etc", "/etc"},
                    JoinCase{"site//", "a/b", "site//a/b"},
                    JoinCase{".", "config.vok", "./config.vok"}));

TEST(PathBelow, WhatAPathAddsBelowADirectory) {
    // The result is optional: "" means the directory itself and nullopt means outside it.
    // "site/distant/a" begins with the characters of "site/dist" but is outside, because a match
    // has to end at a component boundary. Extra slashes at the boundary are dropped, and "/" works
    // as a directory although it already ends in its separator.
    EXPECT_EQ(tarvik::path_below("site/dist/a/b", "site/dist"), "a/b");
    EXPECT_EQ(tarvik::path_below("site/dist//a", "site/dist"), "a");
    EXPECT_EQ(tarvik::path_below("site/dist/a", "site/dist/"), "a");
    EXPECT_EQ(tarvik::path_below("site/dist", "site/dist"), "");
    EXPECT_EQ(tarvik::path_below("site/distant/a", "site/dist"), std::nullopt);
    EXPECT_EQ(tarvik::path_below("site", "site/dist"), std::nullopt);
    EXPECT_EQ(tarvik::path_below("/etc/passwd", "/"), "etc/passwd");
}

// Every spelling of a project names a file below it the same way; a path that
// only looks like it (a prefix of a component) is outside.
TEST(ProjectRelative, OneNameForEverySpelling) {
    for (std::string_view project : {"site", "site/", "site/.", "./site//.", "site//"}) {
        SCOPED_TRACE(project);
        std::string base(project);
        // With the project spelled "./site//." the argument is "./site//./blog//./post.etolmi".
        // Empty and "." components have to be ignored on both sides for the two to match, and they
        // are dropped from the result as well.
        EXPECT_EQ(tarvik::project_relative(base + "/blog//./post.etolmi", project),
                  "blog/post.etolmi");
        EXPECT_EQ(tarvik::project_relative(base, project), ".");
        EXPECT_EQ(tarvik::project_relative(base + "/.", project), ".");
        // A ".." after the project is kept in the result rather than resolved, so a file beside
        // the project still gets a name relative to it.
        EXPECT_EQ(tarvik::project_relative(base + "/../shared/a.vok", project), "../shared/a.vok");
    }
    EXPECT_EQ(tarvik::project_relative("./index.etolmi", "."), "index.etolmi");
    // A path that does not begin with the project comes back byte for byte, here even with its
    // "/./". An absolute path is not matched against a relative project.
    EXPECT_EQ(tarvik::project_relative("/srv/./posts/a.etolmi", "site"), "/srv/./posts/a.etolmi");
    EXPECT_EQ(tarvik::project_relative("sites/a.etolmi", "site"), "sites/a.etolmi");
    EXPECT_EQ(tarvik::project_relative("/srv/site/a", "/srv/site/"), "a");
}

// ---- reading and writing files

TEST(ReadTextFile, ReadsWholeFilesOfAnySize) {
    Scratch s;
    std::string big(200'000, 'x');
    // A two-byte character and two letters make 200,004 bytes. The character lies after the first
    // 200,000, so both the reading and the UTF-8 check must carry on that far. The hex escape ends
    // at "n", which is no hex digit.
    big += "\xC3\xA9nd";
    s.write("big", big);
    s.write("empty", "");
    EXPECT_EQ(tarvik::read_text_file(s.at("big")), big);
    EXPECT_EQ(tarvik::read_text_file(s.at("empty")), "");
}

TEST(ReadTextFile, ReportsEachFailureWithItsText) {
    Scratch s;
    s.mkdir("dir");
    s.write("latin1", "caf\xE9");
    s.write("file", "x");
    s.link("dangling", "nowhere");
    struct Row {
        std::string path, message;
    };
    // The link is followed, so a dangling one fails like a missing file. The NUL is added as a
    // one-character std::string because a literal would end there. A system call given that path
    // would stop at the NUL as well and look for "fi", so the expected text shows that the name is
    // rejected whole rather than cut short.
    for (const Row& row : {
             Row{s.at("missing"), "I/O error: No such file or directory (os error 2)"},
             Row{s.at("dangling"), "I/O error: No such file or directory (os error 2)"},
             Row{s.at("dir"), "I/O error: Is a directory (os error 21)"},
             Row{s.at("file/below"), "I/O error: Not a directory (os error 20)"},
             Row{s.at("latin1"), "I/O error: stream did not contain valid UTF-8"},
             Row{s.at("fi") + std::string(1, '\0') + "le",
                 "I/O error: file name contained an unexpected NUL byte"},
         }) {
        auto text = tarvik::read_text_file(row.path);
        ASSERT_FALSE(text) << row.path;
        EXPECT_EQ(text.error().message, row.message) << row.path;
    }
}

TEST(WriteFileBelow, CreatesOrTruncatesWithDefaultPermissions) {
    Scratch s;
    // The mask belongs to the whole process, so it is fixed here to make the result predictable
    // and put back after the writes. A new file asks for 0666, and 0666 without the bits of 022 is
    // the 0644 expected below.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(tarvik::write_file_below(s.root(), "", "page.html", "a longer first text"));
    // The second text is shorter on purpose. Without truncation the tail of the first would
    // survive and the file would read "shortger first text". The empty second argument puts the
    // file directly into the root.
    ASSERT_TRUE(tarvik::write_file_below(s.root(), "", "page.html", "short"));
    ::umask(mask);
    EXPECT_EQ(s.read("page.html"), "short");
    struct stat st {};
    ASSERT_EQ(::stat(s.at("page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    s.mkdir("dir");
    auto failed = tarvik::write_file_below(s.root(), "", "dir", "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "I/O error: Is a directory (os error 21)");
}

// Only what no other page can meet is made ahead of its writing.
TEST(DirectoryAhead, LeavesToTheWriterWhatTheOrderOfWritingDecides) {
    // The flag says whether directory_ahead gives a value. A component that is exactly
    // "index.html" prevents it at any depth, as does a name ending in ".layout". "index.htmlx" and
    // "index.htm" do not match, so the comparison has to cover the whole component and not a
    // prefix.
    const std::vector<std::pair<std::string_view, bool>> places = {
        {"blog/first", true},
        {"a", true},
        {"", false},               // the output directory itself
        {"index.html", false},     // where a page's file goes
        {"x/index.html/y", false}, // below one
        {"post.layout", false},    // where a layout may be looked for
        {"blog/post.layout", false},
        {"index.htmlx/layout", true}, // names that only begin alike
        {"layouts/index.htm", true},
    };
    for (const auto& [below, made] : places) {
        // The path is printed in quotes because one row is empty and would be invisible in a
        // failure message.
        EXPECT_EQ(tarvik::directory_ahead(below).has_value(), made) << '"' << below << '"';
    }
}

TEST(CreateDirectories, MakesParentsAndAcceptsExisting) {
    Scratch s;
    // The ".." steps through a/b, so that directory has to exist before a/c can be reached. The
    // call therefore leaves a/b behind as well as a/c/d, and the trailing slash adds nothing.
    ASSERT_TRUE(tarvik::create_directories(s.at("a/b/../c/d/")));
    EXPECT_TRUE(fs::is_directory(s.at("a/b")));
    EXPECT_TRUE(fs::is_directory(s.at("a/c/d")));
    EXPECT_TRUE(tarvik::create_directories(s.at("a/c")));
    // A link to a directory is accepted as a parent: "to_a/c/e" makes "a/c/e".
    s.link("to_a", "a");
    EXPECT_TRUE(tarvik::create_directories(s.at("to_a/c/e")));
    EXPECT_TRUE(fs::is_directory(s.at("a/c/e")));

    // A plain file in the way gives two different errors. As the last component it is "File
    // exists", because something other than a directory has the name. As a parent it is "Not a
    // directory", because nothing can be made below it.
    s.write("file", "x");
    auto exists = tarvik::create_directories(s.at("file"));
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().message, "I/O error: File exists (os error 17)");
    auto below = tarvik::create_directories(s.at("file/x/y"));
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().message, "I/O error: Not a directory (os error 20)");
}

// ---- the walker

struct Visited {
    // In the order of the visits, root included; regular holds the subset whose entries were
    // flagged as regular files.
    std::vector<std::string> paths;
    std::vector<std::string> regular;
};

// Runs a walk with a visitor that succeeds on every entry, so a failure comes from the walk
// itself. It is recorded as a test failure and the entries seen up to then are still returned.
Visited walk_all(const std::string& root) {
    Visited v;
    auto r = tarvik::walk(root, [&](const tarvik::WalkEntry& e) -> tarvik::Result<void> {
        v.paths.push_back(e.path);
        if (e.is_regular_file) {
            v.regular.push_back(e.path);
        }
        return {};
    });
    // gtest evaluates the streamed part only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(r) << r.error().message;
    return v;
}

// Names in the order the system lists them, read independently of the walker.
// Byte order of the names, whatever order the file system keeps them in:
// capitals before "_" before small letters.
TEST(Walk, RootFirstThenEachDirectoryBeforeItsContentsInByteOrder) {
    Scratch s;
    // The files are created out of order, so a walker that followed creation order would fail.
    // Files and directories are sorted together rather than grouped: "a.etolmi" comes between the
    // directories "B" and "b".
    for (const char* f :
         {"p/b/f", "p/a.etolmi", "p/g/h", "p/_", "p/b/d/e.etolmi", "p/Z", "p/B/c.etolmi"}) {
        s.write(f, "x");
    }
    std::string root = s.at("p");
    Visited v = walk_all(root);
    std::vector<std::string> expected{root};
    for (const char* below :
         {"B", "B/c.etolmi", "Z", "_", "a.etolmi", "b", "b/d", "b/d/e.etolmi", "b/f", "g", "g/h"}) {
        expected.push_back(root + "/" + below);
    }
    EXPECT_EQ(v.paths, expected);
    // The list has 12 entries, of which the root, B, b, b/d and g are directories. That leaves the
    // 7 files written above.
    EXPECT_EQ(v.regular.size(), 7u);
}

TEST(Walk, ReportsLinksButEntersNoLinkedDirectory) {
    Scratch s;
    s.write("p/real/page.etolmi", "x");
    s.write("outside/hidden.etolmi", "x");
    // The regular-file flag looks at a link's target, so to_page counts as regular while the
    // dangling link and the links to directories do not. Entering to_self would lead back into "p"
    // again and again, and entering to_outside would add hidden.etolmi to the list.
    s.link("p/to_outside", "../outside");
    s.link("p/to_page", "real/page.etolmi");
    s.link("p/dangling", "nowhere");
    s.link("p/to_self", ".");
    Visited v = walk_all(s.at("p"));
    std::ranges::sort(v.paths);
    std::ranges::sort(v.regular);
    EXPECT_EQ(v.paths, (std::vector<std::string>{s.at("p"), s.at("p/dangling"), s.at("p/real"),
                                                 s.at("p/real/page.etolmi"), s.at("p/to_outside"),
                                                 s.at("p/to_page"), s.at("p/to_self")}));
    EXPECT_EQ(v.regular, (std::vector<std::string>{s.at("p/real/page.etolmi"), s.at("p/to_page")}));
}

TEST(Walk, FollowsARootThatIsALinkAndKeepsItsSpelling) {
    Scratch s;
    s.write("p/sub/page.etolmi", "x");
    s.link("link", "p");
    // The root is passed on as "link/", slash included and not resolved to "p". Joining "sub" to
    // it adds no second slash.
    Visited v = walk_all(s.at("link/"));
    EXPECT_EQ(v.paths, (std::vector<std::string>{s.at("link/"), s.at("link/sub"),
                                                 s.at("link/sub/page.etolmi")}));
}

TEST(Walk, ARootFileIsTheOnlyEntry) {
    Scratch s;
    s.write("page.etolmi", "x");
    Visited v = walk_all(s.at("page.etolmi"));
    EXPECT_EQ(v.paths, std::vector<std::string>{s.at("page.etolmi")});
    EXPECT_EQ(v.regular, v.paths);
}

TEST(Walk, KeepsNamesThatAreNotUtf8AndShowsThemLossyInErrors) {
    Scratch s;
    // 0xE9 alone is not valid UTF-8. The visitor must get the raw byte, since the entry could not
    // be opened under a changed name.
    s.write("p/caf\xE9.etolmi", "x");
    Visited v = walk_all(s.at("p"));
    EXPECT_EQ(v.regular, std::vector<std::string>{s.at("p/caf\xE9.etolmi")});

    // The name is altered in the message only: 0xFF is replaced by U+FFFD, whose UTF-8 bytes are
    // EF BF BD, so the error text stays valid UTF-8.
    auto missing = tarvik::walk(
        s.at("gone\xFF"), [](const tarvik::WalkEntry&) -> tarvik::Result<void> { return {}; });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Walk error: IO error for operation on " +
                                           s.at("gone\xEF\xBF\xBD") +
                                           ": No such file or directory (os error 2)");
}

// Runs `check` in a child process without the right to read other users'
// files: as root the child becomes an ordinary user, since root reads
// anything. The scratch directory must be open to that user.
void expect_unprivileged(const std::function<bool()>& check) {
    // The check runs in a child process and reports through the exit code alone. EXPECT_ failures
    // recorded there would not reach the parent, which is why check returns a bool. _Exit ends the
    // child at once, without exit handlers or static destructors.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                // The group is changed before the user, because after giving up root the process
                // may no longer change its group. Code 2 marks a failed switch, so it cannot be
                // mistaken for a failed check, which gives 1.
                std::_Exit(2);
            }
            std::_Exit(check() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Walk, ReportsADirectoryItCannotListAfterVisitingIt) {
    Scratch s;
    // mkdtemp makes the scratch directory with mode 0700, so it and "p" are opened up below.
    // Otherwise the other user would be stopped at the root and not at "locked", which ends up
    // with no permissions.
    s.write("p/locked/page.etolmi", "x");
    ::chmod(s.root().c_str(), 0755);
    ::chmod(s.at("p").c_str(), 0755);
    ::chmod(s.at("p/locked").c_str(), 0);
    // The locked directory is handed to the visitor before the attempt to list it, so it is the
    // last path seen although the walk fails there. Its mode is restored afterwards so that an
    // ordinary user's Scratch can empty and remove it.
    expect_unprivileged([&] {
        std::vector<std::string> seen;
        auto r = tarvik::walk(s.at("p"), [&](const tarvik::WalkEntry& e) -> tarvik::Result<void> {
            seen.push_back(e.path);
            return {};
        });
        return !r &&
               r.error().message == "Walk error: IO error for operation on " + s.at("p/locked") +
                                        ": Permission denied (os error 13)" &&
               seen == std::vector<std::string>{s.at("p"), s.at("p/locked")};
    });
    ::chmod(s.at("p/locked").c_str(), 0755);
}

TEST(Walk, StopsAtTheVisitorsFailure) {
    Scratch s;
    s.write("p/a", "x");
    s.write("p/b", "x");
    int calls = 0;
    auto r = tarvik::walk(s.at("p"), [&](const tarvik::WalkEntry& e) -> tarvik::Result<void> {
        ++calls;
        if (e.is_regular_file) {
            // bare makes an error from just this text. It must come out of walk unchanged, without
            // the "Walk error: " prefix that the walker's own failures carry.
            return std::unexpected(tarvik::bare("stop"));
        }
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "stop");
    // The first call is for the root, which is not a regular file and lets the walk go on. The
    // second is for "p/a", which fails, so "p/b" is not visited.
    EXPECT_EQ(calls, 2);
}

TEST(Walk, HasNoDepthLimit) {
    Scratch s;
    // Short names keep the deepest path within the system's path limit.
    std::string rel = "p";
    for (int i = 0; i < 1000; ++i) {
        rel += "/d";
    }
    ASSERT_TRUE(tarvik::create_directories(s.at(rel)));
    s.write(rel + "/x.etolmi", "x");
    Visited v = walk_all(s.at("p"));
    // The root, 1000 nested directories and one file make 1002 entries.
    EXPECT_EQ(v.paths.size(), 1002u);
    EXPECT_EQ(v.regular, std::vector<std::string>{s.at(rel + "/x.etolmi")});
}

// ---- the walk's events and link policies

// Each event as "<kind> <path below the root> <type>", and a failure last.
std::vector<std::string> events(const std::string& root, tarvik::Links links) {
    std::vector<std::string> seen;
    tarvik::TreeWalk tree(root, links);
    for (;;) {
        // next has three outcomes: an error, an empty optional once the walk is over, or an event.
        // Only a successful step may be dereferenced, so the error is tested first.
        auto step = tree.next();
        if (!step) {
            seen.push_back((step.error().loop ? "loop " : "failure ") + step.error().path);
            return seen;
        }
        if (!*step) {
            return seen;
        }
        const tarvik::TreeEvent& e = **step;
        // Both tables are indexed by the numeric value of an enumerator, so their order must
        // follow tarvik's enums. Reordering or inserting an enumerator there means changing the
        // table here.
        static constexpr const char* kinds[] = {"enter", "file", "leave"};
        static constexpr const char* types[] = {"unknown", "regular", "directory", "link", "other"};
        // The root's path below itself is empty, so its events carry two spaces in a row, as in
        // "enter  directory".
        seen.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + std::string(e.below()) +
                       " " + types[static_cast<int>(e.type)]);
    }
}

TEST(TreeWalk, LeavesEachDirectoryAfterItsContents) {
    Scratch s;
    s.write("p/a/b/c.txt", "x");
    EXPECT_EQ(
        events(s.at("p/"), tarvik::Links::Reported),
        (std::vector<std::string>{"enter  directory", "enter a directory", "enter a/b directory",
                                  "file a/b/c.txt regular", "leave a/b directory",
                                  "leave a directory", "leave  directory"}));
    s.write("f.txt", "x");
    // A root that is a file gives one event and has no matching "leave".
    EXPECT_EQ(events(s.at("f.txt"), tarvik::Links::Followed),
              std::vector<std::string>{"file  regular"});
}

TEST(TreeWalk, ReportsOrFollowsLinks) {
    Scratch s;
    s.write("p/real/f", "x");
    s.link("p/real/to_f", "f");
    s.link("p/to_real", "real");
    auto has = [](const std::vector<std::string>& seen, const std::string& event) {
        return std::ranges::find(seen, event) != seen.end();
    };
    auto reported = events(s.at("p"), tarvik::Links::Reported);
    EXPECT_TRUE(has(reported, "file to_real link"));
    EXPECT_TRUE(has(reported, "file real/to_f link"));
    // Seven events: entering and leaving the root and "real", the files f and to_f inside it, and
    // to_real, reported as a single link.
    EXPECT_EQ(reported.size(), 7u);

    auto followed = events(s.at("p"), tarvik::Links::Followed);
    EXPECT_TRUE(has(followed, "enter to_real directory"));
    EXPECT_TRUE(has(followed, "file to_real/to_f regular"));
    // to_real now counts as a directory of its own with four events: enter, two files, leave. With
    // the four of "real" and the two of the root that makes ten. Reaching one directory twice side
    // by side is therefore not taken for a loop.
    EXPECT_EQ(followed.size(), 10u);

    // A link back to a directory being walked ends a followed walk.
    s.link("p/real/back", "..");
    // "real/back" leads to "p", which has been entered but not left. The failure is the last
    // element because events returns as soon as it meets one.
    auto looped = events(s.at("p"), tarvik::Links::Followed);
    EXPECT_EQ(looped.back().substr(0, 5), "loop ");
    EXPECT_EQ(events(s.at("p"), tarvik::Links::Reported).size(), 8u);
}

// ---- the copier

std::string copy_error(const std::string& item, const std::string& destination) {
    // Success is turned into the word "copied", so one string comparison tells both whether the
    // copy failed and with which message.
    auto r = tarvik::copy_into(item, destination);
    return r ? "copied" : r.error().message;
}

mode_t permissions(const std::string& path) {
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits beside the usual nine, so
    // an unexpected special bit shows up in a comparison. stat follows links, so the mode is that
    // of the target.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(Copy, PlacesADirectoryUnderItsOwnNameWithContentsAndPermissions) {
    Scratch s;
    s.write("site/static/a/b.txt", "bee");
    s.write("site/static/run.sh", "#!/bin/sh\n");
    s.mkdir("site/static/empty");
    s.write("shared/logo.svg", "<svg/>");
    s.link("site/static/shared", "../../shared"); // links inside are followed
    s.link("site/static/also_b", "a/b.txt");
    ::chmod(s.at("site/static/run.sh").c_str(), 0775);
    s.mkdir("site/dist");

    // A mask of 077 would reduce a file created with 0775 to 0700. The 0775 expected below shows
    // that the copier gives the source's permissions to the copy whatever the mask. The trailing
    // slash of "static/" must not cost the directory its name.
    mode_t mask = ::umask(077);
    auto r = tarvik::copy_into(s.at("site/static/"), s.at("site/dist"));
    ::umask(mask);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(s.read("site/dist/static/a/b.txt"), "bee");
    EXPECT_EQ(s.read("site/dist/static/shared/logo.svg"), "<svg/>");
    EXPECT_EQ(s.read("site/dist/static/also_b"), "bee");
    EXPECT_FALSE(fs::is_symlink(s.at("site/dist/static/also_b")));
    EXPECT_TRUE(fs::is_directory(s.at("site/dist/static/empty")));
    EXPECT_EQ(permissions(s.at("site/dist/static/run.sh")), 0775u);
}

TEST(Copy, PutsAFileDirectlyIntoTheDestination) {
    Scratch s;
    s.write("site/css/style.css", "body{}");
    s.mkdir("site/dist");
    ASSERT_TRUE(tarvik::copy_into(s.at("site/css/style.css"), s.at("site/dist")));
    // The file keeps its own name but not its parent's: the result is dist/style.css, not
    // dist/css/style.css.
    EXPECT_EQ(s.read("site/dist/style.css"), "body{}");
}

TEST(Copy, NeverOverwritesButReusesDirectories) {
    Scratch s;
    s.mkdir("site/dirs_only/a/b");
    s.write("site/files/sub/one", "1");
    s.write("site/two", "2");
    s.mkdir("site/dist");
    s.link("site/dist/two", "../elsewhere"); // a link that leads nowhere still occupies the name
    ASSERT_TRUE(tarvik::copy_into(s.at("site/dirs_only"), s.at("site/dist")));
    ASSERT_TRUE(tarvik::copy_into(s.at("site/dirs_only"), s.at("site/dist")));
    ASSERT_TRUE(tarvik::copy_into(s.at("site/files"), s.at("site/dist")));

    // The earlier copy is given new content, so that a refused copy can be told from one that
    // rewrote the file with the same "1".
    s.write("site/dist/files/sub/one", "kept");
    EXPECT_EQ(copy_error(s.at("site/files"), s.at("site/dist")),
              "Filesystem error: Path \"" + s.at("site/dist/files/sub/one") + "\" exists");
    EXPECT_EQ(s.read("site/dist/files/sub/one"), "kept");
    EXPECT_EQ(copy_error(s.at("site/two"), s.at("site/dist")),
              "Filesystem error: Path \"" + s.at("site/dist/two") + "\" exists");
    // The link's target is site/elsewhere. Opening the name for writing through the link would
    // have created that file.
    EXPECT_FALSE(fs::exists(s.at("site/elsewhere")));
}

TEST(Copy, RefusesALinkBackToADirectoryBeingCopied) {
    Scratch s;
    s.write("site/static/sub/page.css", "x");
    // ".." from static/sub is static itself, the directory being copied. The message names the
    // link's path, not the directory it leads to.
    s.link("site/static/sub/up", "..");
    s.mkdir("site/dist");
    EXPECT_EQ(copy_error(s.at("site/static"), s.at("site/dist")),
              "Filesystem error: Symbolic link loop at \"" + s.at("site/static/sub/up") + "\"");
    EXPECT_FALSE(fs::exists(s.at("site/dist/static"))) << "nothing is copied before the check";

    // The same directory reached twice side by side is no loop.
    s.write("site/twice/real/f", "x");
    s.link("site/twice/again", "real");
    ASSERT_TRUE(tarvik::copy_into(s.at("site/twice"), s.at("site/dist")));
    EXPECT_EQ(s.read("site/dist/twice/again/f"), "x");
}

TEST(Copy, GivesTheSystemTextForAnUnreadableSource) {
    Scratch s;
    s.write("site/static/secret.txt", "x");
    s.mkdir("site/dist");
    // The directories are opened up for the other user and dist is made writable, so the file
    // without permissions is the one thing left to stop the copy. The empty name stands for the
    // scratch root.
    for (const char* dir : {"", "site", "site/static"}) {
        ::chmod(s.at(dir).c_str(), 0755);
    }
    ::chmod(s.at("site/dist").c_str(), 0777);
    ::chmod(s.at("site/static/secret.txt").c_str(), 0);
    expect_unprivileged([&] {
        return copy_error(s.at("site/static"), s.at("site/dist")) ==
               "Filesystem error: Permission denied (os error 13)";
    });
}

TEST(Copy, ReportsEachFailureWithItsMessage) {
    Scratch s;
    s.mkdir("dist");
    s.write("file", "x");
    // "a" could be copied and sorts before "dangling", yet dist/broken must not exist afterwards.
    // The whole source has to be examined before the first write.
    s.write("broken/a", "x");
    s.link("broken/dangling", "nowhere");
    s.write("latin/caf\xE9", "x");
    s.write("caf\xE9.css", "x");
    ASSERT_EQ(::mkfifo(s.at("fifo").c_str(), 0644), 0);
    s.write("dir/x", "x");
    struct Row {
        std::string item, destination, message;
    };
    const std::string p = "Filesystem error: ";
    // A name that is not UTF-8 is an error inside a copied directory. A path ending in ".." has no
    // name to be copied under: "dir/.." is a directory and gets the folder message, while
    // "file/.." cannot be resolved, since "file" is no directory, and gets the file message.
    for (const Row& row : {
             Row{s.at("broken"), s.at("dist"), p + "No such file or directory (os error 2)"},
             Row{s.at("dir"), s.at("missing"), p + "No such file or directory (os error 2)"},
             Row{s.at("file"), s.at("missing"), p + "No such file or directory (os error 2)"},
             // kinds without a description of their own
             Row{s.at("file"), s.at("file"),
                 p + "Io error. Look inside err_kind for more details."},
             Row{s.at("latin"), s.at("dist"), p + "Invalid path"},
             Row{s.at("fifo"), s.at("dist"), p + "Path \"" + s.at("fifo") + "\" is not a file!"},
             Row{s.at("file/.."), s.at("dist"), p + "Invalid file name"},
             Row{s.at("dir/.."), s.at("dist"), p + "Invalid folder from"},
             Row{"/", s.at("dist"), p + "Invalid folder from"},
         }) {
        EXPECT_EQ(copy_error(row.item, row.destination), row.message) << row.item;
    }
    EXPECT_FALSE(fs::exists(s.at("dist/broken"))) << "a failed collection copies nothing";
    // A single file whose name is not text is passed over.
    EXPECT_EQ(copy_error(s.at("caf\xE9.css"), s.at("dist")), "copied");
    // Covers the rows above as well as the file passed over: none of them may leave anything
    // behind.
    EXPECT_TRUE(fs::is_empty(s.at("dist")));
}

// ---- clean

TEST(IsSameOrAncestor, ComparesResolvedDirectories) {
    Scratch s;
    s.mkdir("site/dist");
    s.mkdir("site2");
    s.link("via_link", "site");
    struct Row {
        std::string directory, path;
        bool expected;
    };
    // The first path is the possible ancestor, the second the one that may lie in it. The rows
    // show that the arguments cannot be swapped: "site" is not below "site/dist". Dots, trailing
    // slashes and links are resolved before comparing.
    for (const Row& row : {
             Row{"/", s.at("site"), true},
             Row{s.at("site"), s.at("site"), true},
             Row{s.at("site/."), s.at("site/"), true},
             Row{s.at("site/dist/.."), s.at("site"), true},
             Row{s.at("via_link"), s.at("site"), true},
             Row{s.root(), s.at("site"), true},
             Row{s.at("site/dist"), s.at("site"), false},
             Row{s.at("site"), s.at("site2"), false}, // a common prefix is no ancestry
             Row{s.at("site2"), s.at("site"), false},
         }) {
        auto r = tarvik::is_same_or_ancestor(row.directory, row.path);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, row.expected) << row.directory << " vs " << row.path;
    }
}

TEST(RemoveTree, RemovesDeepTreesWithoutFollowingLinks) {
    Scratch s;
    std::string rel = "dist";
    for (int i = 0; i < 1000; ++i) {
        rel += "/d";
    }
    ASSERT_TRUE(tarvik::create_directories(s.at(rel)));
    s.write(rel + "/page.html", "x");
    s.write("outside/keep", "kept");
    // Seen from dist/d the target is outside, beside dist. Following the link would delete "keep".
    s.link("dist/d/out", "../../outside");
    ASSERT_TRUE(tarvik::remove_tree(s.at("dist")));
    // symlink_status looks at the name itself, so a link left at "dist" would count as existing
    // even if it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.at("dist"))));
    EXPECT_EQ(s.read("outside/keep"), "kept");

    s.write("file", "x");
    auto r = tarvik::remove_tree(s.at("file"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "I/O error: Not a directory (os error 20)");
}

// Running as root reads anything; these runs drop the capabilities that allow it.
const std::vector<std::string> without_override = {"setpriv", "--inh-caps=-all",
                                                   "--bounding-set=-dac_override,-dac_read_search"};

bool can_drop_privileges() {
    e2e::Fixture fx;
    // The words of without_override go in front of the program's command line. A process of root
    // regains at exec the capabilities its bounding set allows, so they have to be taken out of
    // that set and not just given up. Status 0 means that setpriv exists, was allowed to do this
    // and could start the program.
    return fx.run({"version"}, without_override).status == 0;
}

TEST(CleanCommand, ReportsUnreadableFilesAndDirectories) {
    if (!can_drop_privileges()) {
        GTEST_SKIP() << "setpriv cannot drop file-access capabilities here";
    }
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/dist/locked/page.html", "x");
    ::chmod((fx.root() / "site/dist/locked").c_str(), 0);
    // The locked directory still holds a page and has to be listed before it can be emptied, which
    // is where the permission error arises.
    auto r = fx.run({"clean", "site"}, without_override);
    EXPECT_EQ(r.err, "I/O error: Permission denied (os error 13)\n");
    EXPECT_EQ(r.status, 1);

    ::chmod((fx.root() / "site/config.vok").c_str(), 0);
    r = fx.run({"clean", "site"}, without_override);
    EXPECT_EQ(r.err, "I/O error: Permission denied (os error 13)\n");
    // The configuration names the directory to remove. When it cannot be read, clean must not fall
    // back to a guess, so dist stays.
    EXPECT_TRUE(fx.exists("site/dist"));
}

TEST(CleanCommand, RefusesAnAbsoluteAncestorAndRejectsConfigurationThatIsNotText) {
    e2e::Fixture fx;
    // The fixture's root is the parent of "site", so removing it would take the project along. The
    // surviving config.vok shows that the refusal comes before any removal.
    fx.write("site/config.vok", "\"dist_dir\" >~< \"" + fx.root().string() + "\"\n");
    auto r = fx.run({"clean", "site"});
    EXPECT_EQ(r.err, "Refusing to clean \"" + fx.root().string() +
                         "\": it is the project directory or contains it.\n");
    EXPECT_TRUE(fx.exists("site/config.vok"));

    fx.write("site/config.vok", "\"dist_dir\" >~< \"caf\xE9\"\n");
    r = fx.run({"clean", "site"});
    EXPECT_EQ(r.err, "I/O error: stream did not contain valid UTF-8\n");
}

} // namespace
