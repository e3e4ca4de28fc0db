#include "site/plan.hpp"

#include "site/copy.hpp"
#include "site/fs.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"

#include <set>
#include <string_view>
#include <utility>

namespace tarvik {
namespace {

// The texts are the build's and the copier's own, so that the preview fails
// exactly where a build would.
TarvikError copier_error(std::string_view message) {
    return converted(Source::Copy, message);
}

// The places taken below the output directory, to find where the copier,
// which never overwrites, would stop.
class Places {
public:
    explicit Places(SitePlan& plan) : plan_(plan) {}

    void add_page(std::string relative, std::string html) {
        add_parents(relative);
        plan_.pages.insert_or_assign(std::move(relative), std::move(html));
    }

    Result<void> add_file(std::string relative, CopiedFile file) {
        if (plan_.pages.contains(relative) || plan_.files.contains(relative) ||
            directories_.contains(relative)) {
            return std::unexpected(
                copier_error(messages::destination_exists(join_path(plan_.output_dir, relative))));
        }
        // A file where a directory of the copy should be: the copier skips
        // the directory as existing and then cannot create the file in it.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            std::string_view parent(relative.data(), slash);
            if (plan_.pages.contains(parent) || plan_.files.contains(parent)) {
                return std::unexpected(copier_error(messages::other_io_kind));
            }
        }
        add_parents(relative);
        plan_.files.emplace(std::move(relative), std::move(file));
        return {};
    }

private:
    void add_parents(std::string_view relative) {
        for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
             slash = relative.find('/', slash + 1)) {
            directories_.emplace(relative.substr(0, slash));
        }
    }

    SitePlan& plan_;
    std::set<std::string, std::less<>> directories_;
};

// The files the copier would copy for one `copy_files` item, placed as it
// places them, failing where it would.
Result<void> plan_item(const std::string& item, Places& places) {
    // The copier names each copy relative to the directory it copies into.
    auto copies = plan_copy(item, "");
    if (!copies) {
        return std::unexpected(std::move(copies.error()));
    }
    std::string copied_directory = is_directory(item) ? item : std::string();
    for (PlannedCopy& copy : *copies) {
        if (auto refusal = source_refusal(copy.source)) {
            return std::unexpected(copier_error(*refusal));
        }
        if (auto added = places.add_file(std::move(copy.destination),
                                         CopiedFile{std::move(copy.source), copied_directory});
            !added) {
            return added;
        }
    }
    return {};
}

// Where below the output directory a page's index.html goes.
std::string page_file_below(std::string_view output_dir, std::string_view page_dir) {
    return join_path(path_below(page_dir, output_dir).value_or(page_dir), page_file);
}

} // namespace

Result<SitePlan> plan_site(const std::string& project, const ProjectConfig& config,
                           std::vector<RenderedPage> pages, std::vector<OutputFile> outputs) {
    SitePlan plan;
    plan.output_dir = join_path(project, config.dist_dir);
    plan.page_count = pages.size();
    Places places(plan);
    for (RenderedPage& page : pages) {
        places.add_page(page_file_below(plan.output_dir, page.output_dir), std::move(page.html));
    }
    for (OutputFile& file : outputs) {
        places.add_page(join_path(file.directory, file.name), std::move(file.content));
    }
    if (!config.copy_files) {
        return plan;
    }
    for (const std::string& entry : *config.copy_files) {
        auto item = copied_item(project, entry);
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        if (auto planned = plan_item(*item, places); !planned) {
            return std::unexpected(std::move(planned.error()));
        }
    }
    return plan;
}

Result<SitePlan> plan_site(const std::string& project) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    std::vector<OutputFile> outputs;
    auto pages = gather(project, *config, job_count(), {}, &outputs);
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    return plan_site(project, *config, std::move(*pages), std::move(outputs));
}

} // namespace tarvik
