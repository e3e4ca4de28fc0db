// The parts of the preview server on their own: which file a url names,
// what it refuses, the types it sends, the script it adds, the debounce of
// file events, the bounds of its event streams, and the plan of a site.

#include "debounce.hpp"
#include "live_site.hpp"
#include "options.hpp"
#include "pages.hpp"
#include "respond.hpp"
#include "routes.hpp"
#include "site/incremental.hpp"
#include "site/paths.hpp"
#include "site/plan.hpp"
#include "support/fixture.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace tarvik;
using namespace tarvik::serve;
using namespace std::chrono_literals;

// The site the url cases below are asked against. "blog" and "static" exist only as the folders of
// other places, and "old.html" is a copied file although its name looks like a page, so the kind
// can't be guessed from the extension.
SitePlan sample_plan() {
    SitePlan plan;
    plan.pages = {
        {"index.html", "home"}, {"about/index.html", "about"}, {"blog/first/index.html", "first"}};
    plan.files = {{"static/site.css", CopiedFile{"site/static/site.css", "site/static"}},
                  {"robots.txt", CopiedFile{"site/robots.txt", ""}},
                  {"old.html", CopiedFile{"site/old.html", ""}}};
    return plan;
}

// One url and what it must resolve to. The kind is compared only when a place is expected, so the
// 404 cases leave it at its default.
struct UrlCase {
    std::string path;
    std::optional<std::string> place; // nothing: 404
    Target::Kind kind = Target::Kind::Page;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class Urls : public testing::TestWithParam<UrlCase> {};

TEST_P(Urls, ResolveAsAStaticHostWould) {
    const UrlCase& c = GetParam();
    // The plan is a temporary that is gone after this statement, so whatever the checks below read
    // from the target must not point into it.
    auto target = resolve(sample_plan(), c.path);
    if (!c.place) {
        // The streamed part is evaluated only when the check fails, which is when the target has a
        // value, so an empty one is not dereferenced here.
        EXPECT_FALSE(target) << target->place;
        return;
    }
    // ASSERT leaves the test on an empty result; with EXPECT the two lines below would dereference
    // nothing.
    ASSERT_TRUE(target);
    EXPECT_EQ(target->place, *c.place);
    EXPECT_EQ(target->kind, c.kind);
}

// "/about" has no entry of its own and falls back to "about/index.html". "/robots.txt/" asks for
// the index of a folder of that name, "robots.txt/index.html", which the sample lacks, and
// "/About" shows that case counts.
INSTANTIATE_TEST_SUITE_P(
    Serve, Urls,
    testing::Values(UrlCase{"/", "index.html"}, UrlCase{"/index.html", "index.html"},
                    UrlCase{"/about", "about/index.html"}, UrlCase{"/about/", "about/index.html"},
                    UrlCase{"/about/index.html", "about/index.html"},
                    UrlCase{"/blog/first", "blog/first/index.html"},
                    UrlCase{"/static/site.css", "static/site.css", Target::Kind::File},
                    UrlCase{"/robots.txt", "robots.txt", Target::Kind::File},
                    UrlCase{"/old.html", "old.html", Target::Kind::File},
                    // A directory without an index, a file named like a
                    // directory, and what the site does not have.
                    UrlCase{"/blog", std::nullopt}, UrlCase{"/blog/", std::nullopt},
                    UrlCase{"/static", std::nullopt}, UrlCase{"/robots.txt/", std::nullopt},
                    UrlCase{"/About", std::nullopt}, UrlCase{"/missing", std::nullopt}));

// The parameter is a std::string and not a C string, so that the case with a zero byte inside
// keeps its full length.
class Refused : public testing::TestWithParam<std::string> {};

// Every spelling that could climb out of the site or name it twice. The
// percent-decoded forms ("%2e%2e", "%2f") arrive decoded, so they are these.
TEST_P(Refused, NoSitePath) {
    EXPECT_FALSE(site_path(GetParam()));
}

// The zero byte case is built with an explicit length of 4; as a plain literal it would end at
// "/a", an ordinary path. The cases "", "about" and "../config.vok" are refused already because
// they don't start with a slash.
INSTANTIATE_TEST_SUITE_P(Serve, Refused,
                         testing::Values("/..", "/../config.vok", "/static/../../etc/passwd",
                                         "/about/..", "/./index.html", "/about/./", "//etc/passwd",
                                         "/static//site.css", "/..\\config.vok",
                                         "/static\\..\\..\\x", std::string("/a\0b", 4), "", "about",
                                         "../config.vok", "/../"));

// A trailing slash stands for the index of that folder, while "/a/b" stays as it is, since the
// path alone can't tell a file from a folder. Dots are refused only as a whole segment:
// "/about/.." is refused above, but "a..b" and ".well-known" are ordinary names.
TEST(Serve, SitePathsOfDirectoriesAreTheirIndex) {
    EXPECT_EQ(site_path("/"), "index.html");
    EXPECT_EQ(site_path("/a/b/"), "a/b/index.html");
    EXPECT_EQ(site_path("/a/b"), "a/b");
    EXPECT_EQ(site_path("/.well-known/x"), ".well-known/x");
    EXPECT_EQ(site_path("/a..b/c"), "a..b/c");
}

TEST(Serve, ContentTypes) {
    // The type follows the extension of the last segment, in either case: "a/B.HTM" is html, while
    // "dir.css/file" has no extension, because the dot belongs to the folder. A leading dot, as in
    // ".htaccess", doesn't lead to a known type either, and whatever is unknown is sent as plain
    // bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "text/html; charset=utf-8"},
        {"a/B.HTM", "text/html; charset=utf-8"},
        {"site.css", "text/css; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.webp", "image/webp"},
        {"f.woff2", "font/woff2"},
        {"f.woff", "font/woff"},
        {"f.ttf", "font/ttf"},
        {"data.json", "application/json"},
        {"feed.xml", "application/xml"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"archive.tar.gz", "application/octet-stream"},
        {"Makefile", "application/octet-stream"},
        {".htaccess", "application/octet-stream"},
        {"dir.css/file", "application/octet-stream"},
    };
    for (const auto& [place, type] : cases) {
        EXPECT_EQ(content_type(place), type) << place;
    }
    // A feed the build writes is Atom; anything else it writes has its usual type.
    EXPECT_EQ(written_type("blog/feed.xml"), "application/atom+xml");
    // The file name decides, in whatever folder it lies. content_type above answers
    // "application/xml" for the same "feed.xml", so the two functions can't stand in for each
    // other: one suits copied files, the other what the build writes.
    EXPECT_EQ(written_type("feed.xml"), "application/atom+xml");
    EXPECT_EQ(written_type("sitemap.xml"), "application/xml");
    EXPECT_EQ(written_type("blog/index.html"), "text/html; charset=utf-8");
}

TEST(Serve, ReloadScriptGoesBeforeTheLastBodyEndOrAtTheEnd) {
    const std::string script = reload_script(7);
    // The end tag is matched without regard to case and with space allowed before its ">". A tag
    // cut short, as in "</bod", doesn't count, so the script is appended after it, just as for a
    // page with no end tag or no text at all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<body>x</body></html>", "<body>x" + script + "</body></html>"},
        {"<BODY>x</Body >\n", "<BODY>x" + script + "</Body >\n"},
        // Only the last one counts: an earlier one may sit in a script's string.
        {"<script>s=\"</body>\"</script></body>",
         "<script>s=\"</body>\"</script>" + script + "</body>"},
        {"<p>a</body><p>b</body>", "<p>a</body><p>b" + script + "</body>"},
        {"<p>no body end", "<p>no body end" + script},
        {"", script},
        {"</bod", "</bod" + script},
    };
    for (const auto& [html, expected] : cases) {
        EXPECT_EQ(with_reload_script(html, 7), expected) << html;
    }
    // The cases above compare with the script itself and would pass even if it were empty. These
    // two checks pin what it must carry: the generation it was made for, in quotes, and the path
    // of the event stream.
    EXPECT_NE(script.find("\"7\""), std::string::npos);
    EXPECT_NE(script.find(std::string(events_path)), std::string::npos);
}

TEST(Serve, PagesOfTheServerEscapeWhatTheyQuote) {
    // The ampersand must not be escaped after the other characters, or the "&lt;" just written
    // would turn into "&amp;lt;".
    EXPECT_EQ(escape_html("<a href=\"x\">&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
    // The path shown on this page comes from the request, so unescaped markup in it would become
    // part of the page and run.
    EXPECT_NE(not_found_page("/<script>").find("/&lt;script&gt;"), std::string::npos);
}

TEST(Serve, DebounceMakesOneRebuildOfABurst) {
    using Clock = Debounce::Clock;
    // The first time is the quiet time after the latest event, the second the longest wait counted
    // from the first event of a burst. Times are handed in, so the test sleeps nowhere and doesn't
    // depend on the load of the machine.
    Debounce d(50ms, 500ms);
    Clock::time_point t0{};
    EXPECT_FALSE(d.due());
    EXPECT_FALSE(d.take(t0));
    // An editor's write, then its rename a few milliseconds later.
    d.event(t0);
    d.event(t0 + 5ms);
    d.event(t0 + 12ms);
    // The latest event moves the end: 12 ms + 50 ms = 62 ms. A take before that returns false and
    // leaves the burst pending; the one at 62 ms returns true and clears it, which is why the take
    // at 100 ms finds nothing.
    EXPECT_EQ(d.due(), t0 + 62ms);
    EXPECT_FALSE(d.take(t0 + 61ms));
    EXPECT_TRUE(d.take(t0 + 62ms));
    EXPECT_FALSE(d.take(t0 + 100ms));
    EXPECT_FALSE(d.due());

    // Changes that never pause for the quiet time still rebuild.
    Clock::time_point t1 = t0 + 1s;
    // Events come every 20 ms from 0 to 600 ms, closer together than the quiet time. That alone
    // would put the rebuild at 600 + 50 = 650 ms; the longest wait, counted from the first event,
    // brings it forward to 500 ms.
    for (int i = 0; i <= 30; ++i) {
        d.event(t1 + i * 20ms);
    }
    EXPECT_EQ(d.due(), t1 + 500ms);
    EXPECT_TRUE(d.take(t1 + 600ms));
}

TEST(Serve, DebounceEndsABurstAtAFileMadeWhole) {
    using Clock = Debounce::Clock;
    Debounce d(50ms, 500ms);
    Clock::time_point t0{};
    // Written and closed: due shortly, unless a rename follows; renamed
    // into place: due at once.
    d.event(t0);
    // A closed file is not yet the end, because an editor may still rename it into place; the
    // short rename_wait takes the place of the 50 ms quiet time.
    d.event(t0 + 3ms, Debounce::Last::Closed);
    EXPECT_EQ(d.due(), t0 + 3ms + Debounce::rename_wait);
    d.event(t0 + 4ms, Debounce::Last::Renamed);
    EXPECT_EQ(d.due(), t0 + 4ms);
    // A later event that does not make a file whole waits again.
    d.event(t0 + 4ms);
    // The plain event comes at the same moment as the rename but after it, and the latest event
    // decides: 4 ms + 50 ms = 54 ms, no longer at once.
    EXPECT_EQ(d.due(), t0 + 54ms);
    EXPECT_TRUE(d.take(t0 + 54ms));
}

TEST(Serve, ChangedPagesAreThoseAddedRemovedOrRewritten) {
    SitePlan before;
    before.pages = {{"index.html", "a"}, {"blog/x y/index.html", "b"}, {"old.html", "c"}};
    // The expected text lists the places in sorted order with a space between them. A space inside
    // a place is written as "%20", so that the list can still be split.
    const std::vector<std::pair<std::map<std::string, std::string, std::less<>>, std::string>>
        cases = {
            {before.pages, ""},
            {{{"index.html", "a"}, {"blog/x y/index.html", "B"}, {"old.html", "c"}},
             "blog/x%20y/index.html"},
            {{{"index.html", "a"}, {"blog/x y/index.html", "b"}}, "old.html"},
            {{{"index.html", "A"}, {"new.html", "n"}},
             "blog/x%20y/index.html index.html new.html old.html"},
        };
    // The last case mixes all three kinds of change: "index.html" is rewritten, "new.html" added,
    // and the other two are gone. The copied files stay empty on both sides, so that the pages
    // alone decide.
    for (const auto& [pages, expected] : cases) {
        SitePlan after;
        after.pages = pages;
        EXPECT_EQ(changed_pages(before, after), expected);
    }
    // Every page may show a copied file.
    SitePlan copied = before;
    copied.files.emplace("style.css", CopiedFile{"/p/style.css", ""});
    // No value differs from the empty text of the first case: empty means that no page changed, no
    // value that the changed pages can't be named.
    EXPECT_EQ(changed_pages(before, copied), std::nullopt);
}

TEST(Serve, ARebuildTellsTheStreamWhichPagesItChanged) {
    LiveSite site(4);
    SitePlan plan;
    plan.pages = {{"index.html", "a"}, {"b/index.html", "b"}};
    site.publish(plan, false);
    // A first build says nothing: every page is new to the server.
    EXPECT_FALSE(site.current()->changed);
    // Only this page gets new text, so "index.html", published again with the same text, must be
    // missing from the list.
    plan.pages["b/index.html"] = "B";
    site.publish(plan, false);
    // ASSERT, because the lines below dereference the list, which may be unset.
    ASSERT_TRUE(site.current()->changed);
    EXPECT_EQ(*site.current()->changed, "b/index.html");
    // This was the second publish, hence "data: 2"; the second data line names the changed pages.
    // In an event stream several data lines belong to one message and the blank line ends it, so
    // that blank line is needed for the browser to deliver it.
    EXPECT_EQ(stream_message(2, site.current()->changed.get()),
              "retry: 300\nid: " + run_id() + "\ndata: 2\ndata: b/index.html\n\n");
    // The pages are the same as in the publish before. With true as the second argument no list is
    // given at all, which stands for every page.
    site.publish(plan, true);
    EXPECT_FALSE(site.current()->changed);
    // After a failure, and on the recovery from it, every page reloads.
    site.publish(Failure{"x", "x"});
    EXPECT_FALSE(site.current()->changed);
    // The plan equals the last one that built, but browsers may be showing the failure by now, so
    // a list of changes against that plan would leave them on it.
    site.publish(plan, false);
    EXPECT_FALSE(site.current()->changed);
}

TEST(Serve, EventStreamsAreBoundedAndGiveTheirPlaceBack) {
    LiveSite site(2);
    // What open_stream returns holds one of the two places for as long as it lives, so a and b
    // have to stay in variables for the third call to find none.
    auto a = site.open_stream();
    auto b = site.open_stream();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_FALSE(site.open_stream());
    // Dropping the stream is what gives the place back; there is no separate call to close it.
    a.reset();
    EXPECT_TRUE(site.open_stream());
}

TEST(Serve, EachBuildIsANewGenerationAndAFailureKeepsTheSite) {
    LiveSite site(4);
    // Generation 0 means that nothing has been published yet, and there is no plan to serve from.
    EXPECT_EQ(site.current()->generation, 0u);
    EXPECT_FALSE(site.current()->plan);
    site.publish(SitePlan{});
    EXPECT_EQ(site.current()->generation, 1u);
    // A failure counts as a generation too, taking it from 1 to 2, so that open pages notice it as
    // they would a new build.
    site.publish(Failure{"broken", "<pre>broken</pre>"});
    auto now = site.current();
    EXPECT_EQ(now->generation, 2u);
    ASSERT_TRUE(now->failure);
    EXPECT_TRUE(now->plan) << "the last site that built stays for its assets";
}

TEST(Serve, OnlyThisMachinesNamesAreAnswered) {
    // The address the server listens on, the names added by the user, the Host field of a request,
    // and whether that request is answered.
    struct Case {
        std::string listening;
        std::vector<std::string> added;
        std::string host;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", {}, "localhost", true},
        {"127.0.0.1", {}, "LocalHost:8000", true},
        {"127.0.0.1", {}, "127.0.0.1:8000", true},
        {"127.0.0.1", {}, "[::1]:8000", true},
        {"127.0.0.1", {}, "[::1]", true},
        {"127.0.0.1", {}, "evil.example", false},
        {"127.0.0.1", {}, "evil.example:8000", false},
        {"127.0.0.1", {}, "localhost.evil.example", false},
        {"127.0.0.1", {}, "localhost.", false},
        {"127.0.0.1", {}, "192.168.1.5", false},
        {"127.0.0.1", {}, "", false},
        {"127.0.0.1", {}, ":8000", false},
        {"127.0.0.1", {}, "localhost:80x", false},
        {"127.0.0.1", {}, "localhost:8000:1", false},
        {"127.0.0.1", {}, "[::1", false},
        {"127.0.0.1", {}, "[::1]x", false},
        {"127.0.0.1", {"Preview.LAN"}, "preview.lan:8000", true},
        {"127.0.0.2", {}, "127.0.0.2:8000", true},
        {"::1", {}, "[::1]:8000", true},
        // Away from loopback any address is answered, names only when added.
        {"0.0.0.0", {}, "192.168.1.5:8000", true},
        {"0.0.0.0", {}, "[fe80::1]:8000", true},
        {"0.0.0.0", {}, "evil.example", false},
        {"0.0.0.0", {}, "999.1.1.1", false},
        {"192.168.1.5", {"box.lan"}, "box.lan", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hosts(c.listening, c.added).allows(c.host), c.allowed)
            << c.listening << " asked as \"" << c.host << '"';
    }
}

TEST(Serve, RangesAreMergedAndBounded) {
    using Ranges = std::optional<std::vector<ByteRange>>;
    // Both ends of a range are included and the file has 100 bytes, so "-10" gives 90 to 99. Ends
    // past the file are cut, ranges that overlap or touch are joined, and the result is in
    // ascending order. An empty list means understood but with no byte in the file; no value means
    // that the field is ignored. Four separate pieces are accepted, five are not.
    const std::vector<std::pair<std::string, Ranges>> cases = {
        {"bytes=0-9", {{{0, 9}}}},
        {"bytes=90-", {{{90, 99}}}},
        {"bytes=-10", {{{90, 99}}}},
        {"bytes=-200", {{{0, 99}}}},
        {"bytes=0-1000", {{{0, 99}}}},
        {"Bytes=0-9,5-14 , 15-19", {{{0, 19}}}}, // overlapping and touching
        {"bytes=50-59,0-9", {{{0, 9}, {50, 59}}}},
        {"bytes=0-0,2-2,4-4,6-6", {{{0, 0}, {2, 2}, {4, 4}, {6, 6}}}},
        {"bytes=100-", Ranges{std::vector<ByteRange>{}}},
        {"bytes=-0", Ranges{std::vector<ByteRange>{}}},
        // Not understood, or too many pieces: the whole file.
        {"bytes=0-0,2-2,4-4,6-6,8-8", std::nullopt},
        {"bytes=9-5", std::nullopt},
        {"items=0-9", std::nullopt},
        {"bytes=x-9", std::nullopt},
        {"bytes=5", std::nullopt},
        {"bytes=", std::nullopt},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(byte_ranges(field, 100), expected) << field;
    }
    // All 1001 ranges are the same byte and would join into one piece, so the limit must also hold
    // for the ranges as written, before they are merged.
    std::string many = "bytes=0-0";
    for (int i = 0; i < 1000; ++i) {
        many += ",0-0";
    }
    EXPECT_EQ(byte_ranges(many, 100), std::nullopt) << "a thousand ranges";
    // An empty file has no first byte, so even "0-" selects nothing.
    EXPECT_EQ(byte_ranges("bytes=0-", 0), Ranges{std::vector<ByteRange>{}});
}

// Joins the pieces of a body into one text, so that a phrase is found even where it runs across
// two pieces.
std::string body_of(const Answer& answer) {
    std::string text;
    for (const Piece& piece : answer.body) {
        text += piece.text;
    }
    return text;
}

TEST(Serve, AnswersOfTheResponder) {
    LiveSite site(4);
    Responder responder(site, "site", Hosts("127.0.0.1", {}));
    // The defaults make a request that is answered, so a case names only what it changes. No value
    // for the host stands for a request without that field. The responder reads the site at each
    // call, so a publish between two calls shows in the second.
    auto ask = [&](std::string target, std::optional<std::string> host = "localhost:8000",
                   std::string method = "GET") {
        Request request;
        request.method = std::move(method);
        request.target = std::move(target);
        request.host = std::move(host);
        return responder.answer(request);
    };
    Answer early = ask("/about");
    EXPECT_EQ(early.status, 503) << "before the first build";
    EXPECT_NE(body_of(early).find("The site is being built"), std::string::npos);
    // The waiting page has to name the event stream, since through it the page learns that the
    // first build is done.
    EXPECT_NE(body_of(early).find(std::string(events_path)), std::string::npos);

    SitePlan plan;
    plan.pages = {{"index.html", "<body>home</body>"}, {"about/index.html", "<body>about</body>"}};
    site.publish(plan);
    EXPECT_EQ(ask("/nowhere").status, 404);
    EXPECT_NE(body_of(ask("/nowhere")).find("Not found"), std::string::npos);
    // A page at this place takes over from the server's own not-found page, which the two lines
    // above still saw.
    plan.pages.emplace("404/index.html", "<body>Our own 404</body>");
    // This is the second publish, and the cases below rely on it: "data: 2" and reload_script(2)
    // both name this generation. Another publish before them would break both.
    site.publish(plan);

    struct Case {
        Answer answer;
        int status;
        std::string body_has;
    };
    // The answers are made while this list is built. "?raw" leaves the reload script out, which
    // shows in "</body>" following the text directly. "%2e%2e" is decoded to ".." and then
    // answered like any unknown path. The host is checked for the event stream as well, not only
    // for pages.
    const std::vector<Case> cases = {
        {ask("/about"), 200, "about"},
        {ask("/nowhere"), 404, "Our own 404"},
        {ask("/nowhere?raw"), 404, "<body>Our own 404</body>"},
        {ask("/%2e%2e/config.vok"), 404, "Our own 404"},
        {ask("/about", "evil.example:8000"), 403, "\"evil.example:8000\" is not one of them"},
        {ask("/about", std::nullopt), 403, "--allowed-host"},
        {ask(std::string(events_path), "evil.example"), 403, "Refused"},
        {ask("/about", "localhost", "POST"), 405, "not \"POST\""},
        {ask(std::string(worker_path)), 200, "new EventSource"},
        {ask(std::string(events_path)), 200, "data: 2\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.body_has;
        EXPECT_NE(body_of(c.answer).find(c.body_has), std::string::npos) << body_of(c.answer);
        for (const auto& [name, value] : c.answer.headers) {
            // Without this header a browser keeps scripts of other origins from reading an answer,
            // so none of these may carry it, refusals included.
            EXPECT_NE(name, "Access-Control-Allow-Origin");
        }
    }
    EXPECT_NE(body_of(ask("/nowhere")).find(reload_script(2) + "</body>"), std::string::npos);
}

// A page whose stream finds no room is told to come back, in the stream's
// own terms, which the browser follows by itself.
TEST(Serve, AStreamRefusedForLoadIsToldToRetry) {
    // Room for a single stream, so that the second request is already one too many.
    LiveSite site(1);
    site.publish(SitePlan{});
    Responder responder(site, "site", Hosts("127.0.0.1", {}));
    Request request;
    request.method = "GET";
    request.target = std::string(events_path);
    request.host = "localhost";
    // The answer owns the stream, so the only place stays taken for as long as this variable keeps
    // it.
    Answer first = responder.answer(request);
    EXPECT_TRUE(first.stream);
    // Nothing was published before this generation, so there is no list of changes and the message
    // has one data line only.
    EXPECT_EQ(body_of(first), "retry: 300\nid: " + run_id() + "\ndata: 1\n\n");
    Answer refused = responder.answer(request);
    // An EventSource gives up for good on an error status. After a 200 whose body ends it connects
    // again by itself, once the time given in "retry" has passed.
    EXPECT_EQ(refused.status, 200);
    EXPECT_FALSE(refused.stream);
    // With no data line the browser raises no message event; it just takes the longer wait of 2000
    // ms.
    EXPECT_EQ(body_of(refused), "retry: 2000\n\n");
    first.stream.reset();
    EXPECT_TRUE(responder.answer(request).stream) << "a closed stream gives its place back";
}

// The source of a copied file is swapped, again and again, between the
// directory it lies in and a link to a directory outside the project: what
// is opened is the file inside or nothing, never the one outside.
TEST(Serve, ACopiedFileIsOpenedWhereItLiesOrNotAtAll) {
    e2e::Fixture fx;
    fx.write("site/static/a.txt", "inside");
    fx.write("outside/a.txt", "outside");
    // The target of a link is read from the folder the link lies in: "../outside" from "site", and
    // "../../outside" from "site/static", both reach the folder beside the project.
    fx.symlink("site/swap", "../outside");
    fx.symlink("site/static/in.txt", "a.txt");
    fx.symlink("site/static/out.txt", "../../outside/a.txt");
    fx.write("site/item.txt", "item");
    const std::string project = (fx.root() / "site").string();
    const std::string root = fx.root().string();
    // Turns each outcome into a text that can be compared. "(refused)" is no file's content here,
    // and the 16 bytes of the buffer are enough for the longest content, "outside".
    auto read = [&](const CopiedFile& file) -> std::string {
        int fd = open_copied(project, file);
        if (fd < 0) {
            return "(refused)";
        }
        char buffer[16];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        // A failed read returns -1, which as an unsigned size would be huge; the lower bound of 0
        // makes it an empty text.
        return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    };
    const std::string dir = project + "/static";
    // The second field is the copied directory that the opened file must lie in once links are
    // followed, so "in.txt" passes and "out.txt" does not. It is empty for a file listed by
    // itself, which has no such limit.
    EXPECT_EQ(read({dir + "/a.txt", dir}), "inside");
    EXPECT_EQ(read({dir + "/in.txt", dir}), "inside");
    EXPECT_EQ(read({dir + "/out.txt", dir}), "(refused)") << "a link in a copied folder";
    EXPECT_EQ(read({project + "/item.txt", ""}), "item");
    EXPECT_EQ(read({root + "/outside/a.txt", ""}), "outside") << "an item is copied from anywhere";
    EXPECT_EQ(read({root + "/outside/a.txt", root + "/outside"}), "outside")
        << "a copied folder outside the project";
    EXPECT_EQ(read({project + "/swap/a.txt", project + "/swap"}), "(refused)")
        << "a copied folder named in the project that is a link out of it";
    // A folder outside the project may be copied when its path says so openly, here with "..". The
    // case before it leads to the same folder, but through a link inside the project, and is
    // refused.
    EXPECT_EQ(read({project + "/../outside/a.txt", project + "/../outside"}), "outside");

    // Declared before the thread, which uses it: locals are destroyed in reverse order, so the
    // thread is joined first.
    std::atomic<bool> done = false;
    // A jthread joins when it is destroyed, so a failed ASSERT below can return at once without
    // ending the program.
    std::jthread swapper([&] {
        const std::string a = project + "/static";
        const std::string b = project + "/swap";
        // The exchange swaps the two names in one step, so "static" is always there, as the folder
        // or as the link. The count bounds the loop: after a failed ASSERT nobody sets done, and
        // the join would otherwise wait forever.
        for (int i = 0; i < 100000 && !done; ++i) {
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
    });
    int inside = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string got = read({dir + "/a.txt", dir});
        // While the names are being swapped a refusal is a fair answer; only content from outside
        // fails the test.
        ASSERT_NE(got, "outside") << "after " << i << " opens";
        inside += got == "inside";
    }
    done = true;
    // An open_copied that refused every time would pass the loop above, so at least one open has
    // to succeed.
    EXPECT_GT(inside, 0);
}

TEST(Serve, Options) {
    auto o = parse_options({"site"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->project, "site");
    EXPECT_EQ(o->host, "127.0.0.1");
    // An unset port is kept apart from port 0, which can be asked for explicitly, as the next case
    // does.
    EXPECT_FALSE(o->port);

    o = parse_options({"--port", "0", "--host=::1", "site"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->host, "::1");
    EXPECT_EQ(parse_options({"--port=8080", "s"})->port, 8080);
    // The option may be repeated; its values add up in the order given, in either spelling.
    o = parse_options({"--allowed-host", "box.lan", "--allowed-host=preview.lan", "site"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->allowed_hosts, (std::vector<std::string>{"box.lan", "preview.lan"}));

    // 65536 is one above the largest port, and "80x" must not be read as 80. A missing value, with
    // the option last, is told apart from an empty one, as in "--host=".
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{}, "No project folder given."},
        {{"--port", "80x", "s"}, "The port must be a number from 0 to 65535, not \"80x\"."},
        {{"--port", "65536", "s"}, "The port must be a number from 0 to 65535, not \"65536\"."},
        {{"s", "--port"}, "The option \"--port\" needs a value."},
        {{"--host=", "s"}, "The host must not be empty."},
        {{"--allowed-host=", "s"}, "The host must not be empty."},
        {{"s", "--allowed-host"}, "The option \"--allowed-host\" needs a value."},
        {{"-x", "s"}, "Unknown option \"-x\"."},
        {{"a", "b"}, "Only one project can be served at a time."},
    };
    for (const auto& [args, message] : bad) {
        auto r = parse_options(args);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error(), message);
    }
}

// --- The plan of a site: what a build would write, without writing it.

void write_project(const e2e::Fixture& fx, const std::string& copy_files) {
    // copy_files is put between the brackets as it is, so callers pass entries that carry their
    // own quotes and commas.
    fx.write("site/config.vok",
             "\"dist_dir\" >~< \"dist\"\n\"copy_files\" >~< [" + copy_files + "]\n");
    // The layout prints the url of the page, so the rendered text shows which page ended up at
    // which place.
    fx.write("site/layouts/plain.layout", "<p>{ page.url }</p>\n");
    const std::string front = "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n"
                              "\"description\" >~< \"d\"\n(^-^)\nbody\n";
    fx.write("site/index.etolmi", front);
    fx.write("site/blog/first.etolmi", front);
}

TEST(SitePlan, PagesAndCopiedFilesByPlace) {
    e2e::Fixture fx;
    write_project(fx, "\"static\", \"extra/robots.txt\"");
    fx.write("site/static/site.css", "css");
    fx.write("site/static/img/logo.svg", "<svg/>");
    fx.write("site/extra/robots.txt", "robots");
    std::string project = (fx.root() / "site").string();

    auto plan = plan_site(project);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->output_dir, project + "/dist");
    EXPECT_EQ(plan->page_count, 2u);
    ASSERT_EQ(plan->pages.size(), 2u);
    EXPECT_EQ(plan->pages.at("index.html"), "<p>/</p>\n");
    EXPECT_EQ(plan->pages.at("blog/first/index.html"), "<p>/blog/first</p>\n");
    // An entry that is a folder keeps its last name, so its files lie under "static/" and carry
    // that folder as their copied directory. An entry that is a file lands at the top under its
    // own name, "extra/robots.txt" as "robots.txt", with an empty one.
    std::map<std::string, CopiedFile, std::less<>> files = {
        {"static/site.css", {project + "/static/site.css", project + "/static"}},
        {"static/img/logo.svg", {project + "/static/img/logo.svg", project + "/static"}},
        {"robots.txt", {project + "/extra/robots.txt", ""}},
    };
    EXPECT_EQ(plan->files, files);
    EXPECT_FALSE(fx.exists("site/dist")) << "nothing is written";
}

TEST(SitePlan, FailsWhereAFirstBuildWould) {
    struct Case {
        std::string name;
        std::string copy_files;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message; // "<P>" stands for the project path
    };
    // Besides a missing entry, the cases are clashes in the output: with a page, between two
    // entries, and with a folder. In the last, the page "blog/first" needs a folder "blog" where
    // the copied file would go.
    const std::vector<Case> cases = {
        {"missing entry",
         "\"nowhere\"",
         {},
         "The following path could not be processed: \"<P>/nowhere\"!"},
        {"copied file over a page",
         "\"extra/index.html\"",
         {{"extra/index.html", "x"}},
         "Filesystem error: Path \"<P>/dist/index.html\" exists"},
        {"two entries with one name",
         "\"a/x.txt\", \"b/x.txt\"",
         {{"a/x.txt", "1"}, {"b/x.txt", "2"}},
         "Filesystem error: Path \"<P>/dist/x.txt\" exists"},
        {"file where a copied directory goes",
         "\"f/blog\"",
         {{"f/blog", "not a directory"}},
         "Filesystem error: Path \"<P>/dist/blog\" exists"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that neither files nor an output folder are left over
        // from the one before.
        e2e::Fixture fx;
        write_project(fx, c.copy_files);
        for (const auto& [path, content] : c.files) {
            fx.write("site/" + path, content);
        }
        std::string project = (fx.root() / "site").string();
        auto plan = plan_site(project);
        ASSERT_FALSE(plan) << c.name;
        std::string expected = c.message;
        // The 3 is the length of "<P>". Each message must contain it, because replace throws when
        // find returns npos.
        expected.replace(expected.find("<P>"), 3, project);
        EXPECT_EQ(plan.error().message, expected) << c.name;

        // The real build into an empty output directory says the same.
        auto built = fx.run({"build", project});
        // Planning wrote nothing, so the build starts without an output folder, and both must stop
        // at the same error. The program adds a line end to the message.
        EXPECT_EQ(built.err, expected + "\n") << c.name;
    }
}

TEST(SitePlan, LinksInACopiedDirectoryAreFollowedButNotInCircles) {
    e2e::Fixture fx;
    write_project(fx, "\"static\"");
    fx.write("outside/secret.txt", "secret");
    fx.symlink("site/static/out", "../../outside");
    std::string project = (fx.root() / "site").string();
    auto plan = plan_site(project);
    ASSERT_TRUE(plan) << plan.error().message;
    // Listed as the copier would copy it; the server decides whether to serve it.
    ASSERT_TRUE(plan->files.contains("static/out/secret.txt"));
    // The copied directory stays "static" although the file really lies outside it. That is what
    // lets open_copied refuse it when it is asked for, as with "out.txt" above.
    EXPECT_EQ(plan->files.at("static/out/secret.txt").copied_directory, project + "/static");

    // The link points to its own folder, so following it would give "loop/loop/..." without end.
    // The plan has to fail here rather than list the folder again and again.
    fx.symlink("site/static/loop", ".");
    auto looped = plan_site(project);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error().message,
              "Filesystem error: Symbolic link loop at \"" + project + "/static/loop\"");
}

} // namespace

// Makes 200 random edits to one project and after each compares the updated site with a plan made
// from scratch. Whatever update wrongly leaves unrendered shows as a difference at that step.
TEST(SitePlan, RenderedAgainOnlyInPartTheSameAsAFullBuild) {
    e2e::Fixture fx;
    const std::string project = (fx.root() / "site").string();
    auto config = [&](const std::string& tagline) {
        fx.write("site/config.vok",
                 "\"dist_dir\" >~< \"dist\"\n\"extensions\" >~< [\"includes\"]\n"
                 "\"iter_content\" >~< [\"blog\"]\n\"copy_files\" >~< [\"static\"]\n"
                 "\"user_config\" >~< |\n    \"tagline\" >~< \"" +
                     tagline + "\"\n|\n");
    };
    // Each layout in a few forms, reading the listing, the data (also through
    // a bound name), the page alone, or another layout with the page's root.
    const std::map<std::string, std::vector<std::string>> layouts = {
        {"home",
         {"{{ for p in site.iter_content.blog }}<a>{ p.data.title }</a>{{ endfor }}{ page.content "
          "}",
          "<h1>{ page.data.title }</h1>{ site.config.user_config.tagline }"}},
        {"page",
         {"{{ for i in data.menu.items }}{ i.label }{{ endfor }}{{ call part with @root }}",
          "<main>{ page.content }</main>"}},
        {"part",
         {"<i>{ page.url }</i>", "{{ with site.iter_content as b }}{ b.blog.0.url }{{ endwith }}"}},
        {"plain",
         {"<p>{ page.data.title }</p>",
          "{{ with data as d }}{ d.links.items.0.label }{{ endwith }}"}},
    };
    // "part" is left out because it is only called from "page" and is not used as the layout of a
    // document.
    const std::vector<std::string> layout_names = {"home", "page", "plain"};
    auto layout = [&](const std::string& name, std::size_t form) {
        fx.write("site/layouts/" + name + ".layout", layouts.at(name)[form] + "\n");
    };
    auto data = [&](const std::string& name, const std::string& label) {
        fx.write("site/data/" + name + ".vok",
                 "\"items\" >~< [ | \"label\" >~< \"" + label + "\" \"url\" >~< \"/\" | ]\n");
    };
    auto page = [&](const std::string& relative, const std::string& layout_name, int text) {
        fx.write("site/" + relative, "\"title\" >~< \"T" + std::to_string(text) +
                                         "\"\n\"layout\" >~< \"" + layout_name +
                                         "\"\n\"description\" >~< \"d\"\n(^-^)\nbody " +
                                         std::to_string(text) + "\n");
    };
    config("first");
    for (const auto& [name, forms] : layouts) {
        layout(name, 0);
    }
    data("menu", "Home");
    data("links", "Link");
    fx.write("site/static/site.css", "css");
    // The order matters: the first three are kept by the removal step below, and new documents are
    // added at the end.
    std::vector<std::string> documents = {"index.etolmi", "about.etolmi", "blog/a.etolmi",
                                          "blog/b.etolmi", "notes/n.etolmi"};
    page("index.etolmi", "home", 0);
    page("about.etolmi", "page", 0);
    page("blog/a.etolmi", "plain", 0);
    page("blog/b.etolmi", "page", 0);
    page("notes/n.etolmi", "plain", 0);

    IncrementalSite site(project);
    ASSERT_TRUE(site.build());
    // The fixed seed makes each run take the same steps, so a failure reported at some step can be
    // repeated.
    std::mt19937 random(24);
    auto pick = [&](std::size_t n) {
        // The upper end is included, hence n - 1. n must not be 0, since that would wrap around to
        // the largest value.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::size_t in_part = 0;
    for (int step = 0; step < 200; ++step) {
        std::string changed;
        // Mostly a page's text, the most common save.
        switch (std::discrete_distribution<int>({6, 2, 2, 1, 1, 1, 1})(random)) {
        case 0: // now and then with another layout
            changed = documents[pick(documents.size())];
            // The text is step + 1, which no earlier write used as the first ones had 0, so the
            // page really changes. One time in four the layout is picked anew, which may give
            // "page" again.
            page(changed, pick(4) == 0 ? layout_names[pick(3)] : "page", step + 1);
            break;
        case 1: {
            auto it = std::next(layouts.begin(), static_cast<long>(pick(layouts.size())));
            changed = "layouts/" + it->first + ".layout";
            // The form picked may be the one already in place; the file is then reported as
            // changed although its content is the same, and that has to come out right too.
            layout(it->first, pick(it->second.size()));
            break;
        }
        case 2:
            changed = pick(2) == 0 ? "data/menu.vok" : "data/links.vok";
            // Cuts "data/" (5) from the front and ".vok" (4) from the end: "data/menu.vok" has 13
            // characters, and 13 - 9 = 4 leaves "menu".
            data(changed.substr(5, changed.size() - 9), "L" + std::to_string(step));
            break;
        case 3:
            // The step in the name keeps it from meeting a document that exists already.
            changed = (pick(2) == 0 ? "blog/new" : "notes/new") + std::to_string(step) + ".etolmi";
            page(changed, layout_names[pick(3)], step + 1);
            documents.push_back(changed);
            break;
        case 4:
            // The home page, a page and a post stay, for the layouts that read them.
            if (documents.size() > 3) {
                // Picks from index 3 on, so the first three entries are neither removed nor moved
                // by the erase.
                std::size_t gone = 3 + pick(documents.size() - 3);
                changed = documents[gone];
                std::filesystem::remove(fx.root() / "site" / changed);
                documents.erase(documents.begin() + static_cast<long>(gone));
            }
            break;
        case 5: // a copied file changed, come or gone
            changed = pick(2) == 0 ? "static/site.css" : "static/more.css";
            if (pick(3) == 0) {
                // The file may not exist at this point; remove then returns false without
                // throwing, and the update is told of a change that left nothing behind.
                std::filesystem::remove(fx.root() / "site" / changed);
            } else {
                fx.write("site/" + changed, std::to_string(step));
            }
            break;
        default:
            changed = "config.vok";
            config("t" + std::to_string(step));
        }
        // A plan lent out (to the server) stays as it was while later ones are made.
        std::shared_ptr<const SitePlan> lent;
        std::map<std::string, std::string, std::less<>> lent_pages;
        // Only every third step, and the loan ends with the step, so update runs both while
        // someone holds the plan and while nobody does.
        if (step % 3 == 0) {
            lent = site.shared_plan();
            // A copy by value, taken before the update, as the measure for the check at the end of
            // the step.
            lent_pages = lent->pages;
        }
        auto updated = site.update({join_path(project, changed)}, false);
        // Made from the same files on disk, with nothing written between the two calls, so any
        // difference comes from the update.
        auto full = plan_site(project);
        ASSERT_EQ(updated.has_value(), full.has_value()) << step << " " << changed;
        // A failed step must give the same message. The walk then goes on from there, so a later
        // update also has to recover from the failure.
        if (!full) {
            EXPECT_EQ(updated.error().message, full.error().message) << step;
            continue;
        }
        in_part += updated->full ? 0u : 1u;
        EXPECT_EQ(site.plan().pages, full->pages) << step << " " << changed;
        EXPECT_EQ(site.plan().files, full->files) << step;
        if (lent) {
            EXPECT_EQ(lent->pages, lent_pages) << step;
        }
    }
    // An update that rendered everything each time would pass all the comparisons above. This asks
    // that more than 80 of the 200 steps did less.
    EXPECT_GT(in_part, 80u) << "most saves render only some pages again";
}
