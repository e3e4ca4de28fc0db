/*
 * Runs a build from configuration to finished output, stopping at the first failure. build reads
 * the configuration and gathers the pages before write_site starts, so an error in either returns
 * before write_site has written anything. write_site finishes all pages before it copies the first
 * static entry.
 */
#include "build.hpp"

#include "copy.hpp"
#include "fs.hpp"
#include "paths.hpp"

namespace tarvik {
namespace {

constexpr std::string_view page_file = "index.html";

TarvikError not_processable(std::string_view path) {
    return bare(with_shown_path("The following path could not be processed: \"", path, "\"!"));
}

} // namespace

Result<void> write_site(const std::string& project, const ProjectConfig& config,
                        const std::vector<RenderedPage>& pages) {
    for (const RenderedPage& page : pages) {
        if (auto made = create_directories(page.output_dir); !made) {
            return made;
        }
        if (auto written = write_file(join_path(page.output_dir, page_file), page.html); !written) {
            return written;
        }
    }
    if (!config.copy_files) {
        return {};
    }
    const std::string output = join_path(project, config.dist_dir);
    for (const std::string& entry : *config.copy_files) {
        std::string item = join_path(project, entry);
        // Checked ahead of the copier so that a missing entry gets this message, with the joined
        // path: project "blog" and entry "static" name "blog/static". An absolute entry is used as
        // it stands.
        if (!exists(item)) {
            return std::unexpected(not_processable(item));
        }
        if (auto copied = copy_into(item, output); !copied) {
            return copied;
        }
    }
    return {};
}

Result<void> build(const std::string& project) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    auto pages = gather(project, *config);
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    return write_site(project, *config, *pages);
}

} // namespace tarvik
