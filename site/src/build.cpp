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
            ahead.start(project, *config, documents);
        };
    }
    std::vector<OutputFile> outputs;
    options.outputs = &outputs;
    auto pages = gather(project, *config, options);
    ahead.finish();
    if (!pages) {
        ahead.undo();
        return std::unexpected(std::move(pages.error()));
    }
    const std::size_t count = pages->size();
    const SiteWriting plan = site_writing(project, *config, *pages, &outputs);
    Carrying how;
    how.jobs = jobs;
    if (jobs > 1 && count > 1) {
        // Found out ahead, unless the thread for it could not be started.
        std::optional<std::size_t> found = ahead.side_by_side();
        how.side_by_side = found ? *found : side_by_side(plan);
    }
    DiskOutput disk(output, &*pages, &ahead, &outputs);
    if (auto written = carry_out(plan, disk, how); !written) {
        ahead.undo();
        return std::unexpected(std::move(written.error().error));
    }
    return count;
}

} // namespace tarvik
