#pragma once

// The HTTP side of the preview: the site of a LiveSite at the urls it will
// have, the event stream that reloads open pages, nothing outside the site.

#include "live_site.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarvik::serve {

// Event streams open at once, at most: each holds a server thread, and the
// server has more threads than this, so pages are answered even then.
inline constexpr std::size_t most_streams = 256;

class Server {
public:
    Server(LiveSite& site, std::string project);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds `port` on `host`; port 0 lets the system choose. Gives the port
    // bound, nothing when it cannot be had.
    std::optional<int> bind(const std::string& host, int port);

    // Serves until stop(); call from a thread of its own.
    void run();
    // Safe from any thread; run() returns soon after.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvik::serve
