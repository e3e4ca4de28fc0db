#pragma once

// The site as the server sees it between rebuilds: the last plan that built,
// whether the latest build failed and why, and a build number that the
// open pages follow. The builder publishes, the server reads.

#include "site/plan.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

    // Event streams are bounded in number, so that pages that never close
    // theirs cannot take every connection. The slot is given back when the
    // returned handle goes.
    std::shared_ptr<void> open_stream();

private:
    void replace(std::shared_ptr<const Snapshot> next);

    std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_ = std::make_shared<const Snapshot>();
    std::size_t streams_ = 0;
    std::size_t most_streams_;
};

} // namespace tarvik::serve
