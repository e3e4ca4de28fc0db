#pragma once

// The site as the server sees it between rebuilds: the last plan that built,
// whether the latest build failed and why, and a build number that the
// open pages follow. The watcher publishes, the server's threads read.

#include "site/plan.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvik::serve {

struct Failure {
    std::string text; // as the terminal shows it
    std::string html; // the same, ready for the error page
};

struct Snapshot {
    std::uint64_t generation = 0;
    // The last site that built; kept while a later build fails, so that its
    // styles and images still load under the error page.
    std::shared_ptr<const SitePlan> plan;
    // Set while the latest build failed.
    std::shared_ptr<const Failure> failure;
};

class LiveSite {
public:
    explicit LiveSite(std::size_t most_streams) : most_streams_(most_streams) {}

    std::shared_ptr<const Snapshot> current();

    void publish(SitePlan plan);
    void publish(Failure failure);

    // Waits until the build number is no longer `seen`, the site stops, or
    // `timeout` passes; gives the build number then, nothing once stopping.
    std::optional<std::uint64_t> wait_newer(std::optional<std::uint64_t> seen,
                                            std::chrono::milliseconds timeout);

    // Wakes every waiting stream for good.
    void stop();

    // An event stream holds a server thread while it is open, so their number
    // is bounded below the threads, leaving some for the pages themselves.
    // The slot is given back when the returned handle goes.
    std::shared_ptr<void> open_stream();

private:
    void replace(std::shared_ptr<const Snapshot> next);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const Snapshot> current_ = std::make_shared<const Snapshot>();
    bool stopping_ = false;
    std::size_t streams_ = 0;
    std::size_t most_streams_;
};

} // namespace tarvik::serve
