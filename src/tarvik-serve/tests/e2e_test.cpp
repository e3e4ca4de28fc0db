// tarvik-serve as a user runs it: the real program on a loopback port that
// the system picks, fetched over HTTP while the test edits the project. Every
// wait is bounded in tries and in time and ends by itself.

#include "support/fixture.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// Generous, for a machine shared by many builds: a healthy server answers
// in milliseconds, and a test waits only as long as it has to.
constexpr auto patience = 10s;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    auto until = Clock::now() + limit;
    for (int tries = 0; tries < 10000; ++tries) {
        if (done()) {
            return true;
        }
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program running in the background, its output going to files beside
// the project so that nothing can block on a full pipe.
class Served {
public:
    // `wrapper` goes before the binary (a command that sets a limit).
    Served(const e2e::Fixture& fx, std::vector<std::string> arguments,
           std::vector<std::string> wrapper = {}) {
        std::vector<std::string> argv = std::move(wrapper);
        argv.push_back(TARVIK_SERVE_BINARY);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (std::string& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        out_ = fx.root() / "serve.out";
        err_ = fx.root() / "serve.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, fx.root().c_str());
        int spawned = posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
    }

    ~Served() {
        if (pid_ > 0) {
            stop(SIGKILL);
        }
    }

    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

    // The port from the line "Serving ... at http://127.0.0.1:<port>/ ...".
    // The port opens before the first build; unless `early`, this waits
    // until the site is there.
    int port(bool early = false) {
        if (port_ == 0) {
            std::string marker = "http://127.0.0.1:";
            eventually([&] { return out().find(marker) != std::string::npos || exited(); });
            std::string text = out();
            auto at = text.find(marker);
            EXPECT_NE(at, std::string::npos) << "out: " << text << "\nerr: " << err();
            if (at != std::string::npos) {
                port_ = std::stoi(text.substr(at + marker.size()));
            }
        }
        if (!early && !built_ && port_ > 0) {
            built_ = eventually([&] {
                httplib::Client c("127.0.0.1", port_);
                auto r = c.Get("/");
                return exited() || (r && r->status != 503);
            });
        }
        return port_;
    }

    pid_t pid() const { return pid_; }

    // The resident memory of the server, in kB.
    long resident_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:")) {
                return std::stol(line.substr(6));
            }
        }
        return -1;
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", port());
        c.set_connection_timeout(5, 0);
        c.set_read_timeout(5, 0);
        return c;
    }

    std::string get(const std::string& path) {
        auto c = client();
        auto r = c.Get(path);
        return r ? r->body : "";
    }

    bool exited() {
        if (pid_ <= 0) {
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        return false;
    }

    // Sends the signal and waits for the end. A server that has not ended
    // after 5 s is killed, and its status stays unset: it hung. How fast it
    // ends is measured by bench/serve-reload.
    void stop(int signal) {
        ::kill(pid_, signal);
        if (!eventually([&] { return exited(); }, 5s)) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            waitpid(pid_, &ignored, 0);
            pid_ = -1;
        }
    }

    int status() const { return status_; }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool built_ = false;
    int status_ = -2;
};

// A connection of our own, for request targets a client library would tidy
// up and for responses that never end.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Goes away as a crashed or killed client does: the connection is reset,
    // whatever the server still had to send.
    void reset() {
        linger abort{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }

    // False once the peer has closed the connection.
    bool try_send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    void send(const std::string& text) {
        EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    void request(const std::string& target, bool close_after = true) {
        send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
             (close_after ? "Connection: close\r\n" : "") + "\r\n");
    }

    // Reads until `done` holds for what arrived, the peer closes, or the
    // read times out.
    std::string read_until(const std::function<bool(const std::string&)>& done) {
        for (int reads = 0; reads < 10000 && !done(received_); ++reads) {
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }

    std::string read_all() {
        return read_until([](const std::string&) { return false; });
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

const std::string front = "\"title\" >~< \"T\"\n\"layout\" >~< \"plain\"\n"
                          "\"description\" >~< \"d\"\n(^-^)\n";

// A project "site": three pages, a copied directory with a nested file, a
// copied single file, and a link inside the copied directory that leads out
// of the project.
void write_project(const e2e::Fixture& fx) {
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n"
                                "\"copy_files\" >~< [\"static\", \"extra/robots.txt\"]\n");
    fx.write("site/layouts/plain.layout",
             "<!DOCTYPE html>\n<html><body><main>{ page.content }</main></body></html>\n");
    fx.write("site/index.etolmi", front + "Home text\n");
    fx.write("site/about.etolmi", front + "About text\n");
    fx.write("site/blog/first.etolmi", front + "First post\n");
    fx.write("site/static/site.css", "main { color: teal; }\n");
    fx.write("site/static/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    fx.write("site/static/old.html", "<html><body>old</body></html>\n");
    fx.write("site/extra/robots.txt", "User-agent: *\n");
    fx.write("secret.txt", "not for the web\n");
    fx.symlink("site/static/leak.txt", "../../secret.txt");
    fx.symlink("site/static/inside.txt", "../extra/robots.txt");
}

std::string without_script(std::string html) {
    auto start = html.find("<script>(()=>{const built=");
    if (start != std::string::npos) {
        html.erase(start, html.find("</script>", start) + 9 - start);
    }
    return html;
}

TEST(ServeProgram, ServesWhatTheBuildWrites) {
    e2e::Fixture fx;
    write_project(fx);
    // What a build writes, made in a copy so that the served project stays unbuilt.
    fs::copy(fx.root() / "site", fx.root() / "built",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(fx.root() / "built/static/leak.txt");
    ASSERT_EQ(fx.run({"build", "built"}).status, 0);

    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    EXPECT_EQ(served.out().substr(0, 15), "Serving \"site\" ");
    auto client = served.client();
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fx.root() / "built/dist")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string place = fs::relative(entry.path(), fx.root() / "built/dist").string();
        std::string bytes = slurp(entry.path());
        auto raw = client.Get("/" + place + "?raw");
        ASSERT_TRUE(raw) << place;
        EXPECT_EQ(raw->status, 200) << place;
        EXPECT_EQ(raw->body, bytes) << place;
        EXPECT_EQ(raw->get_header_value("Cache-Control"), "no-store");
        auto head = client.Head("/" + place);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
        EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(bytes.size()));
        auto page = client.Get("/" + place);
        ASSERT_TRUE(page);
        if (place.ends_with(".html")) {
            EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(page->body.find("/__tarvik/events"), std::string::npos) << place;
            EXPECT_EQ(without_script(page->body), bytes) << place;
        } else {
            EXPECT_EQ(page->body, bytes) << place;
        }
        ++compared;
    }
    EXPECT_EQ(compared, 8); // 3 pages, 4 files of static/, robots.txt

    // Pages at their urls, spelled the three ways a static host takes them.
    std::string about = fx.read("built/dist/about/index.html");
    for (const std::string url : {"/about?raw", "/about/?raw", "/about/index.html?raw"}) {
        auto r = client.Get(url);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, about) << url;
    }
    EXPECT_EQ(client.Get("/?raw")->body, fx.read("built/dist/index.html"));
    const std::vector<std::pair<std::string, std::string>> types = {
        {"/static/site.css", "text/css; charset=utf-8"},
        {"/static/img/logo.svg", "image/svg+xml"},
        {"/robots.txt", "text/plain; charset=utf-8"}};
    for (const auto& [url, type] : types) {
        EXPECT_EQ(client.Get(url)->get_header_value("Content-Type"), type) << url;
    }
    auto missing = client.Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("Not found"), std::string::npos);

    EXPECT_FALSE(fx.exists("site/dist")) << "the preview writes nothing into the project";
}

TEST(ServeProgram, ServesFeedsAndTheSitemapAsXmlAndTheSitesOwnPageForMissingAddresses) {
    e2e::Fixture fx;
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n\"iter_content\" >~< [\"blog\"]\n"
                                "\"extensions\" >~< [\"feeds\", \"not_found\"]\n"
                                "\"base_url\" >~< \"https://example.org/\"\n");
    fx.write("site/layouts/plain.layout", "<html><body>{ page.content }</body></html>\n");
    fx.write("site/blog/2026-01-05-first.etolmi", front + "First post\n");
    fx.write("site/404.etolmi", front + "Our own missing page\n");
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    auto client = served.client();
    const std::vector<std::pair<std::string, std::string>> types = {
        {"/blog/feed.xml", "application/atom+xml"}, {"/sitemap.xml", "application/xml"}};
    for (const auto& [url, type] : types) {
        auto r = client.Get(url);
        ASSERT_TRUE(r) << url;
        EXPECT_EQ(r->status, 200) << url;
        EXPECT_EQ(r->get_header_value("Content-Type"), type) << url;
        EXPECT_TRUE(r->body.starts_with("<?xml")) << url;
        EXPECT_EQ(r->body.find("<script"), std::string::npos) << url;
    }
    auto missing = client.Get("/nowhere");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("Our own missing page"), std::string::npos);
    EXPECT_NE(missing->body.find("/__tarvik/events"), std::string::npos);
}

TEST(ServeProgram, AnswersConditionalRequests) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    auto client = served.client();
    for (const std::string url : {"/about", "/static/site.css"}) {
        auto first = client.Get(url);
        ASSERT_TRUE(first);
        std::string etag = first->get_header_value("ETag");
        ASSERT_FALSE(etag.empty()) << url;
        auto again = client.Get(url, {{"If-None-Match", "\"other\", W/" + etag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304) << url;
        EXPECT_EQ(again->body, "");
        auto changed = client.Get(url, {{"If-None-Match", "\"other\""}});
        EXPECT_EQ(changed->status, 200) << url;
    }
    auto css = client.Get("/static/site.css");
    std::string modified = css->get_header_value("Last-Modified");
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(client.Get("/static/site.css", {{"If-Modified-Since", modified}})->status, 304);
    EXPECT_EQ(
        client.Get("/static/site.css", {{"If-Modified-Since", "Mon, 01 Jan 1990 00:00:00 GMT"}})
            ->status,
        200);
}

TEST(ServeProgram, RefusesEverythingOutsideTheSite) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    const std::vector<std::string> targets = {
        "/../config.vok",
        "/..%2fconfig.vok",
        "/%2e%2e/config.vok",
        "/%2E%2E/%2E%2E/secret.txt",
        "/static/%2e%2e/%2e%2e/secret.txt",
        "/static/..%2F..%2Fsecret.txt",
        "/%2e%2e%2f%2e%2e%2fsecret.txt",
        "/static/.%2e/config.vok",
        "/static/..\\..\\secret.txt",
        "/static/%5c..%5c..%5csecret.txt",
        "//etc/passwd",
        "/%2fetc/passwd",
        "/static/leak.txt",
        "/config.vok",
        "/index.etolmi",
        "/layouts/plain.layout",
        "/static/%00.css",
    };
    for (const std::string& target : targets) {
        RawConnection c(served.port());
        ASSERT_TRUE(c.connected());
        c.request(target);
        std::string answer = c.read_all();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 404") || answer.starts_with("HTTP/1.1 400"))
            << target << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("not for the web"), std::string::npos) << target;
        EXPECT_EQ(answer.find("dist_dir"), std::string::npos) << target;
    }
    // A link in a copied directory that stays inside the project is served.
    EXPECT_EQ(served.get("/static/inside.txt"), "User-agent: *\n");
}

TEST(ServeProgram, RebuildsOnSaveAndShowsFailuresInThePage) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_NE(served.get("/").find("Home text"), std::string::npos);

    // An editor's save: a new file renamed over the old one.
    fx.write("site/index.etolmi.tmp", front + "Changed text\n");
    fs::rename(fx.root() / "site/index.etolmi.tmp", fx.root() / "site/index.etolmi");
    EXPECT_TRUE(
        eventually([&] { return served.get("/").find("Changed text") != std::string::npos; }));
    EXPECT_TRUE(
        eventually([&] { return served.out().find("Rebuilt 3 pages in ") != std::string::npos; }));

    // A broken page: every page answers with the problem, assets still load.
    fx.write("site/about.etolmi", front + "Some [[broken\n");
    std::optional<httplib::Result> failed;
    EXPECT_TRUE(eventually([&] {
        auto c = served.client();
        auto r = c.Get("/");
        return r && r->status == 500 && (failed.emplace(std::move(r)), true);
    }));
    ASSERT_TRUE(failed);
    const std::string& page = (*failed)->body;
    // Located as tarvik-check locates it: the file, and its line once the
    // error knows one.
    EXPECT_NE(page.find("about.etolmi"), std::string::npos) << page;
    EXPECT_NE(page.find("Tolmi error: Expected an inline element."), std::string::npos) << page;
    EXPECT_NE(page.find("/__tarvik/events"), std::string::npos) << "it reloads when fixed";
    EXPECT_EQ(served.client().Get("/static/site.css")->status, 200);
    EXPECT_TRUE(eventually([&] {
        return served.err().find("Tolmi error: Expected an inline element.") != std::string::npos;
    }));

    fx.write("site/about.etolmi", front + "Fixed text\n");
    EXPECT_TRUE(
        eventually([&] { return served.get("/about").find("Fixed text") != std::string::npos; }));
    EXPECT_EQ(served.client().Get("/")->status, 200);

    // A fault with a line and column: shown with the line and a caret.
    std::string config = fx.read("site/config.vok");
    fx.write("site/config.vok", config + "\"user_config\" >~< \"x\"\n");
    std::string located = "config.vok:3:19: VOK error: invalid type: string &quot;x&quot;, "
                          "expected a map\n    &quot;user_config&quot; &gt;~&lt; &quot;x&quot;\n"
                          "                      ^";
    EXPECT_TRUE(eventually([&] {
        auto c = served.client();
        auto r = c.Get("/about");
        return r && r->status == 500 && r->body.find(located) != std::string::npos;
    })) << served.get("/about");
    fx.write("site/config.vok", config);
    EXPECT_TRUE(eventually([&] { return served.client().Get("/")->status == 200; }));

    // Folders made after the start are watched too.
    fx.write("site/new/deeper/page.etolmi", front + "Deep page\n");
    EXPECT_TRUE(eventually(
        [&] { return served.get("/new/deeper/page").find("Deep page") != std::string::npos; }));
}

// Whatever the build reads, a save of it is a rebuild that open pages hear
// of: a layout, files of a copied folder at any depth, a copied single file,
// and a copied folder outside the project.
TEST(ServeProgram, EveryFileTheBuildReadsIsWatched) {
    e2e::Fixture fx;
    write_project(fx);
    fx.write("site/config.vok", "\"dist_dir\" >~< \"dist\"\n"
                                "\"copy_files\" >~< [\"static\", \"extra/robots.txt\", "
                                "\"../shared/fonts\"]\n");
    fx.write("shared/fonts/a.woff2", "font");
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    RawConnection stream(served.port());
    stream.request("/__tarvik/events", false);
    // Whether the stream announces build number `build`.
    auto heard = [&](int build) {
        std::string expected = "data: " + std::to_string(build) + "\n";
        std::string got = stream.read_until(
            [&](const std::string& s) { return s.find(expected) != std::string::npos; });
        return got.find(expected) != std::string::npos;
    };
    ASSERT_TRUE(heard(1));
    const std::vector<std::string> saved = {"site/layouts/plain.layout", "site/static/site.css",
                                            "site/static/img/logo.svg", "site/extra/robots.txt",
                                            "shared/fonts/a.woff2"};
    int build = 1;
    for (const std::string& file : saved) {
        fx.write(file, fx.read(file) + "\n");
        EXPECT_TRUE(heard(++build)) << file;
    }
    EXPECT_EQ(served.get("/fonts/a.woff2"), "font\n");
}

// The stream every page listens on: one message with the build number at
// once, another after each rebuild.
TEST(ServeProgram, TellsAHundredOpenPagesToReloadAndStopsAtOnce) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    constexpr int pages = 100;
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < pages; ++i) {
        auto c = std::make_unique<RawConnection>(served.port());
        ASSERT_TRUE(c->connected());
        c->request("/__tarvik/events", false);
        streams.push_back(std::move(c));
    }
    for (auto& c : streams) {
        std::string got = c->read_until(
            [](const std::string& s) { return s.find("data: 1\n") != std::string::npos; });
        ASSERT_NE(got.find("data: 1\n"), std::string::npos) << got;
        EXPECT_NE(got.find("text/event-stream"), std::string::npos);
    }
    // Every tab loads its page at once while every stream is open.
    std::vector<std::string> loaded(pages);
    {
        std::vector<std::jthread> tabs;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            tabs.emplace_back([&, i] { loaded[i] = served.get("/about"); });
        }
    }
    for (const std::string& body : loaded) {
        EXPECT_NE(body.find("About text"), std::string::npos);
    }

    fx.write("site/about.etolmi", front + "Edited\n");
    for (auto& c : streams) {
        std::string got = c->read_until(
            [](const std::string& s) { return s.find("data: 2\n") != std::string::npos; });
        EXPECT_NE(got.find("data: 2\n"), std::string::npos);
    }
    // Half of them go away without a word; the server carries on.
    for (int i = 0; i < pages; i += 2) {
        streams[static_cast<std::size_t>(i)]->close();
    }
    RawConnection partial(served.port());
    partial.send("GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and never finishes
    EXPECT_NE(served.get("/about").find("Edited"), std::string::npos);

    served.stop(SIGTERM);
    EXPECT_EQ(served.status(), 0) << "with " << pages / 2 << " streams and a stalled request open";
}

TEST(ServeProgram, CarriesOnWhenClientsGoAwayMidResponse) {
    e2e::Fixture fx;
    write_project(fx);
    // Far larger than the socket buffers, so that the server is still
    // sending when the client goes.
    fx.write("site/static/big.bin", std::string(16 << 20, 'x'));
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    // Half of them reset the connection, half close it with the answer unread.
    for (int i = 0; i < 20; ++i) {
        RawConnection c(served.port());
        ASSERT_TRUE(c.connected());
        c.request("/static/big.bin");
        std::string got = c.read_until([](const std::string& s) { return s.size() > 64 * 1024; });
        ASSERT_TRUE(got.starts_with("HTTP/1.1 200")) << got.substr(0, 40);
        if (i % 2 == 0) {
            c.reset();
        }
    }
    // One that asks and then never reads.
    RawConnection stalled(served.port());
    stalled.request("/static/big.bin");
    EXPECT_NE(served.get("/about").find("About text"), std::string::npos);
    auto stream = std::make_unique<RawConnection>(served.port());
    stream->request("/__tarvik/events", false);
    fx.write("site/about.etolmi", front + "Edited\n");
    std::string events = stream->read_until(
        [](const std::string& s) { return s.find("data: 2\n") != std::string::npos; });
    EXPECT_NE(events.find("data: 2\n"), std::string::npos) << events;

    served.stop(SIGINT);
    EXPECT_EQ(served.status(), 0) << "with a client that never reads its answer";
}

// Moved away, or deleted and made again: the server says so, serves the
// last site meanwhile, and carries on once the folder is back.
TEST(ServeProgram, WaitsForAProjectFolderThatHasGone) {
    const std::vector<std::pair<std::string, std::function<void(const e2e::Fixture&)>>> ways = {
        {"moved away",
         [](const e2e::Fixture& fx) { fs::rename(fx.root() / "site", fx.root() / "away"); }},
        {"deleted", [](const e2e::Fixture& fx) { fs::remove_all(fx.root() / "site"); }},
    };
    for (const auto& [way, remove] : ways) {
        SCOPED_TRACE(way);
        e2e::Fixture fx;
        write_project(fx);
        Served served(fx, {"--port", "0", "site"});
        ASSERT_NE(served.get("/").find("Home text"), std::string::npos);
        remove(fx);
        EXPECT_TRUE(eventually([&] {
            return served.err().find(
                       "The project folder \"site\" is gone; waiting for it to come back.") !=
                   std::string::npos;
        }));
        EXPECT_NE(served.get("/").find("Home text"), std::string::npos);
        if (fx.exists("away")) {
            fs::rename(fx.root() / "away", fx.root() / "site");
        } else {
            write_project(fx);
        }
        fx.write("site/index.etolmi", front + "Back again\n");
        EXPECT_TRUE(
            eventually([&] { return served.get("/").find("Back again") != std::string::npos; }));
        // Watched again: a later save is seen as well.
        fx.write("site/about.etolmi", front + "Saved later\n");
        EXPECT_TRUE(eventually(
            [&] { return served.get("/about").find("Saved later") != std::string::npos; }));
        served.stop(SIGINT);
        EXPECT_EQ(served.status(), 0);
    }
}

TEST(ServeProgram, CommandLineFailures) {
    e2e::Fixture fx;
    // A port that is taken, held by the test itself.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin_port));
    write_project(fx);

    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {{"--port", port, "site"},
         "Cannot serve at http://127.0.0.1:" + port +
             "/: the address is taken or cannot be used here."},
        {{"--port", "0", "nowhere"}, "The project folder \"nowhere\" does not exist."},
        // As the build fails on it.
        {{"--port", "0", "site/index.etolmi"},
         "config.vok: I/O error: Not a directory (os error 20)"},
        {{}, "No project folder given."},
        {{"--bogus", "site"}, "Unknown option \"--bogus\"."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TARVIK_SERVE_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        auto r = e2e::run_process(fx.root(), argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_EQ(r.out, "");
    }
    ::close(holder);
    auto help = e2e::run_process(fx.root(), {TARVIK_SERVE_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: tarvik-serve [--port N] [--host ADDR] PROJECT\n"));
}

// Clients that send their request a byte at a time, more of them than the
// server has threads, hold none for long: a page asked for meanwhile comes.
TEST(ServeProgram, ClientsThatTrickleTakeNoThreadForLong) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    std::vector<std::unique_ptr<RawConnection>> trickling;
    for (int i = 0; i < 400; ++i) {
        auto c = std::make_unique<RawConnection>(served.port());
        ASSERT_TRUE(c->connected());
        c->send("GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        trickling.push_back(std::move(c));
    }
    std::atomic<bool> done = false;
    std::jthread trickle([&] {
        while (!done) {
            for (auto& c : trickling) {
                c->try_send("X");
            }
            std::this_thread::sleep_for(300ms);
        }
    });
    httplib::Client c("127.0.0.1", served.port());
    c.set_connection_timeout(10, 0);
    c.set_read_timeout(10, 0);
    auto r = c.Get("/about");
    done = true;
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("About text"), std::string::npos);
}

// A head that never ends, sent as fast as the client can: the server stops
// reading it long before it could fill the memory, and serves on.
TEST(ServeProgram, CutsOffARequestHeadThatNeverEnds) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    RawConnection c(served.port());
    ASSERT_TRUE(c.connected());
    c.send("GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    std::string headers;
    while (headers.size() < (512 << 10)) {
        headers += "X-More: " + std::string(1000, 'y') + "\r\n";
    }
    std::size_t sent = 0;
    while (sent < (256ULL << 20) && c.try_send(headers)) {
        sent += headers.size();
    }
    // A megabyte read, and what the sockets' buffers hold on the way.
    EXPECT_LT(sent, 32ULL << 20);
    EXPECT_NE(served.get("/about").find("About text"), std::string::npos);
}

// Under a limit on its address space (less than the threads it may make
// would reserve, and less than the file), the server starts and sends a
// large copied file whole, from the disk.
TEST(ServeProgram, ServesALargeFileWithinAMemoryLimit) {
    if (e2e::address_sanitizer || e2e::thread_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    }
    e2e::Fixture fx;
    write_project(fx);
    constexpr std::uint64_t size = 1ULL << 30;
    fx.write("site/static/large.bin", "");
    fs::resize_file(fx.root() / "site/static/large.bin", size); // sparse: no disk taken
    Served served(fx, {"--port", "0", "site"},
                  {"prlimit", "--as=" + std::to_string(768ULL << 20), "--"});
    ASSERT_GT(served.port(), 0);
    auto c = served.client();
    std::uint64_t received = 0;
    auto r = c.Get("/static/large.bin", [&](const char*, std::size_t n) {
        received += n;
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(received, size);
    EXPECT_NE(served.get("/about").find("About text"), std::string::npos);
    EXPECT_EQ(served.err(), "");
}

// A file's escapes reach neither the terminal nor the page: the terminal gets
// pictures of them, the page its text escaped.
TEST(ServeProgram, ShowsAHostileLineWithoutObeyingIt) {
    e2e::Fixture fx;
    write_project(fx);
    fx.write("site/about.etolmi", front + "\x1b]0;owned\x07\x1b[2J<b onclick=x>bold</b> $\n");
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    ASSERT_TRUE(eventually([&] { return served.err().find("Tolmi error") != std::string::npos; }))
        << served.err();
    EXPECT_EQ(served.err().find('\x1b'), std::string::npos) << served.err();
    EXPECT_NE(served.err().find("\u241b]0;owned\u2407\u241b[2J<b onclick=x>bold</b> $"),
              std::string::npos)
        << served.err();
    auto c = served.client();
    auto r = c.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->body.find("<b onclick"), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("\u241b]0;owned\u2407\u241b[2J&lt;b onclick=x&gt;bold&lt;/b&gt; $"),
              std::string::npos)
        << r->body;
}

// A project folder whose name holds an escape is named on the terminal with
// pictures of its control characters, as tarvik-check names files.
TEST(ServeProgram, NamesAHostileFolderWithoutObeyingIt) {
    e2e::Fixture fx;
    write_project(fx);
    const std::string name = "si\x1b[2J\x07te";
    fs::rename(fx.root() / "site", fx.root() / name);
    Served served(fx, {"--port", "0", name});
    ASSERT_GT(served.port(), 0);
    EXPECT_TRUE(served.out().starts_with("Serving \"si\u241b[2J\u2407te\" at ")) << served.out();
}

// A page of any web site can have the browser ask the preview under a name
// of its own: only this machine's names, and those added, are answered.
TEST(ServeProgram, AnswersOnlyThisMachinesNames) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "--allowed-host", "preview.lan", "site"});
    ASSERT_GT(served.port(), 0);
    auto ask = [&](const std::string& target, const std::string& host) {
        RawConnection c(served.port());
        c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
               "\r\nConnection: close\r\n\r\n");
        // The stream never ends; every other answer closes its connection.
        return c.read_until(
            [](const std::string& got) { return got.find("\ndata: ") != std::string::npos; });
    };
    const std::string port = std::to_string(served.port());
    for (const std::string target : {"/about", "/static/site.css", "/__tarvik/events"}) {
        for (const std::string& host :
             std::vector<std::string>{"evil.example:" + port, "evil.example", "127.0.0.1.nip.io"}) {
            std::string answer = ask(target, host);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << target << " " << host;
            EXPECT_NE(answer.find("\"" + host + "\" is not one of them"), std::string::npos)
                << answer;
            EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos);
        }
        for (const std::string& host : std::vector<std::string>{
                 "localhost:" + port, "127.0.0.1", "[::1]:" + port, "PREVIEW.lan:" + port}) {
            std::string answer = ask(target, host);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << target << " " << host;
            EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos);
        }
    }
    RawConnection nameless(served.port());
    nameless.send("GET /about HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(nameless.read_all().starts_with("HTTP/1.1 403"));
}

TEST(ServeProgram, AnswersUnknownUrlsWithTheSitesOwn404) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    auto r = served.client().Get("/nowhere");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_NE(r->body.find("Not found"), std::string::npos) << "without a 404 page of its own";
    fx.write("site/404.etolmi", front + "Lost here\n");
    EXPECT_TRUE(eventually([&] {
        auto again = served.client().Get("/nowhere/deeper?x=1");
        return again && again->status == 404 &&
               again->body.find("Lost here") != std::string::npos &&
               again->body.find("/__tarvik/events") != std::string::npos;
    }));
    EXPECT_EQ(served.client().Get("/404/")->status, 200) << "the page at its own url";
}

// Ranges that overlap are merged, and more pieces than a few get the whole
// file: never an answer larger than the file itself.
TEST(ServeProgram, AnswersRangesWithinTheFile) {
    e2e::Fixture fx;
    write_project(fx);
    std::string bytes;
    for (int i = 0; bytes.size() < 271 * 1024; ++i) {
        bytes += std::to_string(i) + "\n";
    }
    fx.write("site/static/page.txt", bytes);
    Served served(fx, {"--port", "0", "site"});
    auto client = served.client();
    std::string many = "bytes=0-";
    for (int i = 1; i < 1000; ++i) {
        many += ',';
        many += std::to_string(i * 7);
        many += '-';
    }
    std::string scattered = "bytes=0-0";
    for (int i = 1; i < 1000; ++i) {
        std::string at = std::to_string(i * 200);
        scattered += ',';
        scattered += at;
        scattered += '-';
        scattered += at;
    }
    struct Case {
        std::string range;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"bytes=0-9", 206, bytes.substr(0, 10)},
        {"bytes=-5", 206, bytes.substr(bytes.size() - 5)},
        {"bytes=10-19,0-14", 206, bytes.substr(0, 20)},
        {many, 200, bytes},
        {scattered, 200, bytes},
        {"bytes=999999-", 416, "Refused: the range asked for lies outside the file.\n"},
    };
    for (const Case& c : cases) {
        auto r = client.Get("/static/page.txt", {{"Range", c.range}});
        ASSERT_TRUE(r) << c.range.substr(0, 40);
        EXPECT_EQ(r->status, c.status) << c.range.substr(0, 40);
        EXPECT_EQ(r->body, c.body) << c.range.substr(0, 40);
    }
    auto parts = client.Get("/static/page.txt", {{"Range", "bytes=0-1,10-11"}});
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->status, 206);
    EXPECT_TRUE(parts->get_header_value("Content-Type").starts_with("multipart/byteranges"));
    EXPECT_NE(parts->body.find("Content-Range: bytes 10-11/" + std::to_string(bytes.size())),
              std::string::npos);
}

// Raises this process's limit of open files as far as it goes; false when
// that is not enough for `wanted`.
bool enough_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted;
}

// Thousands of connections that are idle or trickle their heads in, and a
// hundred sending endless heads: meanwhile a page is answered at once and a
// save rebuilds; afterwards the memory is back near where it was.
TEST(ServeProgram, HoldsThousandsOfIdleOrTricklingConnections) {
    if (!enough_descriptors(4096)) {
        GTEST_SKIP() << "too few descriptors for 2,000 connections on each side";
    }
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"});
    ASSERT_GT(served.port(), 0);
    for (int i = 0; i < 20; ++i) {
        served.get("/about");
    }
    const long idle_kb = served.resident_kb();
    RawConnection stream(served.port());
    stream.request("/__tarvik/events", false);
    auto heard = [&](int build) {
        std::string expected = "data: " + std::to_string(build) + "\n";
        return stream
                   .read_until(
                       [&](const std::string& s) { return s.find(expected) != std::string::npos; })
                   .find(expected) != std::string::npos;
    };
    ASSERT_TRUE(heard(1));
    // Generous: a healthy server answers in well under a millisecond here
    // (bench/serve-load measures it), a starved one took seconds.
    auto answered_soon = [&](const std::string& text) {
        auto started = Clock::now();
        bool found = served.get("/about").find(text) != std::string::npos;
        return found && Clock::now() - started < 1s;
    };

    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(served.port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    EXPECT_TRUE(answered_soon("About text")) << "with 2,000 idle connections";
    fx.write("site/about.etolmi", front + "Saved while idle\n");
    EXPECT_TRUE(heard(2));
    EXPECT_TRUE(answered_soon("Saved while idle"));
    idle.clear();

    std::vector<std::unique_ptr<RawConnection>> trickling;
    for (int i = 0; i < 1000; ++i) {
        trickling.push_back(std::make_unique<RawConnection>(served.port()));
        trickling.back()->try_send("GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    std::atomic<bool> done = false;
    std::jthread trickle([&] {
        for (int round = 0; round < 200 && !done; ++round) {
            for (auto& c : trickling) {
                c->try_send("X");
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_TRUE(answered_soon("Saved while idle")) << "with 1,000 trickling connections";
    fx.write("site/about.etolmi", front + "Saved while trickling\n");
    EXPECT_TRUE(heard(3));
    EXPECT_TRUE(answered_soon("Saved while trickling"));
    done = true;
    trickle.join();
    trickling.clear();

    {
        std::vector<std::jthread> senders;
        for (int i = 0; i < 100; ++i) {
            senders.emplace_back([&] {
                RawConnection c(served.port());
                c.try_send("GET /about HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                std::string lines;
                for (int n = 0; n < 16 * 1024; ++n) {
                    lines += "a:\r\n";
                }
                for (int sent = 0; sent < 16 && c.try_send(lines); ++sent) {
                }
            });
        }
    }
    EXPECT_TRUE(answered_soon("Saved while trickling"));
    // A sanitizer's allocator keeps what is freed for itself.
    if (!e2e::address_sanitizer && !e2e::thread_sanitizer) {
        EXPECT_TRUE(eventually([&] { return served.resident_kb() <= 2 * idle_kb; }))
            << served.resident_kb() << " kB now, " << idle_kb << " kB idle";
    }
}

// Under a low limit of open files, connections past the server's share of it
// are told to come back, and a save still rebuilds: the descriptors it
// needs were kept for it.
TEST(ServeProgram, KeepsDescriptorsForRebuilds) {
    e2e::Fixture fx;
    write_project(fx);
    Served served(fx, {"--port", "0", "site"}, {"prlimit", "--nofile=400:400", "--"});
    ASSERT_GT(served.port(), 0);
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (int i = 0; i < 390; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(served.port()));
    }
    std::string refused = crowd.back()->read_all();
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503")) << refused.substr(0, 40);
    EXPECT_NE(refused.find("too many connections"), std::string::npos);
    fx.write("site/about.etolmi", front + "Saved in a crowd\n");
    EXPECT_TRUE(eventually([&] {
        return served.out().find("Rebuilt 3 pages in ") != std::string::npos;
    })) << served.err();
    EXPECT_EQ(served.err(), "");
    crowd.clear();
    EXPECT_TRUE(eventually(
        [&] { return served.get("/about").find("Saved in a crowd") != std::string::npos; }));
}

// A project whose pages take the build a while.
void write_slow_project(const e2e::Fixture& fx) {
    write_project(fx);
    std::string rows;
    for (int i = 0; i < 300; ++i) {
        rows += std::string(i == 0 ? "" : ",") + "| \"n\" >~< \"x\" |";
    }
    fx.write("site/data/t.vok", "\"items\" >~< [" + rows + "]\n");
    fx.write("site/layouts/slow.layout",
             "{{ for a in data.t.items }}{{ for b in data.t.items }}{{ for c in data.t.items }}"
             "{ c.n }{{ endfor }}{{ endfor }}{{ endfor }}");
    fx.write("site/slow.etolmi", "\"title\" >~< \"T\"\n\"layout\" >~< \"slow\"\n"
                                 "\"description\" >~< \"d\"\n(^-^)\n");
}

// SIGINT and SIGTERM end the server at once, whatever it is doing: during
// the first build (when the port is already open and says so), during a
// rebuild, and with streams, stalled requests and unread answers open.
TEST(ServeProgram, StopsAtOnceInEveryState) {
    struct Case {
        std::string state;
        int signal;
    };
    for (const Case& c : {Case{"first build", SIGTERM}, Case{"rebuild", SIGINT},
                          Case{"rebuild", SIGTERM}, Case{"connections", SIGINT}}) {
        SCOPED_TRACE(c.state);
        e2e::Fixture fx;
        write_slow_project(fx);
        fx.write("site/static/big.bin", std::string(8 << 20, 'x'));
        Served served(fx, {"--port", "0", "site"});
        ASSERT_GT(served.port(true), 0);
        if (c.state == "first build") {
            RawConnection early(served.port(true));
            early.request("/about");
            std::string answer = early.read_all();
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 40);
            EXPECT_NE(answer.find("The site is being built"), std::string::npos);
            EXPECT_NE(answer.find("/__tarvik/"), std::string::npos) << "it reloads when built";
        } else {
            ASSERT_GT(served.port(), 0);
        }
        std::vector<std::unique_ptr<RawConnection>> open;
        if (c.state == "rebuild") {
            fx.write("site/slow.etolmi", fx.read("site/slow.etolmi") + "more\n");
            std::this_thread::sleep_for(200ms); // past the quiet time: building
        } else if (c.state == "connections") {
            for (const std::string target : {"/__tarvik/events", "/static/big.bin"}) {
                open.push_back(std::make_unique<RawConnection>(served.port()));
                open.back()->request(target, false);
            }
            open.push_back(std::make_unique<RawConnection>(served.port()));
            open.back()->send("GET /about HTTP/1.1\r\n");
        }
        auto started = Clock::now();
        served.stop(c.signal);
        auto took = Clock::now() - started;
        EXPECT_EQ(served.status(), 0);
        // Half a second is promised (bench/serve-reload measures it); this
        // leaves a loaded machine room.
        EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    }
}

} // namespace
