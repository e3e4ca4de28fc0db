// A project is untrusted input: it may come from anywhere. These cases make
// the hostile situations happen for real (links, FIFOs, devices, a memory
// limit) and check that the build stays inside its output directory, never
// blocks, and fails with one message.

#include "site/plan.hpp"
#include "support/fixture.hpp"

#include <cctype>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>; // path below the root, content

// A run that would block forever before its fix ends here instead of
// hanging the suite.
const std::vector<std::string> time_limit = {"timeout", "60"};

using e2e::front_matter;

// A refusal is one line on the error output, nothing on the standard output and exit status 1. The
// exact match also catches a second message or a warning beside the expected one.
void expect_refused(const e2e::RunResult& r, const std::string& message) {
    EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// ---- pages whose name leaves no name

struct StemCase {
    // The extension is ".etolmi", so "...etolmi" leaves the name ".." and "..etolmi" leaves ".".
    // As folder names below dist they would mean site and dist themselves.
    std::string document; // below site/
    std::string err;
};

void PrintTo(const StemCase& c, std::ostream* os) {
    *os << c.document;
}

class DotStem : public testing::TestWithParam<StemCase> {};

TEST_P(DotStem, FailsBeforeAnythingIsWritten) {
    e2e::Fixture fx;
    // write_plain_project is found through the namespace of its argument, e2e. front_matter takes
    // no argument here and needs the using-declaration above.
    write_plain_project(fx);
    // This is where the page "..." would land: dist/../index.html is site/index.html. The file has
    // to keep its text.
    fx.write("site/index.html", "the project's own file");
    fx.write("site/" + GetParam().document, front_matter());
    expect_refused(fx.run({"build", "site"}), GetParam().err);
    EXPECT_EQ(fx.read("site/index.html"), "the project's own file");
    // The names are checked before the output directory is made, so a refused build leaves no
    // trace of itself.
    EXPECT_FALSE(fx.exists("site/dist"));
}

INSTANTIATE_TEST_SUITE_P(
    Safety, DotStem,
    testing::Values(
        // Above the output directory, over the project's own files.
        StemCase{"...etolmi", "The page \"site/...etolmi\" cannot be placed: its name without the "
                              "extension is \"..\"."},
        // The output directory itself, over the home page.
        StemCase{"..etolmi", "The page \"site/..etolmi\" cannot be placed: its name without the "
                             "extension is \".\"."},
        StemCase{"blog/...etolmi", "The page \"site/blog/...etolmi\" cannot be placed: its name "
                                   "without the extension is \"..\"."}));

// ---- links below the output directory

struct LinkCase {
    // Also the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    std::string name;
    std::string config;                                     // added to config.vok
    Files files;                                            // below site/
    std::vector<std::pair<std::string, std::string>> links; // below the root, and their targets
    std::string err;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkBelowOutput : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkBelowOutput, IsRefusedAndNothingIsWrittenThroughIt) {
    const LinkCase& c = GetParam();
    e2e::Fixture fx;
    write_plain_project(fx, c.config);
    for (const auto& [path, content] : c.files) {
        fx.write("site/" + path, content);
    }
    // What the links lead to, outside the output directory.
    fx.write("victim.txt", "mine");
    fx.mkdir("victim");
    // The targets are relative to the place of the link. From site/dist, "../../victim.txt" climbs
    // two levels to the fixture's root, while a link in site/dist/blog/second needs four.
    for (const auto& [path, target] : c.links) {
        fx.symlink(path, target);
    }
    expect_refused(fx.run({"build", "site"}), c.err);
    // One check for each way of writing through a link: changing an existing file, adding to a
    // linked directory, and creating the missing target of a dangling link.
    EXPECT_EQ(fx.read("victim.txt"), "mine");
    EXPECT_TRUE(fs::is_empty(fx.root() / "victim"));
    EXPECT_FALSE(fx.exists("created.txt"));
}

const std::string copy_assets = "\"copy_files\" >~< [\"assets\"]\n";

// The message names the link and not the file that was to be written: with "blog" as a link, the
// page blog/first is refused at site/dist/blog. In copied_subfolder the file kept.txt makes
// dist/assets a real directory beforehand, so the link is met one level further down.
INSTANTIATE_TEST_SUITE_P(
    Safety, LinkBelowOutput,
    testing::Values(
        LinkCase{"page_file",
                 "",
                 {{"index.etolmi", front_matter()}},
                 {{"site/dist/index.html", "../../victim.txt"}},
                 "Refusing to write through \"site/dist/index.html\": it is a symbolic link."},
        // A link to nothing would create its target.
        LinkCase{"page_file_dangling",
                 "",
                 {{"index.etolmi", front_matter()}},
                 {{"site/dist/index.html", "../../created.txt"}},
                 "Refusing to write through \"site/dist/index.html\": it is a symbolic link."},
        LinkCase{"page_folder",
                 "",
                 {{"about.etolmi", front_matter()}},
                 {{"site/dist/about", "../../victim"}},
                 "Refusing to write through \"site/dist/about\": it is a symbolic link."},
        // Pages of one folder are written with the folder kept open; a
        // page's own folder or file that is already there is still looked at.
        LinkCase{"page_folder_in_a_folder",
                 "",
                 {{"blog/first.etolmi", front_matter()}, {"blog/second.etolmi", front_matter()}},
                 {{"site/dist/blog/second", "../../../victim"}},
                 "Refusing to write through \"site/dist/blog/second\": it is a symbolic link."},
        LinkCase{"page_file_in_a_folder",
                 "",
                 {{"blog/first.etolmi", front_matter()}, {"blog/second.etolmi", front_matter()}},
                 {{"site/dist/blog/second/index.html", "../../../../created.txt"}},
                 "Refusing to write through \"site/dist/blog/second/index.html\": it is a "
                 "symbolic link."},
        LinkCase{"folder_above_a_page",
                 "",
                 {{"blog/first.etolmi", front_matter()}},
                 {{"site/dist/blog", "../../victim"}},
                 "Refusing to write through \"site/dist/blog\": it is a symbolic link."},
        LinkCase{"copied_folder",
                 copy_assets,
                 {{"index.etolmi", front_matter()}, {"assets/site.css", "p {}"}},
                 {{"site/dist/assets", "../../victim"}},
                 "Refusing to write through \"site/dist/assets\": it is a symbolic link."},
        LinkCase{"copied_subfolder",
                 copy_assets,
                 {{"index.etolmi", front_matter()},
                  {"assets/img/a.png", "png"},
                  {"dist/assets/kept.txt", "x"}},
                 {{"site/dist/assets/img", "../../../victim"}},
                 "Refusing to write through \"site/dist/assets/img\": it is a symbolic link."}),
    [](const testing::TestParamInfo<LinkCase>& p) { return p.param.name; });

TEST(Safety, OutputDirectoryMayItselfBeALink) {
    e2e::Fixture fx;
    write_plain_project(fx, copy_assets);
    fx.write("site/index.etolmi", front_matter());
    fx.write("site/blog/first.etolmi", front_matter());
    fx.write("site/assets/site.css", "p {}");
    fx.mkdir("www");
    fx.symlink("site/dist", "../www");
    auto r = fx.run({"build", "site"});
    ASSERT_EQ(r.err, "");
    // With this layout the page's text is its own address, so the content also shows that the
    // right page was written to this place.
    EXPECT_EQ(fx.read("www/index.html"), "/\n");
    EXPECT_EQ(fx.read("www/blog/first/index.html"), "/blog/first\n");
    EXPECT_EQ(fx.read("www/assets/site.css"), "p {}");
}

// ---- clean of an output directory spelled with a trailing "/" or "/."

class CleanSpelling : public testing::TestWithParam<std::string> {};

TEST_P(CleanSpelling, RemovesALinkOnlyAndADirectoryWhole) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"" + GetParam() + "\"\n");
    fx.write("www/kept.txt", "kept");
    fx.symlink("site/dist", "../www");
    auto r = fx.run({"clean", "site"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Project at path \"site\" cleaned.\n");
    EXPECT_FALSE(fx.exists("site/dist"));
    EXPECT_EQ(fx.read("www/kept.txt"), "kept");

    // The link is gone, so this write makes dist a real directory. The same configuration must now
    // remove it together with its contents.
    fx.write("site/dist/a/b.txt", "x");
    r = fx.run({"clean", "site"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fx.exists("site/dist"));
}

INSTANTIATE_TEST_SUITE_P(Safety, CleanSpelling,
                         testing::Values("dist/", "dist/.", "dist/./", "dist//"));

// ---- files that are not regular files

struct SpecialCase {
    std::string name;
    std::string path;   // below site/
    std::string device; // the link's target, or empty for a FIFO
    std::string err;
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << c.name;
}

class NotARegularFile : public testing::TestWithParam<SpecialCase> {};

TEST_P(NotARegularFile, IsRefusedWithoutBlockingOrReadingForever) {
    const SpecialCase& c = GetParam();
    e2e::Fixture fx;
    write_plain_project(fx);
    fx.write("site/index.etolmi", front_matter());
    // The plain project may already have a regular file at this place, and neither mkfifo nor a
    // new link can replace one. For dist/index.html there is nothing to remove, which fs::remove
    // does not treat as an error.
    fs::remove(fx.root() / "site" / c.path);
    fs::create_directories((fx.root() / "site" / c.path).parent_path());
    if (c.device.empty()) {
        ASSERT_EQ(::mkfifo((fx.root() / "site" / c.path).c_str(), 0644), 0);
    } else {
        // The device is reached through a link. The expected message speaks of a file that is not
        // regular, so it is the link's target that is examined.
        fx.symlink("site/" + c.path, c.device);
    }
    // Opening a FIFO for reading waits for a writer, and /dev/zero has no end. If the build hung,
    // timeout would stop it with status 124 and no message, and the comparisons would fail instead
    // of the suite standing still.
    expect_refused(fx.run({"build", "site"}, time_limit), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Safety, NotARegularFile,
    testing::Values(
        SpecialCase{"config_fifo", "config.vok", "",
                    "Refusing to read \"site/config.vok\": it is not a regular file."},
        SpecialCase{"layout_fifo", "layouts/plain.layout", "",
                    "Refusing to read \"site/layouts/plain.layout\": it is not a regular file."},
        SpecialCase{"config_zero", "config.vok", "/dev/zero",
                    "Refusing to read \"site/config.vok\": it is not a regular file."},
        SpecialCase{"layout_urandom", "layouts/plain.layout", "/dev/urandom",
                    "Refusing to read \"site/layouts/plain.layout\": it is not a regular file."},
        // Writing a page into a FIFO would wait for a reader forever.
        SpecialCase{"page_file_fifo", "dist/index.html", "",
                    "Refusing to write \"site/dist/index.html\": it is not a regular file."}),
    [](const testing::TestParamInfo<SpecialCase>& p) { return p.param.name; });

// ---- memory

TEST(Safety, RunningOutOfMemoryEndsWithOneMessage) {
    if (e2e::address_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    e2e::Fixture fx;
    e2e::write_memory_hungry_project(fx);
    // 192 MiB. The exact output and status 1 rule out an end by signal, which would leave neither
    // this message nor this status.
    auto r = fx.run_with_memory_limit({"build", "site"}, 192ULL << 20);
    EXPECT_EQ(r.err, "Out of memory.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// Every thread's allocator arena reserves address space ahead of use; under
// a small limit the build must still fit what little it needs.
TEST(Safety, ASmallSiteBuildsUnderASmallAddressSpaceLimit) {
    if (e2e::address_sanitizer || e2e::thread_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    e2e::Fixture fx;
    e2e::write_plain_project(fx);
    // Each page 120 KB, made from a 4 KB body: some allocating on every thread.
    std::string rows;
    // The layout puts out the page's content once for each of the 30 items, so a body of 4000
    // characters becomes about 120,000. The first row gets no comma in front of it.
    for (int i = 0; i < 30; ++i) {
        rows += std::string(i == 0 ? "" : ",") + "| \"n\" >~< \"x\" |";
    }
    fx.write("site/data/t.vok", "\"items\" >~< [" + rows + "]\n");
    fx.write("site/layouts/plain.layout",
             "{{ for a in data.t.items }}{ page.content }{{ endfor }}");
    // 200 pages of about 120 KB make some 24 MB of output, enough to keep several threads busy. It
    // would not fit if memory were reserved generously for each thread.
    for (int i = 0; i < 200; ++i) {
        fx.write("site/blog/post-" + std::to_string(i) + ".etolmi",
                 "\"title\" >~< \"Post\"\n\"layout\" >~< \"plain\"\n\"description\" >~< "
                 "\"d\"\n(^-^)\n" +
                     std::string(4000, 'w') + "\n");
    }
    ::setenv("TARVIK_JOBS", "8", 1);
    // TARVIK_JOBS is set in this process for the run started here and removed again so that later
    // tests do not inherit it. On 64-bit glibc an arena usually reserves 64 MiB, so eight threads
    // with one each would ask for 512 MiB under a limit of 128 MiB.
    auto r = fx.run_with_memory_limit({"build", "site"}, 128ULL << 20);
    ::unsetenv("TARVIK_JOBS");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Project at path \"site\" built.\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace

// ---- build, tarvik-check and the preview meet the same failure

// tarvik-check's first error and the preview's failure, beside the build's.
struct Roads {
    std::string built;
    std::string checked;
    std::string previewed;
};

// Meets one project in three ways: the build and tarvik-check as child processes under a time
// limit, the preview through plan_site in this process. The project path is absolute, so the paths
// in the three messages are spelled alike.
Roads three_roads(const e2e::Fixture& fx) {
    const std::string project = (fx.root() / "site").string();
    Roads roads;
    e2e::RunResult built = fx.run({"build", project}, time_limit);
    roads.built = built.err;
    // The build ends its message with a newline, which the other two lack. A single one is taken
    // off, so a further line break would still show as a difference.
    if (roads.built.ends_with('\n')) {
        roads.built.pop_back();
    }
    e2e::RunResult checked = e2e::run_process(
        fx.root(), {"timeout", "60", TARVIK_CHECK_BINARY, "--format=json", project});
    auto problems = nlohmann::json::parse(checked.out, nullptr, false);
    // Problems of another severity are passed over and the first error wins. When there is none,
    // checked stays empty and differs from the expected failure.
    for (const auto& problem : problems) {
        if (problem.value("severity", "") == "error") {
            roads.checked = problem.value("message", "");
            break;
        }
    }
    auto plan = tarvik::plan_site(project);
    // An empty string stands for a plan that succeeded.
    roads.previewed = plan ? "" : plan.error().message;
    return roads;
}

struct Disagreed {
    std::string name;
    // Fills the fixture with the project. Code is used because a NUL byte and dozens of links
    // cannot be written down as plain file contents.
    std::function<void(const e2e::Fixture&)> make;
    std::string failure; // "<P>" for the project path
};

void PrintTo(const Disagreed& d, std::ostream* os) {
    *os << d.name;
}

class AllRoads : public testing::TestWithParam<Disagreed> {};

// Projects a case file cannot hold.
TEST_P(AllRoads, MeetTheBuildsFailure) {
    e2e::Fixture fx;
    GetParam().make(fx);
    std::string failure = GetParam().failure;
    // The fixture's path is not known when the table is built, so the marker is replaced here. A
    // loop is needed because one message can name the project twice.
    for (std::size_t at = failure.find("<P>"); at != std::string::npos;
         at = failure.find("<P>", at)) {
        failure.replace(at, 3, (fx.root() / "site").string());
    }
    Roads roads = three_roads(fx);
    EXPECT_EQ(roads.built, failure);
    EXPECT_EQ(roads.checked, failure);
    EXPECT_EQ(roads.previewed, failure);
}

INSTANTIATE_TEST_SUITE_P(
    Safety, AllRoads,
    testing::Values(Disagreed{"a NUL byte in dist_dir",
                              [](const e2e::Fixture& fx) {
                                  e2e::write_plain_project(fx);
                                  // The length is given because the constructor would otherwise
                                  // stop at the NUL, after 18 characters. 22 characters reach the
                                  // closing quote.
                                  fx.write("site/config.vok",
                                           std::string("\"dist_dir\" >~< \"di\0st\"\n", 22));
                                  fx.write("site/index.etolmi", front_matter());
                              },
                              "I/O error: file name contained an unexpected NUL byte"},
                    // 2^22 paths, without a loop: ends at the limit, in a moment.
                    Disagreed{
                        "links that double the paths at each of 22 levels",
                        [](const e2e::Fixture& fx) {
                            e2e::write_plain_project(fx, "\"copy_files\" >~< [\"c0\"]\n");
                            fx.write("site/index.etolmi", front_matter());
                            // Both links of a level lead to the next one, so 44 links and one file
                            // make 2^22, or 4,194,304, paths to the leaf. With x taken before y,
                            // the last six choices give 64 arrivals at c22. The 65th needs the
                            // seventh from the end to change, which gives the path in the expected
                            // message: fifteen x, one y, six x.
                            for (int level = 0; level < 22; ++level) {
                                std::string here = "site/c" + std::to_string(level);
                                std::string next = "../c" + std::to_string(level + 1);
                                fx.symlink(here + "/x", next);
                                fx.symlink(here + "/y", next);
                            }
                            fx.write("site/c22/leaf.txt", "leaf");
                        },
                        "Filesystem error: Copying \"<P>/c0\" reaches "
                        "\"<P>/c0/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/y/x/x/x/x/x/x\" more than 64 times "
                        "through links"}),
    [](const testing::TestParamInfo<Disagreed>& param) {
        std::string name;
        for (char c : param.param.name) {
            // gtest allows only letters, digits and underscores in a test name, so "a NUL byte in
            // dist_dir" becomes "a_NUL_byte_in_dist_dir". The cast is needed because isalnum is
            // undefined for negative values, which a plain char can have.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Read permission is not enforced for the superuser.
TEST(Safety, ACopiedFileThatCannotBeReadFailsAlikeOnEveryRoad) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which reads every file";
    }
    e2e::Fixture fx;
    e2e::write_plain_project(fx, "\"copy_files\" >~< [\"secret.txt\"]\n");
    fx.write("site/index.etolmi", front_matter());
    fx.write("site/secret.txt", "secret");
    fs::permissions(fx.root() / "site/secret.txt", fs::perms::none);
    Roads roads = three_roads(fx);
    // The exact text is checked once, for the build, and the other two are compared with it. The
    // preview has to fail as well, so plan_site must find out that the file cannot be read while
    // planning, before any copying.
    EXPECT_EQ(roads.built, "Filesystem error: Permission denied (os error 13)");
    EXPECT_EQ(roads.checked, roads.built);
    EXPECT_EQ(roads.previewed, roads.built);
}
