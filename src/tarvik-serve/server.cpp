#include "server.hpp"

#include "messages.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <chrono>
#include <deque>
#include <malloc.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tarvik::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A request must have arrived whole this long after its connection was
// accepted, or after the answer before it on the connection: however
// slowly it trickles in, a client cannot keep its connection for longer.
constexpr auto request_time = 3s;
// Each piece of an answer must be taken by the client within this.
constexpr auto write_time = 10s;
// The head of a request: its lines in all, and their number. A browser
// sends a few kilobytes in a few dozen lines.
constexpr std::uint32_t most_head_bytes = 16 * 1024;
constexpr std::size_t most_head_lines = 100;
// A body is read and dropped (only GET and HEAD are answered), up to this.
constexpr std::uint64_t most_body_bytes = 64 * 1024;
// Requests on one connection before it is closed.
constexpr std::size_t requests_per_connection = 1000;
// A copied file is read and sent this much at a time.
constexpr std::size_t send_chunk = 64 * 1024;
// A comment sent on the streams now and then, so that a page that has gone
// without a word gives its stream back.
constexpr auto stream_ping = 10s;
// Messages waiting for a stream that does not take them: past this, it is
// closed.
constexpr std::size_t most_queued_messages = 16;
// How long the loop waits before accepting again when out of descriptors.
constexpr auto accept_pause = 50ms;
// Memory is given back once the connections are down to a quarter of the
// most open at once since the last time, when that was at least this many.
constexpr std::size_t trim_after = 32;

// The fields of a request head the answer uses; the rest are counted and
// dropped, so that a head costs memory only within its bounds.
class RequestParser : public http::basic_parser<true> {
public:
    RequestParser() {
        header_limit(most_head_bytes);
        body_limit(most_body_bytes);
    }
    Request request;

private:
    void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int,
                         beast::error_code&) override {
        request.method.assign(method.data(), method.size());
        request.target.assign(target.data(), target.size());
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field name, beast::string_view, beast::string_view value,
                       beast::error_code& ec) override {
        if (++lines_ > most_head_lines) {
            ec = http::error::header_limit;
            return;
        }
        std::string* kept = nullptr;
        switch (name) {
        case http::field::host:
            if (request.host) {
                // Two names: which one is meant cannot be told.
                ec = http::error::bad_value;
                return;
            }
            kept = &request.host.emplace();
            break;
        case http::field::range:
            kept = &request.range;
            break;
        case http::field::if_none_match:
            kept = &request.if_none_match;
            break;
        case http::field::if_modified_since:
            kept = &request.if_modified_since;
            break;
        default:
            return;
        }
        kept->assign(value.data(), value.size());
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                   beast::error_code&) override {
        return body.size();
    }
    void on_finish_impl(beast::error_code&) override {}

    std::size_t lines_ = 0;
};

} // namespace

struct Server::Impl {
    class Connection;

    // Before the loops, so that a connection whose handler was never run
    // still finds them when the loop destroys it.
    std::unordered_set<Connection*> connections;
    std::unordered_set<Connection*> streams;
    std::size_t peak = 0;
    bool stopping = false;

    asio::io_context io{1};
    // Connections are accepted on a thread of their own. What the event
    // loop keeps of every socket it has ever had (a few hundred bytes, kept
    // for the next one) is then made there, not among the connections'
    // memory, which therefore goes back to the system whole once they close.
    asio::io_context accepting{1};
    tcp::acceptor acceptor{accepting};
    asio::steady_timer accept_timer{accepting};
    asio::steady_timer ping_timer{io};
    LiveSite& site;
    Responder responder;
    const std::size_t most_connections;

    Impl(LiveSite& s, std::string project, Hosts hosts, std::size_t most)
        : site(s), responder(s, std::move(project), std::move(hosts)), most_connections(most) {}

    void accept();
    void ping();
    void broadcast(const std::string& message);
    void close_all();
    void gone(Connection* connection);
};

// One accepted connection: its requests read within their deadline and
// bounds, each answered with its head and the start of its body in one
// send; or, once it asks for the event stream, the stream's messages.
class Server::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
        server_.connections.insert(this);
        server_.peak = std::max(server_.peak, server_.connections.size());
    }
    ~Connection() { server_.gone(this); }

    void start() {
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        read_request();
    }

    // Answers at once that there is no room, and closes.
    void refuse() {
        beast::error_code ignored;
        stream_.socket().set_option(tcp::no_delay(true), ignored);
        refuse(503, messages::too_many_connections);
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    // A message for the event stream; a stream that falls behind is closed.
    void push(const std::string& message) {
        if (queue_.size() >= most_queued_messages) {
            close();
            return;
        }
        queue_.push_back(message);
        if (queue_.size() == 1 && stream_slot_) {
            write_queued();
        }
    }

private:
    void read_request() {
        parser_.emplace();
        stream_.expires_after(request_time);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_request(ec);
                         });
    }

    void on_request(beast::error_code ec) {
        if (ec) {
            // A head past its bounds or not HTTP is told why; a client that
            // went or ran out of time is not waited for.
            int status = 0;
            std::string_view why;
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
                status = 431;
                why = messages::head_too_large;
            } else if (ec == http::error::body_limit) {
                status = 413;
                why = messages::body_too_large;
            } else if (ec.category() == make_error_code(http::error::bad_target).category() &&
                       ec != http::error::end_of_stream && ec != http::error::partial_message) {
                status = 400;
                why = messages::not_http;
            }
            if (status == 0 || server_.stopping) {
                close();
                return;
            }
            refuse(status, why);
            return;
        }
        answer_ = server_.responder.answer(parser_->request);
        keep_alive_ = parser_->keep_alive() && ++served_ < requests_per_connection;
        parser_.reset();
        if (answer_.stream) {
            // Told of builds from now on: one that ends while the head is
            // on its way is sent after it.
            server_.streams.insert(this);
        }
        send_head();
    }

    // The answer is why, and the connection is closed after it.
    void refuse(int status, std::string_view why) {
        answer_ = text_answer(status, std::string(why));
        if (status == 503) {
            answer_.headers.emplace_back("Retry-After", "1");
        }
        keep_alive_ = false;
        send_head();
    }

    void send_head() {
        const bool streaming = answer_.stream != nullptr;
        const bool bodiless = answer_.status == 304;
        head_ = "HTTP/1.1 " + std::to_string(answer_.status) + " ";
        auto reason = http::obsolete_reason(static_cast<http::status>(answer_.status));
        head_.append(reason.data(), reason.size());
        head_ += "\r\n";
        for (const auto& [name, value] : answer_.headers) {
            head_ += name;
            head_ += ": ";
            head_ += value;
            head_ += "\r\n";
        }
        head_ += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
        if (streaming) {
            // Its body lasts as long as the connection.
            keep_alive_ = false;
        } else if (!bodiless) {
            head_ += "Content-Length: " + std::to_string(answer_.length()) + "\r\n";
        }
        if (!keep_alive_) {
            head_ += "Connection: close\r\n";
        }
        head_ += "\r\n";
        piece_ = 0;
        sent_of_piece_ = 0;
        if (answer_.head_only || bodiless) {
            answer_.body.clear();
        }
        send_more(true);
    }

    // The next write of the answer: the head first, then the texts of the
    // body and at most one piece of its file.
    void send_more(bool with_head) {
        std::vector<asio::const_buffer> out;
        if (with_head) {
            out.push_back(asio::buffer(head_));
        }
        while (piece_ < answer_.body.size()) {
            const Piece& piece = answer_.body[piece_];
            if (piece.size() == 0) {
                ++piece_;
                continue;
            }
            if (!piece.text.empty()) {
                out.push_back(asio::buffer(piece.text));
                ++piece_;
                continue;
            }
            std::uint64_t left = piece.length - sent_of_piece_;
            read_piece(answer_.file->fd, piece.offset + sent_of_piece_,
                       static_cast<std::size_t>(std::min<std::uint64_t>(left, send_chunk)), chunk_);
            if (chunk_.empty()) {
                // The file has shrunk: the answer cannot be what it said.
                close();
                return;
            }
            out.push_back(asio::buffer(chunk_));
            sent_of_piece_ += chunk_.size();
            if (sent_of_piece_ == piece.length) {
                ++piece_;
                sent_of_piece_ = 0;
            }
            break;
        }
        if (out.empty()) {
            answered();
            return;
        }
        stream_.expires_after(write_time);
        asio::async_write(stream_, out,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->send_more(false);
                          });
    }

    void answered() {
        if (answer_.stream) {
            stream_slot_ = std::move(answer_.stream);
            answer_ = Answer{};
            if (server_.stopping) {
                close();
                return;
            }
            // Nothing more is read but the end of the connection, which
            // gives the stream's place back.
            stream_.expires_never();
            stream_.async_read_some(
                asio::buffer(probe_),
                [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
            // Builds that ended while the head was on its way.
            if (!queue_.empty()) {
                write_queued();
            }
            return;
        }
        answer_ = Answer{};
        if (keep_alive_ && !server_.stopping) {
            read_request();
        } else {
            close();
        }
    }

    void write_queued() {
        stream_.expires_after(write_time);
        asio::async_write(stream_, asio::buffer(queue_.front()),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->queue_.pop_front();
                              if (!self->queue_.empty()) {
                                  self->write_queued();
                              }
                          });
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{2 * most_head_bytes};
    std::optional<RequestParser> parser_;
    Answer answer_;
    bool keep_alive_ = false;
    std::size_t served_ = 0;
    std::string head_;
    std::string chunk_;
    std::size_t piece_ = 0;
    std::uint64_t sent_of_piece_ = 0;
    std::shared_ptr<void> stream_slot_;
    std::deque<std::string> queue_;
    std::array<char, 64> probe_{};
};

void Server::Impl::accept() {
    acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors or memory: the connection stays queued
            // until one being served closes.
            accept_timer.expires_after(accept_pause);
            accept_timer.async_wait([this](beast::error_code waited) {
                if (!waited) {
                    accept();
                }
            });
            return;
        }
        asio::post(io, [this, socket = std::move(socket)]() mutable {
            if (stopping) {
                return;
            }
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            if (connections.size() > most_connections) {
                connection->refuse();
            } else {
                connection->start();
            }
        });
        accept();
    });
}

void Server::Impl::ping() {
    ping_timer.expires_after(stream_ping);
    ping_timer.async_wait([this](beast::error_code ec) {
        if (ec || stopping) {
            return;
        }
        broadcast(":\n\n");
        ping();
    });
}

void Server::Impl::broadcast(const std::string& message) {
    // push() may close a stream, which leaves the set only when its last
    // handler has run: never while this loop runs.
    for (Connection* stream : streams) {
        stream->push(message);
    }
}

void Server::Impl::close_all() {
    stopping = true;
    ping_timer.cancel();
    for (Connection* connection : connections) {
        connection->close();
    }
}

void Server::Impl::gone(Connection* connection) {
    connections.erase(connection);
    streams.erase(connection);
    if (peak >= trim_after && connections.size() <= peak / 4) {
        // The memory of a crowd of connections goes back to the system once
        // they have gone, not only to the heap.
        peak = connections.size();
        malloc_trim(0);
    }
}

std::size_t connection_cap(std::size_t descriptors) {
    // A quarter, and at least 256, stay for rebuilds and the watcher; half
    // under a limit too low for that.
    std::size_t kept = std::max<std::size_t>(256, descriptors / 4);
    return descriptors > 2 * kept ? descriptors - kept : descriptors / 2;
}

Server::Server(LiveSite& site, std::string project, Hosts hosts, std::size_t most_connections)
    : impl_(std::make_unique<Impl>(site, std::move(project), std::move(hosts), most_connections)) {}

Server::~Server() = default;

std::optional<int> Server::bind(const std::string& host, int port) {
    beast::error_code ec;
    tcp::resolver resolver(impl_->io);
    auto found = resolver.resolve(host, std::to_string(port),
                                  tcp::resolver::numeric_service | tcp::resolver::passive, ec);
    if (ec) {
        return std::nullopt;
    }
    for (const auto& entry : found) {
        tcp::acceptor& acceptor = impl_->acceptor;
        beast::error_code failed;
        acceptor.open(entry.endpoint().protocol(), failed);
        if (!failed) {
            acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
        }
        if (!failed) {
            acceptor.bind(entry.endpoint(), failed);
        }
        if (!failed) {
            // A browser restoring many tabs connects many times at once.
            acceptor.listen(asio::socket_base::max_listen_connections, failed);
        }
        if (!failed) {
            return acceptor.local_endpoint().port();
        }
        beast::error_code ignored;
        acceptor.close(ignored);
    }
    return std::nullopt;
}

void Server::run() {
    asio::post(impl_->accepting, [this] { impl_->accept(); });
    std::thread accepting([this] { impl_->accepting.run(); });
    asio::post(impl_->io, [this] { impl_->ping(); });
    impl_->io.run();
    accepting.join();
}

void Server::stop() {
    asio::post(impl_->accepting, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->accept_timer.cancel();
    });
    asio::post(impl_->io, [this] { impl_->close_all(); });
}

void Server::site_changed() {
    asio::post(impl_->io, [this] {
        auto now = impl_->site.current();
        impl_->broadcast(stream_message(now->generation, now->changed.get()));
    });
}

} // namespace tarvik::serve
