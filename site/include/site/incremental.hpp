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
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

struct Update {
    bool full = false;        // built whole, as plan_site
    std::size_t rendered = 0; // pages rendered again, when not full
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

    // The site of the last build or update that succeeded.
    const SitePlan& plan() const;

private:
    struct State;
    std::string project_;
    std::unique_ptr<State> state_;
    SitePlan plan_;
};

} // namespace tarvik
