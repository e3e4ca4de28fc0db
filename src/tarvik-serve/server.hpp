#pragma once

// The HTTP side of the preview: connections on one event loop, each held
// to deadlines and bounds, answered by a Responder; the event streams told
// of every rebuild.

#include "live_site.hpp"
#include "respond.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarvik::serve {

// Event streams open at once, at most. Pages share one per browser, so this
// many stand for many browsers.
inline constexpr std::size_t most_streams = 512;

// Connections open at once, at most, with `descriptors` the process may
// open: well below it, so that a rebuild always has files to open.
std::size_t connection_cap(std::size_t descriptors);

class Server {
public:
    // At most `most_connections` connections are served at once; one more is
    // told to come back.
    Server(LiveSite& site, std::string project, Hosts hosts, std::size_t most_connections);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds `port` on `host`; port 0 lets the system choose. Gives the port
    // bound, nothing when it cannot be had.
    std::optional<int> bind(const std::string& host, int port);

    // Serves until stop(); call from a thread of its own.
    void run();
    // Safe from any thread: every connection is closed and run() returns.
    void stop();
    // Safe from any thread: the open streams are told the latest build.
    void site_changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvik::serve
