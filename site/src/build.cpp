#include "site/build.hpp"

#include "output.hpp"
#include "site/config.hpp"
#include "site/gather.hpp"
#include "site/jobs.hpp"
#include "site/paths.hpp"
#include "writer.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvik {
namespace {

// How many of the first pages can be written side by side with the result of
// one thread: those before the first that fails as the disk stands, or that
// takes the place of an earlier one. Writers side by side would write pages
// after a failing one, or leave the wrong one of two in a place.
std::size_t side_by_side(const SiteWriting& plan) {
    SiteWriting pages_alone{plan.project, plan.output, plan.pages, {}};
    SimulatedOutput simulated(plan.output, SimulatedOutput::Start::AsItStands);
    auto tried = carry_out(pages_alone, simulated, {});
    std::size_t together = tried ? plan.pages.size() : *tried.error().page;
    return std::min(together, simulated.first_rewrite().value_or(together));
}

} // namespace

Result<std::size_t> build(const std::string& project) {
    return build(project, job_count());
}

Result<std::size_t> build(const std::string& project, std::size_t jobs) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    const std::string output = join_path(project, config->dist_dir);
    // With threads to spare, the pages' directories are made while the pages
    // render, and the writers then only create the files in them.
    DirectoriesAhead ahead;
    GatherOptions options;
    options.jobs = jobs;
    if (jobs > 1) {
        options.on_found = [&](const std::vector<std::string>& documents) {
            ahead.start(output, documents, [&](const std::string& document) {
                return page_directory_ahead(project, *config, output, document);
            });
        };
    }
    auto pages = gather(project, *config, options);
    ahead.finish();
    if (!pages) {
        ahead.undo();
        return std::unexpected(std::move(pages.error()));
    }
    const std::size_t count = pages->size();
    const SiteWriting plan = site_writing(project, *config, *pages);
    Carrying how;
    how.jobs = jobs;
    if (jobs > 1 && count > 1) {
        how.side_by_side = side_by_side(plan);
    }
    DiskOutput disk(output, &*pages, &ahead);
    if (auto written = carry_out(plan, disk, how); !written) {
        ahead.undo();
        return std::unexpected(std::move(written.error().error));
    }
    return count;
}

} // namespace tarvik
