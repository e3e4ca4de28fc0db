/*
 * Works out what a built site would hold without writing it, by carrying out the writing against a
 * simulated output directory and collecting what landed there. The overload given only a project
 * reads its configuration and gathers its pages first, and all of them end in the one that takes
 * pages and outputs. The first failure on the way ends the planning and is returned.
 */
#include "site/plan.hpp"

#include "output.hpp"
#include "site/paths.hpp"

#include <utility>

namespace tarvik {

Result<SitePlan> plan_site(const std::string& project, const ProjectConfig& config,
                           std::vector<RenderedPage> pages, const std::atomic<bool>* cancel) {
    return plan_site(project, config, std::move(pages), {}, cancel);
}

Result<SitePlan> plan_site(const std::string& project, const ProjectConfig& config,
                           std::vector<RenderedPage> pages, std::vector<OutputFile> outputs,
                           const std::atomic<bool>* cancel) {
    // The writing holds views into the strings of `pages` and `outputs`, so both must outlive it;
    // only `html` and `content` are moved out of them below.
    const SiteWriting writing = site_writing(project, config, pages, &outputs);
    // As into the output directory of a first build: what a build left there
    // is not served.
    SimulatedOutput simulated(writing.output, SimulatedOutput::Start::ContentsUnwritten);
    Carrying how;
    how.cancel = cancel;
    if (auto done = carry_out(writing, simulated, how); !done) {
        return std::unexpected(std::move(done.error().error));
    }
    SitePlan plan;
    plan.output_dir = writing.output;
    plan.page_count = pages.size();
    // Where two pages share a place the later one replaces the earlier, as a second write to one
    // file would.
    for (const auto& [place, index] : simulated.pages()) {
        plan.pages.insert_or_assign(place, std::move(pages[index].html));
    }
    for (const auto& [place, index] : simulated.files()) {
        plan.pages.insert_or_assign(place, std::move(outputs[index].content));
    }
    for (const SimulatedOutput::Copy& copy : simulated.copies()) {
        plan.files.emplace(copy.below, CopiedFile{copy.source, copy.copied_directory});
    }
    return plan;
}

Result<SitePlan> plan_site(const std::string& project, const std::atomic<bool>* cancel) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    std::vector<OutputFile> outputs;
    GatherOptions options;
    options.cancel = cancel;
    options.outputs = &outputs;
    auto pages = gather(project, *config, options);
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    return plan_site(project, *config, std::move(*pages), std::move(outputs), cancel);
}

} // namespace tarvik
