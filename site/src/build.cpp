#include "site/build.hpp"

#include "descriptors.hpp"
#include "output.hpp"
#include "site/config.hpp"
#include "site/gather.hpp"
#include "site/jobs.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "writer.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

using namespace descriptors;

// Every page gathered, then written as the plan says, on the output directory
// as it stands.
Result<std::size_t> build_in_place(const std::string& project, const ProjectConfig& config,
                                   const std::string& output, std::size_t jobs) {
    // With threads to spare, the pages' directories are made while the pages
    // render, and the writers then only create the files in them.
    DirectoriesAhead ahead;
    GatherOptions options;
    options.jobs = jobs;
    if (jobs > 1) {
        options.on_found = [&](const std::vector<std::string>& documents, const ListedAsRead&) {
            ahead.start(project, config, documents);
        };
    }
    std::vector<OutputFile> outputs;
    options.outputs = &outputs;
    auto pages = gather(project, config, options);
    ahead.finish();
    if (!pages) {
        ahead.undo();
        return std::unexpected(std::move(pages.error()));
    }
    const std::size_t count = pages->size();
    const SiteWriting plan = site_writing(project, config, *pages, &outputs);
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
    release(*pages, jobs);
    return count;
}

// Whether `path` is `directory` or lies below it, as written or as resolved.
bool within(const std::string& path, const std::string& directory) {
    if (path_below(path, directory)) {
        return true;
    }
    std::error_code failed;
    std::error_code failed_directory;
    const auto resolved = std::filesystem::weakly_canonical(path, failed);
    const auto resolved_directory = std::filesystem::weakly_canonical(directory, failed_directory);
    if (failed || failed_directory) {
        return true; // not known, so taken as the worse case
    }
    return path_below(resolved.native(), resolved_directory.native()).has_value();
}

// The directory a site can be built in before it is renamed to `output`: a
// new, hidden one beside it. Nothing where the build is done in place: an
// output directory that stands (a link included), whose parent does not, that
// is not named by a last component of its own, or that a `copy_files` entry
// would copy from while it is being built.
struct Beside {
    std::string building;
    std::string output; // without a trailing "/"
};
std::optional<Beside> building_directory(const std::string& project, const ProjectConfig& config,
                                         std::string output) {
    while (output.size() > 1 && output.ends_with('/')) {
        output.pop_back();
    }
    auto [parent_part, name] = split_last(output);
    const std::string parent = parent_part.empty() ? "." : std::string(parent_part);
    if (!plain_name(name) || has_nul(output)) {
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0 || errno != ENOENT || ::stat(parent.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    for (const std::string& entry : config.copy_files.value_or(std::vector<std::string>{})) {
        if (within(parent, join_path(project, entry))) {
            return std::nullopt;
        }
    }
    static std::atomic<unsigned> builds{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden = ".";
        hidden += name;
        hidden += ".building-" + std::to_string(::getpid()) + "-" +
                  std::to_string(builds.fetch_add(1, std::memory_order_relaxed));
        std::string directory = join_path(parent, hidden);
        if (::mkdir(directory.c_str(), 0777) == 0) {
            return Beside{std::move(directory), std::move(output)};
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void remove_tree(const std::string& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// The site built in `building`, each page written once rendered and its html
// freed, then renamed to `output`. Nothing when the writing failed or the
// rename could not be done: `building` is gone again, and the build is to be
// done in place, which meets the failure as the steps in order do.
std::optional<Result<std::size_t>> build_beside(const std::string& project,
                                                const ProjectConfig& config,
                                                const std::string& output, const Beside& beside,
                                                std::size_t jobs) {
    const std::string& building = beside.building;
    // Pages are written as they come, in any order, so each must find its
    // place free: a page where another stands, or any other failure, is left
    // to the build in place, whose order then decides.
    std::atomic<bool> failed{false};
    // As in place, the directories are made on a thread of their own while
    // the pages render, ahead of their writers.
    DirectoriesAhead ahead;
    GatherOptions options;
    options.jobs = jobs;
    if (jobs > 1) {
        options.on_found = [&](const std::vector<std::string>& documents,
                               const ListedAsRead& as_read) {
            ahead.start(project, config, documents, building, as_read);
        };
    }
    std::vector<OutputFile> outputs;
    options.outputs = &outputs;
    options.on_rendered = [&]() -> PageRendered {
        auto writer = std::make_shared<BelowWriter>();
        return [&, writer](RenderedAt at, RenderedPage& page) {
            if (!failed.load(std::memory_order_relaxed)) {
                auto below = path_below(page.output_dir, output);
                if (!below ||
                    !writer->write(building, *below, page_file, page.html, ahead.made(at), true)) {
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            if (!html_needed(config, output, page.output_dir)) {
                std::string().swap(page.html);
            }
        };
    };
    auto pages = gather(project, config, options);
    ahead.finish();
    if (!pages) {
        remove_tree(building);
        return std::unexpected(std::move(pages.error()));
    }
    // Without a page the output directory is not made at all.
    if (failed.load(std::memory_order_relaxed) || pages->empty()) {
        remove_tree(building);
        return std::nullopt;
    }
    // The pages are in; what comes after them is written in order, as in
    // place.
    SiteWriting rest = site_writing(project, config, {}, &outputs);
    rest.output = building;
    DiskOutput disk(building, nullptr, nullptr, &outputs);
    if (!carry_out(rest, disk, {}) || ::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD,
                                                  beside.output.c_str(), RENAME_NOREPLACE) != 0) {
        remove_tree(building);
        return std::nullopt;
    }
    const std::size_t count = pages->size();
    release(*pages, jobs);
    return count;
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
    if (auto beside = building_directory(project, *config, output)) {
        if (auto built = build_beside(project, *config, output, *beside, jobs)) {
            return std::move(*built);
        }
    }
    return build_in_place(project, *config, output, jobs);
}

} // namespace tarvik
