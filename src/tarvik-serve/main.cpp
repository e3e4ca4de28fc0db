// tarvik-serve: the live preview. It builds the project in memory, serves it,
// and on every save rebuilds it and tells the open pages to reload.

#include "debounce.hpp"
#include "live_site.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "problems.hpp"
#include "server.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/incremental.hpp"
#include "site/plan.hpp"
#include "site/report.hpp"
#include "watch.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarvik;

constexpr int default_port = 8000;
// How far past the default port a free one is looked for.
constexpr int ports_tried = 100;

// Saves come in bursts (an editor writes a new file and renames it over the
// old one); the build waits for this much quiet, and a stream of changes
// that never pauses still rebuilds this often.
constexpr auto quiet_time = std::chrono::milliseconds(50);
constexpr auto longest_wait = std::chrono::milliseconds(500);
// How often a project that has gone is looked for again.
constexpr auto gone_poll = std::chrono::milliseconds(250);
// A shutdown waits this long for the server to close its connections and a
// build to stop before it leaves anyway, well within half a second on a
// loaded machine.
constexpr auto shutdown_wait = std::chrono::milliseconds(250);

void print(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// A folder's name as tarvik-check shows names: a control character in it
// would otherwise reach the terminal as an escape.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    out += visible(shown(text));
    out += '"';
    return out;
}

std::string url(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// Whether a file the events named is one the site copies.
bool copied_file_named(const SitePlan& plan, const std::vector<std::string>& paths) {
    std::unordered_set<std::string_view> named(paths.begin(), paths.end());
    for (const auto& [below, file] : plan.files) {
        if (named.contains(file.source)) {
            return true;
        }
    }
    return false;
}

// What a rebuild is told of the files that changed since the one before.
struct Saved {
    std::vector<std::string> paths;
    bool unclear = true; // the events may not have named every change
};

// One build into memory, published to the server and told on the terminal:
// whole at the start (`saved` null), and otherwise of what the saves
// changed. The start-up build is quiet when it succeeds; a build cancelled
// for a stop is neither.
void rebuild(serve::LiveSite& site, serve::Server& server, IncrementalSite& built,
             const std::string& project, const Saved* saved, const std::atomic<bool>& cancel) {
    auto started = Clock::now();
    auto update = saved == nullptr ? built.build(&cancel)
                                   : built.update(saved->paths, saved->unclear, &cancel);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    if (!update && is_cancelled(update.error())) {
        return; // stopping
    }
    if (!update) {
        serve::Failure failure = serve::describe_failure(project, update.error());
        print(stderr, failure.text);
        site.publish(std::move(failure));
    } else {
        std::size_t pages = built.plan().page_count;
        // A copied file is served from disk: a change of one is in no page's
        // bytes, yet any page may show it.
        bool files_changed =
            saved == nullptr || saved->unclear || copied_file_named(built.plan(), saved->paths);
        if (update->full) {
            site.publish(built.shared_plan(), files_changed);
        } else {
            site.publish(built.shared_plan(), files_changed ? nullptr : &update->changed);
        }
        if (saved != nullptr) {
            print(stdout, serve::messages::rebuilt(pages, took.count()));
        }
    }
    server.site_changed();
    // Pages are made on the build's threads, each allocating from a heap of
    // its own, and a heap keeps what is freed in it for later. What the site
    // before and a failed build leave there is given back, so the server's
    // memory stays that of the site it serves, however often it rebuilds.
    malloc_trim(0);
}

std::optional<ProjectConfig> config_of(const std::string& project) {
    auto config = read_config(project);
    return config ? std::optional(std::move(*config)) : std::nullopt;
}

class Watching {
public:
    explicit Watching(const std::string& project) : project_(project) {
        if (watcher_.fd() < 0) {
            print(stderr, std::string(serve::messages::no_inotify));
        }
        scan();
    }

    int fd() const { return watcher_.fd(); }
    serve::Changes drain() { return watcher_.drain(); }

    void scan() {
        if (!watcher_.scan(project_, config_of(project_)) && !warned_) {
            print(stderr, std::string(serve::messages::watch_limit));
            warned_ = true;
        }
    }

    void restart() {
        watcher_.reset();
        scan();
    }

private:
    std::string project_;
    serve::Watcher watcher_;
    bool warned_ = false;
};

// Between the thread that builds and the one that stops: once a stop is
// asked for, a build under way stops between pages, and none begins.
struct Builds {
    int wake = -1; // an eventfd, readable once a stop is asked for
    std::atomic<bool> stop = false;

    void ask_stop() {
        stop = true;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }
};

// The first build and every rebuild after a save, on a thread of its own, so
// that the port is open meanwhile and a stop does not wait for a build to
// end.
void build_loop(serve::LiveSite& site, serve::Server& server, IncrementalSite& built,
                const std::string& project, Builds& builds) {
    Watching watching(project);
    rebuild(site, server, built, project, nullptr, builds.stop);

    serve::Debounce debounce(quiet_time, longest_wait);
    bool rescan = false;
    // What the events of the pending burst named; unclear when they could
    // not name everything (a lost event, a directory come or gone).
    Saved saved{{}, false};
    bool gone = false;
    for (;;) {
        int timeout = -1;
        if (gone) {
            timeout = static_cast<int>(gone_poll.count());
        } else if (auto due = debounce.due()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        std::vector<pollfd> fds{{builds.wake, POLLIN, 0}};
        if (watching.fd() >= 0) {
            fds.push_back({watching.fd(), POLLIN, 0});
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if ((ready < 0 && errno != EINTR) || (fds[0].revents & POLLIN)) {
            return;
        }
        if (fds.size() > 1 && (fds[1].revents & POLLIN)) {
            serve::Changes changes = watching.drain();
            if (changes.any && !gone) {
                debounce.event(Clock::now(), changes.last);
                rescan = rescan || changes.rescan;
                saved.unclear = saved.unclear || changes.rescan;
                saved.paths.insert(saved.paths.end(),
                                   std::make_move_iterator(changes.paths.begin()),
                                   std::make_move_iterator(changes.paths.end()));
            }
            if (changes.project_gone) {
                // Looked at again when the rebuild is due: a rename over the
                // folder or a quick restore keeps it.
                rescan = true;
            }
        }
        if (builds.stop) {
            return;
        }
        if (gone) {
            if (is_directory(project)) {
                gone = false;
                watching.restart();
                Saved unknown; // whatever changed meanwhile
                rebuild(site, server, built, project, &unknown, builds.stop);
            }
        } else if (debounce.take(Clock::now())) {
            if (!is_directory(project)) {
                print(stderr, serve::messages::project_gone(quoted(project)));
                gone = true;
            } else {
                if (rescan) {
                    watching.scan();
                    rescan = false;
                }
                rebuild(site, server, built, project, &saved, builds.stop);
                saved = Saved{{}, false};
            }
        }
    }
}

// The most descriptors this process may open, once raised as far as it may.
std::size_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

// The site's pages and the records of what each read, left to the end of
// the process rather than freed: for a large site freeing them takes longer
// than a stop may. Held here, they stay reachable for the leak checker.
IncrementalSite* site_left = nullptr;

int serve_project(const serve::Options& options, int signals) {
    const std::string& project = options.project;
    if (!exists(project)) {
        print(stderr, serve::messages::project_missing(quoted(project)));
        return 1;
    }
    if (!is_directory(project)) {
        // Not a folder: the failure a build meets on it.
        if (auto plan = plan_site(project); !plan) {
            print(stderr, serve::describe_failure(project, plan.error()).text);
            return 1;
        }
    }
    serve::LiveSite site(serve::most_streams);
    serve::Server server(site, project, serve::Hosts(options.host, options.allowed_hosts),
                         serve::connection_cap(raise_descriptor_limit()));

    std::optional<int> port;
    std::string note;
    if (options.port) {
        port = server.bind(options.host, *options.port);
        if (!port) {
            print(stderr, serve::messages::address_taken(url(options.host, *options.port)));
            return 1;
        }
    } else {
        for (int p = default_port; p < default_port + ports_tried && !port; ++p) {
            port = server.bind(options.host, p);
        }
        if (!port) {
            print(stderr, serve::messages::no_free_port(
                              default_port, default_port + ports_tried - 1, options.host));
            return 1;
        }
        if (*port != default_port) {
            note = serve::messages::port_taken(default_port);
        }
    }
    Builds builds;
    builds.wake = ::eventfd(0, EFD_CLOEXEC);
    if (builds.wake < 0) {
        print(stderr, std::string(serve::messages::no_eventfd));
        return 1;
    }
    std::promise<void> served;
    std::future<void> serving = served.get_future();
    std::thread listener([&] {
        server.run();
        served.set_value();
    });
    print(stdout, serve::messages::serving(quoted(project), url(options.host, *port), note));
    std::promise<void> built;
    std::future<void> building = built.get_future();
    site_left = new IncrementalSite(project);
    std::thread builder([&] {
        build_loop(site, server, *site_left, project, builds);
        built.set_value();
    });

    // Waits for SIGINT or SIGTERM; nothing else happens on this thread.
    signalfd_siginfo received{};
    while (::read(signals, &received, sizeof received) < 0 && errno == EINTR) {
    }
    server.stop();
    builds.ask_stop();
    auto until = Clock::now() + shutdown_wait;
    if (serving.wait_until(until) != std::future_status::ready ||
        building.wait_until(until) != std::future_status::ready) {
        // A connection that does not let go, or a build that does not stop
        // at its next page, must not keep the user waiting.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    listener.join();
    builder.join();
    ::close(builds.wake);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM are taken as events of the main loop; blocked here,
    // before any thread starts, so that no other thread receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto options = serve::parse_options(arguments);
    if (!options) {
        print(stderr, options.error() + "\n" + std::string(serve::usage));
        return 1;
    }
    if (options->help) {
        print(stdout, std::string(serve::usage));
        return 0;
    }
    if (options->version) {
        print(stdout, "tarvik-serve " TARVIK_VERSION);
        return 0;
    }
    if (signals < 0) {
        print(stderr, std::string(serve::messages::no_signalfd));
        return 1;
    }
    return serve_project(*options, signals);
}
