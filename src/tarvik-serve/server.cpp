#include "server.hpp"

#include "pages.hpp"
#include "routes.hpp"
#include "site/fs.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <httplib.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvik::serve {
namespace {

// Every connection takes a thread while it is open, an event stream for as
// long as its page is. Threads are made as connections need them, up to
// more than the streams may take (most_streams); past that, connections wait
// for a thread.
constexpr std::size_t connection_threads = most_streams + 64;

// How long an event stream sleeps between looks at the stop flag, which
// bounds how late a shutdown finds it.
constexpr std::chrono::milliseconds stream_wait{200};
// A comment sent on a quiet stream, so that a closed tab frees its thread.
constexpr std::chrono::seconds stream_ping{10};

// Idle or stalled connections are given up after this long, which is also
// the longest a connection can hold up a shutdown.
constexpr std::chrono::seconds connection_timeout{1};
// A request must have arrived whole this long after its first byte, however
// steadily it trickles in: a client sending a byte a second would otherwise
// hold a thread for ever, and enough of them would take every thread.
constexpr std::chrono::seconds request_time{3};
// The most a request may send, its head and its body (the body alone is
// held to far less), so that no endless head of headers fills the memory.
constexpr std::size_t most_request_bytes = 1024 * 1024;
// Requests on one connection before it is closed.
constexpr std::size_t requests_per_connection = 100;
// How often the accepting thread looks at the stop flag.
constexpr std::chrono::milliseconds accept_wait{200};

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) {
        out[i] = digits[value & 15];
    }
    return out;
}

std::string http_date(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    std::array<char, 64> buffer{};
    std::size_t n = std::strftime(buffer.data(), buffer.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(buffer.data(), n);
}

std::optional<std::time_t> parse_http_date(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return timegm(&tm);
}

// Whether an If-None-Match list names `etag`; weak tags compare by their value.
bool etag_listed(std::string_view list, std::string_view etag) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        if (item.starts_with("W/")) {
            item.remove_prefix(2);
        }
        if (item == "*" || item == etag) {
            return true;
        }
    }
    return false;
}

// Answers 304 when the client's copy is still this one.
bool not_modified(const httplib::Request& req, httplib::Response& res, const std::string& etag,
                  std::optional<std::time_t> modified) {
    res.set_header("ETag", etag);
    if (modified) {
        res.set_header("Last-Modified", http_date(*modified));
    }
    bool same = false;
    if (req.has_header("If-None-Match")) {
        same = etag_listed(req.get_header_value("If-None-Match"), etag);
    } else if (modified && req.has_header("If-Modified-Since")) {
        auto since = parse_http_date(req.get_header_value("If-Modified-Since"));
        same = since && *modified <= *since;
    }
    if (same) {
        res.status = 304;
    }
    return same;
}

// A copied file is sent from the disk a piece at a time, however large it
// is; only an HTML file that gets the reload script is held whole, and one
// larger than this is sent as it is, without the script.
constexpr std::size_t most_injected_bytes = 16 * 1024 * 1024;
constexpr std::size_t send_chunk = 64 * 1024;

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

struct OpenedFile {
    std::shared_ptr<FdCloser> file;
    struct stat st {};
};

// The file, only when it is a regular file; a FIFO is opened without
// waiting for a writer and then refused.
std::optional<OpenedFile> open_regular(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    OpenedFile opened{std::make_shared<FdCloser>(fd), {}};
    if (::fstat(fd, &opened.st) != 0 || !S_ISREG(opened.st.st_mode)) {
        return std::nullopt;
    }
    return opened;
}

// Up to `size` bytes from `offset`; fewer when the file has shrunk since.
std::string read_at(int fd, std::size_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t have = 0;
    while (have < size) {
        ssize_t n =
            ::pread(fd, bytes.data() + have, size - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

// Waits until `fd` is ready for `events`, at most until `until`.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point until) {
    for (;;) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

// One connection as the HTTP library reads and writes it. Reading a request
// stops at its deadline or its size bound, both set when the request
// begins, besides the timeout of each read.
class Connection : public httplib::Stream {
public:
    explicit Connection(int fd) : fd_(fd) {}

    // A request begins: it must arrive by `deadline`, and within
    // most_request_bytes.
    void begin_request(std::chrono::steady_clock::time_point deadline) {
        deadline_ = deadline;
        received_ = 0;
    }

    bool is_readable() const override {
        return begin_ < end_ || wait_for(fd_, POLLIN, read_until());
    }
    bool is_writable() const override {
        return wait_for(fd_, POLLOUT, std::chrono::steady_clock::now() + connection_timeout);
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (begin_ == end_) {
            if (received_ >= most_request_bytes || !wait_for(fd_, POLLIN, read_until())) {
                return -1;
            }
            ssize_t n;
            do {
                n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return n;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
            received_ += end_;
        }
        std::size_t n = std::min(size, end_ - begin_);
        std::copy_n(buffer_.data() + begin_, n, ptr);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    int socket() const override { return fd_; }

    // Whether a next request begins within the idle timeout.
    bool next_request() const {
        return begin_ < end_ ||
               wait_for(fd_, POLLIN, std::chrono::steady_clock::now() + connection_timeout);
    }

private:
    std::chrono::steady_clock::time_point read_until() const {
        return std::min(deadline_, std::chrono::steady_clock::now() + connection_timeout);
    }

    int fd_;
    std::chrono::steady_clock::time_point deadline_;
    std::array<char, 4096> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t received_ = 0; // since the request began
};

// The HTTP library's request handling, on connections this server accepts
// and reads itself.
class Http : public httplib::Server {
public:
    int listening_socket() const { return svr_sock_; }
    // Closes the listening socket, which ends the accepting loop.
    void close_listening() {
        int fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    void serve(int fd, const std::atomic<bool>& stopping) {
        Connection connection(fd);
        for (std::size_t left = requests_per_connection;
             left > 0 && !stopping && connection.next_request(); --left) {
            connection.begin_request(std::chrono::steady_clock::now() + request_time);
            bool closed = false;
            if (!process_request(connection, left == 1, closed, nullptr) || closed) {
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
};

// Threads for the accepted connections, made as they are needed. A thread
// the system refuses to make (a limit on memory or on threads) leaves the
// connection to the threads there are; with none at all, the accepting
// thread serves it itself.
class Workers {
public:
    Workers(Http& http, std::size_t most) : http_(http), most_(most) {}
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void add(int fd) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(fd);
            if (idle_ < waiting_.size() && threads_.size() < most_) {
                try {
                    threads_.emplace_back([this] { work(); });
                } catch (const std::system_error&) {
                } catch (const std::bad_alloc&) {
                }
            }
            if (!threads_.empty()) {
                ready_.notify_one();
                return;
            }
            waiting_.pop_back();
        }
        http_.serve(fd, stopping_);
    }

    // Safe from any thread: no connection is taken any more, and those being
    // served end at their next request.
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
    }

    // Waits for the threads; from the accepting thread only.
    void stop() {
        request_stop();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    const std::atomic<bool>& stopping() const { return stopping_; }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty()) {
                return;
            }
            int fd = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            if (stopping_) {
                ::close(fd);
            } else {
                http_.serve(fd, stopping_);
            }
            lock.lock();
        }
    }

    Http& http_;
    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> waiting_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::atomic<bool> stopping_ = false;
};

} // namespace

struct Server::Impl {
    LiveSite& site;
    std::string project;
    Http http;
    Workers workers{http, connection_threads};

    Impl(LiveSite& s, std::string p) : site(s), project(std::move(p)) {}

    // The site's own page for a missing address when it has one (a 404.html
    // that the build writes beside the pages), else the preview's.
    void not_found(const httplib::Request& req, httplib::Response& res, bool raw,
                   const Snapshot& now) {
        const std::string* own = nullptr;
        if (now.plan) {
            if (auto found = now.plan->pages.find(not_found_file); found != now.plan->pages.end()) {
                own = &found->second;
            }
        }
        std::string page = own != nullptr ? *own : not_found_page(req.path);
        res.status = 404;
        res.set_content(raw ? page : with_reload_script(page, now.generation), html_type);
    }

    void failed(httplib::Response& res, const Snapshot& now, bool raw) {
        std::string page = failure_page(now.failure->html);
        res.status = 500;
        res.set_content(raw ? page : with_reload_script(page, now.generation), html_type);
    }

    // Where a copied file's source leads, when it may be served: a link in a
    // copied directory must not lead out of the project (nor out of the
    // copied directory, when that lies outside it).
    std::optional<std::string> allowed_source(const CopiedFile& file) {
        auto resolved = canonical_path(file.source);
        if (!resolved) {
            return std::nullopt;
        }
        if (file.copied_directory.empty()) {
            return std::move(*resolved);
        }
        for (const std::string* root : {&std::as_const(project), &file.copied_directory}) {
            auto resolved_root = canonical_path(*root);
            if (resolved_root && path_below(*resolved, *resolved_root)) {
                return std::move(*resolved);
            }
        }
        return std::nullopt;
    }

    void page(const httplib::Request& req, httplib::Response& res) {
        bool raw = req.method == "HEAD" || req.has_param("raw");
        auto now = site.current();
        if (!site_path(req.path)) {
            not_found(req, res, raw, *now);
            return;
        }
        std::optional<Target> target;
        if (now->plan) {
            target = resolve(*now->plan, req.path);
        }
        bool html = !target || is_html(target->place);
        if (now->failure && html) {
            failed(res, *now, raw);
            return;
        }
        if (!target) {
            not_found(req, res, raw, *now);
            return;
        }
        if (target->kind == Target::Kind::Page) {
            const std::string& built = now->plan->pages.find(target->place)->second;
            std::string etag = "\"" + hex(fnv1a(built));
            etag += raw ? "\"" : "-" + std::to_string(now->generation) + "\"";
            if (not_modified(req, res, etag, std::nullopt)) {
                return;
            }
            // Feeds and the sitemap are pages of the plan too, but no HTML.
            if (!html) {
                res.set_content(built, std::string(written_type(target->place)));
                return;
            }
            res.set_content(raw ? built : with_reload_script(built, now->generation), html_type);
            return;
        }
        const CopiedFile& copied = now->plan->files.find(target->place)->second;
        auto source = allowed_source(copied);
        if (!source) {
            not_found(req, res, raw, *now);
            return;
        }
        auto file = open_regular(*source);
        if (!file) {
            not_found(req, res, raw, *now);
            return;
        }
        const auto size = static_cast<std::size_t>(file->st.st_size);
        bool inject = html && !raw && size <= most_injected_bytes;
        std::string etag = "\"" + std::to_string(file->st.st_ino) + "-" +
                           std::to_string(file->st.st_size) + "-" +
                           std::to_string(file->st.st_mtim.tv_sec) + "." +
                           std::to_string(file->st.st_mtim.tv_nsec);
        etag += inject ? "-" + std::to_string(now->generation) + "\"" : "\"";
        if (not_modified(req, res, etag, file->st.st_mtim.tv_sec)) {
            return;
        }
        std::string type(content_type(target->place));
        if (inject) {
            res.set_content(with_reload_script(read_at(file->file->fd, 0, size), now->generation),
                            type);
            return;
        }
        res.set_content_provider(
            size, type,
            [opened = file->file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string piece = read_at(opened->fd, offset, std::min(length, send_chunk));
                // A file that shrank while sent ends the response short.
                return !piece.empty() && sink.write(piece.data(), piece.size());
            });
    }

    void events(httplib::Response& res) {
        auto slot = site.open_stream();
        if (!slot) {
            res.status = 503;
            res.set_content("Too many open pages.\n", text_type);
            return;
        }
        struct Stream {
            std::shared_ptr<void> slot;
            std::optional<std::uint64_t> seen;
            std::chrono::steady_clock::time_point last_write;
        };
        auto stream = std::make_shared<Stream>(
            Stream{std::move(slot), std::nullopt, std::chrono::steady_clock::now()});
        res.set_chunked_content_provider(
            "text/event-stream", [this, stream](std::size_t, httplib::DataSink& sink) {
                auto latest = site.wait_newer(stream->seen, stream_wait);
                if (!latest) {
                    sink.done();
                    return false;
                }
                auto now = std::chrono::steady_clock::now();
                std::string message;
                if (!stream->seen || *latest != *stream->seen) {
                    // A reconnecting page should not wait long after a restart.
                    message = "retry: 300\ndata: " + std::to_string(*latest) + "\n\n";
                    stream->seen = latest;
                } else if (now - stream->last_write >= stream_ping) {
                    message = ":\n\n";
                } else {
                    return sink.is_writable();
                }
                stream->last_write = now;
                return sink.write(message.data(), message.size());
            });
    }
};

Server::Server(LiveSite& site, std::string project)
    : impl_(std::make_unique<Impl>(site, std::move(project))) {
    httplib::Server& http = impl_->http;
    http.set_default_headers(
        {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    http.set_payload_max_length(64 * 1024);
    http.Get(std::string(events_path),
             [this](const httplib::Request&, httplib::Response& res) { impl_->events(res); });
    http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        impl_->page(req, res);
    });
    // Whatever the library answers on its own (a malformed request, a method
    // the site has no use for) gets a short text instead of an empty body.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && res.status != 304) {
            res.set_content("Not served (status " + std::to_string(res.status) + ").\n", text_type);
        }
    });
}

Server::~Server() = default;

std::optional<int> Server::bind(const std::string& host, int port) {
    int socket = -1;
    impl_->http.set_socket_options([&socket](int fd) {
        socket = fd;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::optional<int> bound;
    if (port == 0) {
        int chosen = impl_->http.bind_to_any_port(host);
        if (chosen > 0) {
            bound = chosen;
        }
    } else if (impl_->http.bind_to_port(host, port)) {
        bound = port;
    }
    // The library listens with a backlog of a few connections, so a browser
    // session restoring many tabs would wait for retries; listening again
    // only lengthens the queue.
    if (bound && socket >= 0) {
        ::listen(socket, SOMAXCONN);
    }
    return bound;
}

void Server::run() {
    const int listening = impl_->http.listening_socket();
    while (!impl_->workers.stopping()) {
        if (!wait_for(listening, POLLIN, std::chrono::steady_clock::now() + accept_wait)) {
            continue;
        }
        int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            impl_->workers.add(fd);
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the connection stays queued
            // until a connection being served closes.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    impl_->workers.stop();
    impl_->http.close_listening();
}

void Server::stop() {
    impl_->site.stop();
    impl_->workers.request_stop();
}

} // namespace tarvik::serve
