#pragma once

// The site as the server sees it between rebuilds: the last plan that built,
// whether the latest build failed and why, and a build number that the
// open pages follow. The builder publishes, the server reads.

#include "site/plan.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    // The pages this build changed from the one before, as their places
    // below the output directory, percent-encoded and parted by spaces; not
    // set when any page may have changed (a copied file, a failure or the
    // recovery from one, a first build).
    std::shared_ptr<const std::string> changed;
};

// The places of the pages that differ between two sites (added, removed or
// with other bytes), as Snapshot::changed holds them; nothing when the
// copied files differ, for every page may show those.
std::optional<std::string> changed_pages(const SitePlan& before, const SitePlan& after);

class LiveSite {
public:
    explicit LiveSite(std::size_t most_streams) : most_streams_(most_streams) {}

    std::shared_ptr<const Snapshot> current();

    // `files_changed` says a copied file may have changed in place, which
    // the plans do not show.
    void publish(SitePlan plan, bool files_changed = true);
    void publish(std::shared_ptr<const SitePlan> plan, bool files_changed);
    // A plan whose changes from the one published before are known: the
    // places of the pages whose bytes differ, nothing when any may.
    void publish(std::shared_ptr<const SitePlan> plan, const std::vector<std::string>* changed);
    void publish(Failure failure);

    // Event streams are bounded in number, so that pages that never close
    // theirs cannot take every connection. The slot is given back when the
    // returned handle goes.
    std::shared_ptr<void> open_stream();

private:
    void publish_changed(std::shared_ptr<const SitePlan> plan, std::optional<std::string> changed);
    void replace(std::shared_ptr<const Snapshot> next);

    std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_ = std::make_shared<const Snapshot>();
    std::size_t streams_ = 0;
    std::size_t most_streams_;
};

} // namespace tarvik::serve
