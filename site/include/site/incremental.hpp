#pragma once

// The preview's site, kept from save to save: after a save it reads again
// only the files that changed and renders again only the pages that read
// them, and ends with the site a full plan_site would give, byte for byte.
//
// What a page read is known from its layout before it renders: the layouts
// it calls, and the values its paths name (the engine's Reach), cut to the
// `data` file or `iter_content` folder they fall in. Whatever the records
// cannot tell (config.vok, a page come or gone, a Markdown page, a failure,
// files the extensions add) takes a full build.

#include "site/error.hpp"
#include "site/plan.hpp"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvik {

struct Update {
    bool full = false;        // built whole, as plan_site
    std::size_t rendered = 0; // pages rendered again, when not full
    // When not full, the places of the pages whose bytes changed.
    std::vector<std::string> changed;
};

class IncrementalSite {
public:
    explicit IncrementalSite(std::string project);
    ~IncrementalSite();
    IncrementalSite(const IncrementalSite&) = delete;
    IncrementalSite& operator=(const IncrementalSite&) = delete;

    // Builds the site whole.
    Result<Update> build(const std::atomic<bool>* cancel = nullptr);
    // After the files at `paths` (joined onto the project as given, as a
    // watcher names them) changed, came or went; `unclear` when the changes
    // may include others. A failure leaves the next update a full build.
    Result<Update> update(const std::vector<std::string>& paths, bool unclear,
                          const std::atomic<bool>* cancel = nullptr);

    // The site of the last build or update that succeeded. An update makes
    // a new one and leaves those given out before as they were; it reuses
    // the one before the last when nobody holds that any longer, so that a
    // save costs the pages it changed, not a copy of the site.
    const SitePlan& plan() const { return *plan_; }
    // The same, for another thread to hold as long as it likes.
    std::shared_ptr<const SitePlan> shared_plan();

private:
    struct State;
    // How many of the handles shared_plan gave out for each plan are held.
    struct Lent {
        std::mutex mutex;
        std::map<const SitePlan*, std::size_t> held;
    };
    std::string project_;
    std::unique_ptr<State> state_;
    std::shared_ptr<SitePlan> plan_ = std::make_shared<SitePlan>();
    std::shared_ptr<SitePlan> spare_;      // the plan before plan_, when one update old
    std::vector<std::size_t> spare_lacks_; // the documents plan_ changed from it
    // After a full build, a copy of plan_ made on a thread of its own, so
    // that the first save after it does not wait for one.
    std::future<std::shared_ptr<SitePlan>> copy_;
    std::shared_ptr<Lent> lent_ = std::make_shared<Lent>();
};

} // namespace tarvik
