// The build on several threads: the thread count, the ordered runner under
// every step, and whole builds whose pages and first failure must be those of
// one thread. Byte-for-byte comparisons of every case project run in
// cases_test.cpp.

#include "site/build.hpp"
#include "site/config.hpp"
#include "site/gather.hpp"
#include "site/jobs.hpp"
#include "site/plan.hpp"
#include "support/fixture.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks that using more threads changes nothing a user can see. It starts with parsing the thread
// count and finding how many threads are available, goes on to the ordered runner with made-up
// tasks, and ends with whole projects built on one thread and then repeatedly on eight. The
// one-thread result is the reference: pages, errors and what is left on disk must match it. Rounds
// are repeated because a scheduling mistake may show up in only some runs.
struct JobsCase {
    const char* text;
    std::optional<std::size_t> jobs;
};

// The quotes make the empty text and the ones with a leading or trailing space readable in a
// failure message.
void PrintTo(const JobsCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseJobCount : public testing::TestWithParam<JobsCase> {};

TEST_P(ParseJobCount, TakesOnlyWholeNumbersAboveZero) {
    EXPECT_EQ(tarvik::parse_job_count(GetParam().text), GetParam().jobs);
}

// Leading zeros are decimal, so "064" is 64 and not octal 52. 18446744073709551615 is the largest
// 64-bit value; one more must be refused, not wrapped round to 0. Signs and blanks, which the
// strtoul family would accept in front, are refused too.
INSTANTIATE_TEST_SUITE_P(Values, ParseJobCount,
                         testing::Values(JobsCase{"1", 1}, JobsCase{"8", 8}, JobsCase{"064", 64},
                                         JobsCase{"18446744073709551615", 18446744073709551615u},
                                         JobsCase{"0", {}}, JobsCase{"00", {}}, JobsCase{"", {}},
                                         JobsCase{"abc", {}}, JobsCase{"-2", {}},
                                         JobsCase{"+3", {}}, JobsCase{" 4", {}}, JobsCase{"4 ", {}},
                                         JobsCase{"2x", {}}, JobsCase{"18446744073709551616", {}},
                                         JobsCase{"99999999999999999999999", {}}));

// Pins the calling thread to one processor, asks for the count, then restores the mask before
// checking anything, so that a failed check cannot leave later tests pinned.
TEST(AvailableThreads, FollowTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
        // Picks a processor the thread may already use; processor 0 can be outside the mask, for
        // example in a container, and asking for it alone would then fail.
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    std::size_t available = tarvik::available_threads();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(available, 1u);
    // Asking again after the restore shows that the count follows the current mask and is not
    // remembered from the first call.
    EXPECT_EQ(tarvik::available_threads(), static_cast<std::size_t>(CPU_COUNT(&before)));
}

// Under an address-space limit an eighth of it goes to stacks and to arenas,
// and never less than one of each.
TEST(AvailableThreads, FitAnAddressSpaceLimit) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    EXPECT_EQ(tarvik::threads_within(1024 * mib, 8 * mib), 16u);
    EXPECT_EQ(tarvik::threads_within(128 * mib, 8 * mib), 2u);
    EXPECT_EQ(tarvik::threads_within(16 * mib, 8 * mib), 1u);
    EXPECT_EQ(tarvik::threads_within(16 * mib, 0), 2 * mib);
    EXPECT_EQ(tarvik::arenas_within(4096 * mib), 8u);
    EXPECT_EQ(tarvik::arenas_within(1024 * mib), 2u);
    EXPECT_EQ(tarvik::arenas_within(256 * mib), 1u);
}

// The thread a worker's state was first used on: a state handed to two
// threads would see both.
struct Owner {
    std::optional<std::thread::id> thread;
};

TEST(RunInOrder, ReportsTheLowestFailedIndexAfterRunningEveryIndexBelowIt) {
    constexpr std::size_t count = 3000;
    for (auto claims : {tarvik::Claims::Ascending, tarvik::Claims::FromBothEnds}) {
        for (std::size_t jobs : {1u, 2u, 8u, 64u}) {
            for (int round = 0; round < 10; ++round) {
                std::vector<std::atomic<int>> ran(count);
                std::atomic<bool> shared_state{false};
                auto outcome = tarvik::run_in_order<Owner>(
                    count, jobs,
                    [&](std::size_t index, Owner& owner) -> tarvik::Result<void> {
                        if (owner.thread && *owner.thread != std::this_thread::get_id()) {
                            shared_state = true;
                        }
                        owner.thread = std::this_thread::get_id();
                        ran[index].fetch_add(1);
                        // Later indices fail faster, so that they are met first.
                        if (index == 2500 || index == 1200 || index == 1700) {
                            return std::unexpected(tarvik::bare("page " + std::to_string(index)));
                        }
                        if (index < 1200) {
                            std::this_thread::sleep_for(std::chrono::microseconds(index % 7));
                        }
                        return {};
                    },
                    claims);
                ASSERT_FALSE(outcome) << jobs << " jobs";
                EXPECT_EQ(outcome.error().message, "page 1200") << jobs << " jobs";
                for (std::size_t i = 0; i <= 1200; ++i) {
                    ASSERT_EQ(ran[i].load(), 1) << "index " << i << ", " << jobs << " jobs";
                }
                for (std::size_t i = 1201; i < count; ++i) {
                    ASSERT_LE(ran[i].load(), 1) << "index " << i << ", " << jobs << " jobs";
                }
                EXPECT_FALSE(shared_state) << jobs << " jobs";
            }
        }
    }
}

// In blocks, a failure stops its block at once, and the lowest failure of
// all is reported, whether it is met within one block or in another.
TEST(RunInBlocks, ReportsTheLowestFailedIndexAfterRunningEveryIndexBelowIt) {
    constexpr std::size_t count = 10 * tarvik::block_size + 3;
    const std::size_t lowest = 3 * tarvik::block_size + 5;
    for (std::size_t jobs : {1u, 3u, 16u}) {
        for (std::size_t other : {lowest + 1, 7 * tarvik::block_size, count - 1}) {
            std::vector<std::atomic<int>> ran(count);
            auto outcome = tarvik::run_in_blocks<Owner>(
                count, jobs, [&](std::size_t index, Owner&) -> tarvik::Result<void> {
                    ran[index].fetch_add(1);
                    if (index == lowest || index == other) {
                        return std::unexpected(tarvik::bare("page " + std::to_string(index)));
                    }
                    return {};
                });
            ASSERT_FALSE(outcome) << jobs << " jobs";
            EXPECT_EQ(outcome.error().message, "page " + std::to_string(lowest));
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_LE(ran[i].load(), 1) << "index " << i << ", " << jobs << " jobs";
                if (i <= lowest) {
                    ASSERT_EQ(ran[i].load(), 1) << "index " << i << ", " << jobs << " jobs";
                }
            }
            EXPECT_EQ(ran[lowest + 1].load(), 0) << jobs << " jobs";
        }
    }
}

// A lower index that fails after a higher one did still decides the outcome.
TEST(RunInOrder, ALowerFailureMetLaterReplacesAHigherOne) {
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> higher_failed{false};
        auto outcome = tarvik::run_in_order<Owner>(
            8, 4, [&](std::size_t index, Owner&) -> tarvik::Result<void> {
                if (index == 1) {
                    // Bounded, should the system give no second thread.
                    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (!higher_failed.load() && std::chrono::steady_clock::now() < until) {
                        std::this_thread::yield();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return std::unexpected(tarvik::bare("lower"));
                }
                if (index == 2) {
                    higher_failed = true;
                    return std::unexpected(tarvik::bare("higher"));
                }
                return {};
            });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, "lower");
    }
}

// The first index fails at once while each other one takes at least 50 microseconds, so the
// workers have ample time to notice. Fewer than 10000 of the 100000 may have started by the end.
TEST(RunInOrder, StopsSoonAfterAFailure) {
    constexpr std::size_t count = 100000;
    std::atomic<std::size_t> ran{0};
    auto outcome = tarvik::run_in_order<Owner>(
        count, 8, [&](std::size_t index, Owner&) -> tarvik::Result<void> {
            ++ran;
            if (index == 0) {
                return std::unexpected(tarvik::bare("first"));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return {};
        });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "first");
    EXPECT_LT(ran.load(), count / 10);
}

// An exception that escapes a thread's function ends the process, so the runner has to turn
// bad_alloc into an ordinary error. It also has to keep its place in the order: the throw at index
// 30 wins over the error returned at index 60.
TEST(RunInOrder, RunningOutOfMemoryIsTheFailureOfThatTask) {
    for (std::size_t jobs : {1u, 4u}) {
        auto outcome = tarvik::run_in_order<Owner>(
            100, jobs, [](std::size_t index, Owner&) -> tarvik::Result<void> {
                if (index == 30) {
                    throw std::bad_alloc();
                }
                if (index == 60) {
                    return std::unexpected(tarvik::bare("later"));
                }
                return {};
            });
        ASSERT_FALSE(outcome) << jobs << " jobs";
        EXPECT_EQ(outcome.error(), tarvik::out_of_memory()) << jobs << " jobs";
    }
}

using Gathered = tarvik::Result<std::vector<tarvik::RenderedPage>>;

// Two gatherings of one project alike: the same failure, or pages of the
// same HTML. Whether both gathered pages.
bool expect_alike(const Gathered& got, const Gathered& want) {
    EXPECT_EQ(got.has_value(), want.has_value());
    if (!got || !want) {
        if (!got && !want) {
            EXPECT_EQ(got.error(), want.error());
        }
        return false;
    }
    EXPECT_EQ(got->size(), want->size());
    for (std::size_t i = 0; i < std::min(got->size(), want->size()); ++i) {
        EXPECT_EQ((*got)[i].html, (*want)[i].html);
    }
    return true;
}

// Every path below `root`, relative to it, sorted; links are not followed.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(fs::relative(entry.path(), root).string());
    }
    // Directory iteration has no specified order; sorting lets the result be compared with a fixed
    // list.
    std::ranges::sort(paths);
    return paths;
}

// A project of many pages in a few directories, where the pages listed in
// `faults` go wrong in different ways, each with a text of its own.
void write_project(const e2e::Fixture& fx, const std::vector<int>& faults) {
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"b\"]\n");
    fx.write("site/layouts/plain.layout", "<h1>{ page.data.title }</h1>{ page.content }");
    fx.write("site/layouts/list.layout",
             "{{ for p in site.iter_content.b }}{ p.url } {{ endfor }}{ page.content }");
    // Each broken layout fails on a line of its own.
    for (int i = 0; i < 3; ++i) {
        // The newlines in front put the bad tag of layout i on line i + 1, so that errors from
        // different broken layouts can be told apart.
        fx.write("site/layouts/broken" + std::to_string(i) + ".layout",
                 std::string(static_cast<std::size_t>(i), '\n') + "{{ fi }}");
    }
    for (int i = 0; i < 120; ++i) {
        // Odd pages use the list layout, which prints the address of each page in b, so their HTML
        // depends on other pages as well as their own text.
        std::string layout = i % 2 == 0 ? "plain" : "list";
        std::string body = "Page " + std::to_string(i) + " body.";
        std::string front;
        for (int f = 0; f < static_cast<int>(faults.size()); ++f) {
            if (faults[static_cast<std::size_t>(f)] != i) {
                continue;
            }
            // The position in the list, not the page number, picks the kind of fault. For {7, 3,
            // 90, 44}, page 7 gets the layout broken0, page 3 the absent layout missing1, page 90
            // unclosed markup after two spaces and page 44 a second title.
            switch (f % 4) {
            case 0:
                layout = "broken" + std::to_string(f % 3);
                break;
            case 1:
                layout = "missing" + std::to_string(f);
                break;
            case 2:
                body = std::string(static_cast<std::size_t>(f), ' ') + "*unclosed";
                break;
            case 3:
                front = "\"title\" >~< \"twice\"\n";
                break;
            }
        }
        std::string dir =
            std::vector<std::string>{"a", "b", "a/c", "d"}[static_cast<std::size_t>(i % 4)];
        fx.write("site/" + dir + "/p" + std::to_string(i) + ".etolmi",
                 "\"title\" >~< \"P" + std::to_string(i) + "\"\n" + front + "\"layout\" >~< \"" +
                     layout + "\"\n\"description\" >~< \"d\"\n(^-^)\n" + body + "\n");
    }
}

TEST(ParallelBuild, ReportsTheFailureOneThreadMeetsFirstAndWritesNothing) {
    const std::vector<std::vector<int>> fault_sets = {
        {}, {7, 3, 90, 44}, {110, 5, 60, 61, 62, 63}, {1, 2, 3, 4, 5, 6, 7, 8}, {119},
    };
    for (const std::vector<int>& faults : fault_sets) {
        e2e::Fixture fx;
        write_project(fx, faults);
        std::string project = (fx.root() / "site").string();
        auto config = tarvik::read_config(project);
        ASSERT_TRUE(config);
        auto one = tarvik::gather(project, *config, {.jobs = 1, .on_found = {}, .cancel = nullptr});
        ASSERT_EQ(one.has_value(), faults.empty()) << (one ? "" : one.error().message);
        for (int round = 0; round < 8; ++round) {
            auto many =
                tarvik::gather(project, *config, {.jobs = 8, .on_found = {}, .cancel = nullptr});
            ASSERT_EQ(many.has_value(), one.has_value());
            if (one) {
                ASSERT_EQ(many->size(), one->size());
                for (std::size_t i = 0; i < one->size(); ++i) {
                    EXPECT_EQ((*many)[i].html, (*one)[i].html);
                    EXPECT_EQ((*many)[i].output_dir, (*one)[i].output_dir);
                }
            } else {
                EXPECT_EQ(many.error(), one.error());
            }
            auto built = tarvik::build(project, 8);
            EXPECT_EQ(built.has_value(), one.has_value());
            if (!one) {
                EXPECT_EQ(built.error(), one.error());
                EXPECT_FALSE(fs::exists(fx.root() / "site/dist"));
            }
        }
        if (!one) {
            // An output directory that is there already keeps exactly what it had.
            fx.write("site/dist/a/keep.txt", "kept");
            auto built = tarvik::build(project, 8);
            ASSERT_FALSE(built);
            EXPECT_EQ(built.error(), one.error());
            EXPECT_EQ(tree(fx.root() / "site/dist"), (std::vector<std::string>{"a", "a/keep.txt"}));
            fs::remove_all(fx.root() / "site/dist");
        }
    }
}

// Listed pages whose bodies no layout reads render from the texts their
// listing kept, or past that bound from their files read again: the same
// pages and the same first failure either way.
TEST(ParallelBuild, ListedBodiesFromKeptTextsOrTheirFilesAlike) {
    for (const std::string bad_body : {"", "*unclosed", "\xff"}) {
        e2e::Fixture fx;
        fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"b\"]\n");
        fx.write("site/layouts/post.layout", "<h1>{ page.data.title }</h1>{ page.content }");
        fx.write("site/layouts/list.layout",
                 "{{ for p in site.iter_content.b }}{ p.url } {{ endfor }}{ page.content }");
        fx.write("site/index.etolmi",
                 "\"title\" >~< \"i\"\n\"layout\" >~< \"list\"\n\"description\" >~< \"d\"\n");
        for (int i = 0; i < 40; ++i) {
            std::string name = "P";
            name += std::to_string(i);
            std::string text = "\"title\" >~< \"" + name + "\"\n";
            text += "\"layout\" >~< \"post\"\n\"description\" >~< \"d\"\n(^-^)\n";
            text += i == 17 && !bad_body.empty() ? bad_body : name + " body";
            fx.write("site/b/" + name + ".etolmi", text + "\n");
        }
        std::string project = (fx.root() / "site").string();
        auto config = tarvik::read_config(project);
        ASSERT_TRUE(config);
        tarvik::GatherOptions kept;
        kept.jobs = 8;
        tarvik::GatherOptions read_again = kept;
        read_again.kept_texts = 0;
        auto from_texts = tarvik::gather(project, *config, kept);
        auto from_files = tarvik::gather(project, *config, read_again);
        ASSERT_EQ(from_texts.has_value(), bad_body.empty());
        if (!expect_alike(from_files, from_texts)) {
            continue;
        }
        EXPECT_NE(from_files->front().html.find("<p>P0 body</p>"), std::string::npos);
    }
}

// Listed pages whose layout reads no listing are rendered and written as
// soon as they are read, against the data; the site and the first failure
// are still those of one thread rendering in walk order: a body or a layout
// failing in a listed page, before and after other pages' failures.
TEST(ParallelBuild, ListedPagesRenderedAsReadAsInWalkOrder) {
    struct Faults {
        int bad_body = -1;   // a listed page whose body does not parse
        int bad_render = -1; // a listed page whose layout fails on it
        bool before = false; // a page before the listed ones with a missing layout
        bool after = false;  // and one after them
    };
    const std::vector<Faults> cases = {
        {}, {30, -1}, {40, 10}, {-1, 50, true}, {-1, 5, false, true}};
    for (const Faults& faults : cases) {
        e2e::Fixture fx;
        fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"b\"]\n"
                                    "\"extensions\" >~< [\"includes\"]\n");
        fx.write("site/data/menu.vok", "\"items\" >~< [ | \"label\" >~< \"Home\" | ]\n");
        fx.write("site/layouts/post.layout",
                 "{{ for m in data.menu.items }}{ m.label }{{ endfor }} { site.config.dist_dir }"
                 "<h1>{ page.data.title }</h1>{ page.content }");
        fx.write("site/layouts/typo.layout", "<h1>{ page.data.titel }</h1>");
        fx.write("site/layouts/list.layout",
                 "{{ for p in site.iter_content.b }}{ p.url } {{ endfor }}{ page.content }");
        // Reading the listing only through the layouts it calls.
        fx.write("site/layouts/nav.layout",
                 "{{ call parts/all with @root }}|{{ call parts/first with site }}");
        fx.write("site/layouts/parts/all.layout",
                 "{{ for p in site.iter_content.b }}{ p.data.title }{{ endfor }}");
        fx.write("site/layouts/parts/first.layout", "{ iter_content.b.0.url }");
        auto page = [&](const std::string& path, const std::string& layout,
                        const std::string& body) {
            fx.write("site/" + path, "\"title\" >~< \"" + path + "\"\n\"layout\" >~< \"" + layout +
                                         "\"\n\"description\" >~< \"d\"\n(^-^)\n" + body + "\n");
        };
        page("index.etolmi", "list", "All.");
        page("a/first.etolmi", faults.before ? "missing" : "post", "First.");
        page("c/last.etolmi", faults.after ? "missing" : "post", "Last.");
        int rendered_early = 0;
        for (int i = 0; i < 60; ++i) {
            const std::string layout = i == faults.bad_render ? "typo"
                                       : i % 7 == 3           ? "list"
                                       : i % 7 == 5           ? "nav"
                                                              : "post";
            rendered_early += layout == "post" && i != faults.bad_body ? 1 : 0;
            page("b/p" + std::to_string(100 + i) + ".etolmi", layout,
                 i == faults.bad_body ? "*unclosed" : "Post " + std::to_string(i) + ".");
        }
        const fs::path dist = fx.root() / "site/dist";
        std::string project = (fx.root() / "site").string();
        auto one = tarvik::build(project, 1);
        std::vector<std::string> files;
        std::vector<std::string> bytes;
        if (one) {
            files = tree(dist);
            for (const std::string& file : files) {
                bytes.push_back(fs::is_directory(dist / file) ? "" : fx.read("site/dist/" + file));
            }
            fs::remove_all(dist);
        }
        for (int round = 0; round < 4; ++round) {
            auto many = tarvik::build(project, 8);
            ASSERT_EQ(many.has_value(), one.has_value());
            if (!one) {
                EXPECT_EQ(many.error(), one.error());
                EXPECT_FALSE(fs::exists(dist));
                continue;
            }
            ASSERT_EQ(tree(dist), files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (!fs::is_directory(dist / files[i])) {
                    EXPECT_EQ(fx.read("site/dist/" + files[i]), bytes[i]) << files[i];
                }
            }
            fs::remove_all(dist);
        }
        // Past the bound of kept texts (none, or about a third of them), the
        // listed pages whose layout reads no listing are rendered as soon as
        // they are read, before the page listing them; the pages and the
        // failure are still those of one thread. Every page of the listed
        // directory is handed on with its place among the listed documents.
        auto config = tarvik::read_config(project);
        ASSERT_TRUE(config);
        auto alone =
            tarvik::gather(project, *config, {.jobs = 1, .on_found = {}, .cancel = nullptr});
        for (std::size_t kept_texts : {std::size_t{0}, std::size_t{1500}}) {
            std::mutex mutex;
            int as_read = 0;
            int before_listing = 0;
            bool listing_rendered = false;
            tarvik::GatherOptions options;
            options.jobs = 8;
            options.kept_texts = kept_texts;
            options.on_rendered = [&]() -> tarvik::PageRendered {
                return [&](tarvik::RenderedAt at, tarvik::RenderedPage& rendered) {
                    std::scoped_lock lock(mutex);
                    as_read += at.as_read ? 1 : 0;
                    before_listing += at.as_read && !listing_rendered ? 1 : 0;
                    listing_rendered = listing_rendered || rendered.output_dir.ends_with("/dist");
                };
            };
            if (!expect_alike(tarvik::gather(project, *config, options), alone)) {
                continue;
            }
            EXPECT_EQ(as_read, 60);
            if (kept_texts == 0) {
                EXPECT_GE(before_listing, rendered_early);
            }
        }
    }
}

// When writing a page fails, the pages not written leave no directory behind,
// and nothing is made through the link in the way.
TEST(ParallelBuild, AFailedWriteLeavesNoEmptyDirectory) {
    e2e::Fixture fx;
    write_project(fx, {});
    fx.write("elsewhere/.keep", "");
    fs::create_directories(fx.root() / "site/dist/b");
    fs::create_directory_symlink(fx.root() / "elsewhere", fx.root() / "site/dist/b/p1");
    std::string project = (fx.root() / "site").string();
    auto one = tarvik::build(project, 1);
    ASSERT_FALSE(one);
    for (int round = 0; round < 8; ++round) {
        auto many = tarvik::build(project, 8);
        ASSERT_FALSE(many);
        EXPECT_EQ(many.error(), one.error());
        EXPECT_EQ(tree(fx.root() / "elsewhere"), std::vector<std::string>{".keep"});
        for (const auto& entry : fs::recursive_directory_iterator(fx.root() / "site/dist")) {
            // is_directory() follows links, so the planted link would count as a directory without
            // the second test.
            if (entry.is_directory() && !entry.is_symlink()) {
                EXPECT_FALSE(fs::is_empty(entry.path())) << entry.path();
            }
        }
    }
}

// A page written to D/index.html and one whose directory is D/index.html:
// whichever is written second fails, and how depends on the order.
TEST(ParallelBuild, PagesInEachOthersWayFailAsInOrder) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n");
    fx.write("site/layouts/plain.layout", "{ page.data.title }");
    for (std::string name : {"index", "index.html", "x", "x/index.html", "y/index.html/z"}) {
        fx.write("site/" + name + ".etolmi",
                 "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n\"description\" >~< \"d\"\n");
    }
    // Forty more pages that share the directory y give the workers other writes to interleave with
    // the clashing ones.
    for (int i = 0; i < 40; ++i) {
        fx.write("site/y/p" + std::to_string(i) + ".etolmi",
                 "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n\"description\" >~< \"d\"\n");
    }
    std::string project = (fx.root() / "site").string();
    auto one = tarvik::build(project, 1);
    ASSERT_FALSE(one);
    for (int round = 0; round < 10; ++round) {
        // The reference build started without an output directory. Files left from an earlier
        // round could already be in a page's way and change which write fails.
        fs::remove_all(fx.root() / "site/dist");
        auto many = tarvik::build(project, 8);
        ASSERT_FALSE(many);
        EXPECT_EQ(many.error(), one.error());
    }
}

// Asked to stop, the gathering ends before its next page, and the copies
// before their next entry, with a failure of its own.
TEST(Cancel, StopsTheGatheringAndTheCopies) {
    e2e::Fixture fx;
    write_project(fx, {});
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"b\"]\n"
                                "\"copy_files\" >~< [\"a\"]\n");
    std::string project = (fx.root() / "site").string();
    auto config = tarvik::read_config(project);
    ASSERT_TRUE(config);
    const std::atomic<bool> stop{true};
    for (std::size_t jobs : {1u, 8u}) {
        auto pages =
            tarvik::gather(project, *config, {.jobs = jobs, .on_found = {}, .cancel = &stop});
        ASSERT_FALSE(pages);
        EXPECT_TRUE(tarvik::is_cancelled(pages.error())) << pages.error().message;
    }
    auto pages = tarvik::gather(project, *config, {.jobs = 8, .on_found = {}, .cancel = nullptr});
    ASSERT_TRUE(pages);
    auto plan = tarvik::plan_site(project, *config, std::move(*pages), &stop);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(tarvik::is_cancelled(plan.error())) << plan.error().message;
    EXPECT_FALSE(tarvik::is_cancelled(tarvik::bare("Tolmi error: x")));
}

// Once a page cannot be written, no later page is, on any number of threads:
// the disk holds what one thread leaves, with no directory made for the
// pages after it, and copies are not begun.
TEST(ParallelBuild, WritingStopsAtTheFirstPageThatCannotBeWritten) {
    struct Blocked {
        const char* name;
        std::function<void(const e2e::Fixture&)> block;
    };
    const std::vector<Blocked> blocked = {
        {"a folder where a page's index.html goes",
         [](const e2e::Fixture& fx) {
             fs::create_directories(fx.root() / "site/dist/p100/index.html");
         }},
        {"a plain file where a page's folder goes",
         [](const e2e::Fixture& fx) { fx.write("site/dist/p100", "in the way"); }},
    };
    for (const Blocked& b : blocked) {
        e2e::Fixture fx;
        fx.write("site/config.vok",
                 "\"dist_dir\" >~< \"dist\"\n\"copy_files\" >~< [\"robots.txt\"]\n");
        fx.write("site/robots.txt", "User-agent: *\n");
        fx.write("site/layouts/plain.layout", "{ page.data.title }");
        for (int i = 0; i < 400; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            fx.write(std::string("site/") + name + ".etolmi",
                     std::string("\"title\" >~< \"") + name +
                         "\"\n\"layout\" >~< \"plain\"\n\"description\" >~< \"d\"\n");
        }
        std::string project = (fx.root() / "site").string();
        auto fresh = [&] {
            fs::remove_all(fx.root() / "site/dist");
            b.block(fx);
        };
        fresh();
        auto one = tarvik::build(project, 1);
        ASSERT_FALSE(one) << b.name;
        const std::vector<std::string> left = tree(fx.root() / "site/dist");
        ASSERT_TRUE(std::ranges::binary_search(left, "p099/index.html")) << b.name;
        ASSERT_FALSE(std::ranges::binary_search(left, "p101")) << b.name;
        for (int round = 0; round < 10; ++round) {
            fresh();
            auto many = tarvik::build(project, 8);
            ASSERT_FALSE(many) << b.name;
            EXPECT_EQ(many.error(), one.error()) << b.name;
            ASSERT_EQ(tree(fx.root() / "site/dist"), left) << b.name << ", round " << round;
        }
    }
}

} // namespace

namespace {

// The entries of `directory` whose names begin with ".".
std::vector<std::string> hidden_entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with('.')) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

} // namespace

// Into an output directory that is not there yet the site appears whole or
// not at all: a failing page leaves nothing, and a failing write or copy
// leaves what the steps in order leave, as into an output directory that is
// there already.
TEST(ParallelBuild, ANewOutputDirectoryAppearsWholeOrAsInOrder) {
    struct Case {
        const char* name;
        const char* config_extra;
        std::vector<std::string> pages; // each "name" or "name:layout"
        bool fails;
    };
    const std::vector<Case> cases = {
        {"every page written", "", {"a", "b/c", "index", "d/e/f"}, false},
        {"a page that fails to render", "", {"a", "b/c:broken", "d"}, true},
        {"pages in each other's way", "", {"a", "x", "x/index.html", "z"}, true},
        {"a copy that is not there", "\"copy_files\" >~< [\"missing.txt\"]\n", {"a", "b"}, true},
    };
    for (const Case& c : cases) {
        e2e::Fixture fx;
        fx.write("site/config.vok", std::string("\"dist_dir\" >~< \"dist/\"\n") + c.config_extra);
        fx.write("site/layouts/plain.layout", "{ page.data.title }");
        fx.write("site/layouts/broken.layout", "{{ fi }}");
        for (int copy = 0; copy < 30; ++copy) {
            for (const std::string& page : c.pages) {
                std::string name = page.substr(0, page.find(':'));
                std::string layout = page.contains(':') ? page.substr(page.find(':') + 1) : "plain";
                if (copy > 0) {
                    name = "more/p" + std::to_string(copy) + "/" + name;
                }
                fx.write("site/" + name + ".etolmi", "\"title\" >~< \"T\"\n\"layout\" >~< \"" +
                                                         layout +
                                                         "\"\n\"description\" >~< \"d\"\n");
            }
        }
        const std::string project = (fx.root() / "site").string();
        const fs::path dist = fx.root() / "site/dist";
        // In order, into an output directory that stands.
        fs::create_directory(dist);
        auto in_order = tarvik::build(project, 1);
        ASSERT_EQ(in_order.has_value(), !c.fails) << c.name;
        const std::vector<std::string> left = tree(dist);
        for (std::size_t jobs : {std::size_t{1}, std::size_t{8}}) {
            for (int round = 0; round < 4; ++round) {
                fs::remove_all(dist);
                auto built = tarvik::build(project, jobs);
                ASSERT_EQ(built.has_value(), !c.fails) << c.name;
                if (!built) {
                    EXPECT_EQ(built.error(), in_order.error()) << c.name;
                }
                EXPECT_EQ(hidden_entries(fx.root() / "site"), std::vector<std::string>{}) << c.name;
                if (c.fails && left.empty()) {
                    EXPECT_FALSE(fs::exists(dist)) << c.name;
                } else {
                    EXPECT_EQ(tree(dist), left) << c.name << ", " << jobs << " threads";
                }
            }
        }
    }
}

// Where the output directory lies among what the build reads, the site is the
// same on any number of threads and no directory of the build's own is left
// beside it.
TEST(ParallelBuild, AnOutputDirectoryAmongTheInputsIsBuiltAlike) {
    struct Case {
        const char* config;
        const char* parent;            // of the output directory, below the project
        const char* link_to = nullptr; // the output directory a link to this, below the root
    };
    const std::vector<Case> cases = {
        {"\"dist_dir\" >~< \"b/out\"\n\"iter_content\" >~< [\"b\"]\n", "b"},
        {"\"dist_dir\" >~< \"s/out\"\n\"copy_files\" >~< [\"s\"]\n", "s"},
        {"\"dist_dir\" >~< \"out\"\n\"copy_files\" >~< [\".\"]\n", ""},
        {"\"dist_dir\" >~< \"out/.\"\n", "out"},
        {"\"dist_dir\" >~< \"out\"\n", "", "elsewhere"},
        {"\"dist_dir\" >~< \"out\"\n", "", "missing"},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<std::string>> first;
        std::optional<tarvik::Result<std::size_t>> first_result;
        for (std::size_t jobs : {std::size_t{1}, std::size_t{8}}) {
            e2e::Fixture fx;
            fx.write("site/config.vok", c.config);
            fx.write("site/layouts/plain.layout", "{ page.data.title }");
            fx.write("site/s/file.txt", "copied");
            for (const char* name : {"index", "b/one", "b/two", "s/three"}) {
                fx.write(std::string("site/") + name + ".etolmi",
                         "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n\"description\" >~< "
                         "\"d\"\n");
            }
            if (c.link_to != nullptr) {
                if (std::string_view(c.link_to) != "missing") {
                    fs::create_directory(fx.root() / c.link_to);
                }
                fs::create_directory_symlink(fx.root() / c.link_to, fx.root() / "site/out");
            }
            auto built = tarvik::build((fx.root() / "site").string(), jobs);
            std::vector<std::string> left = tree(fx.root());
            EXPECT_EQ(hidden_entries(fx.root() / "site" / c.parent), std::vector<std::string>{})
                << c.config;
            if (!first) {
                first = left;
                first_result = built;
            } else {
                EXPECT_EQ(left, *first) << c.config;
                EXPECT_EQ(built.has_value(), first_result->has_value()) << c.config;
            }
        }
    }
}
