#include "site/build.hpp"

#include "site/config.hpp"
#include "site/copy.hpp"
#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tarvik {
namespace {

TarvikError outside_output(std::string_view directory) {
    return bare(messages::outside_output(directory));
}

// Whether `found` holds for the offset of any component of `path` that is
// exactly the page file's name.
template <class Found> bool any_page_file_component(std::string_view path, Found found) {
    for (std::size_t at = path.find(page_file); at != std::string_view::npos;
         at = path.find(page_file, at + 1)) {
        std::size_t end = at + page_file.size();
        if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/') &&
            found(at)) {
            return true;
        }
    }
    return false;
}

// Pages whose writing depends on the order of writing: one written to
// D/index.html and one whose directory is D/index.html or lies below it.
// Whichever comes second fails, with a text that depends on which came
// first, so such a site is written in order. Every output directory is the
// same prefix followed by components without "." or "..", so comparing the
// text of the paths is enough.
bool order_matters(const std::vector<RenderedPage>& pages) {
    std::vector<std::string_view> suspects;
    for (const RenderedPage& page : pages) {
        if (any_page_file_component(page.output_dir, [](std::size_t) { return true; })) {
            suspects.push_back(page.output_dir);
        }
    }
    if (suspects.empty()) {
        return false;
    }
    std::unordered_set<std::string_view> directories;
    directories.reserve(pages.size());
    for (const RenderedPage& page : pages) {
        directories.insert(page.output_dir);
    }
    return std::ranges::any_of(suspects, [&](std::string_view suspect) {
        return any_page_file_component(suspect, [&](std::size_t at) {
            return at > 0 && directories.contains(suspect.substr(0, at - 1));
        });
    });
}

// The directory of a document's page below the output directory, to be made
// ahead of its writing; nothing for a page that its writer is left to place:
// one at the output directory itself; one whose place has a component named
// as the page file, since there the order of writing decides what fails
// (order_matters); and one named as a layout file, which would stand where a
// layout not read yet may be looked for, should the output directory hold
// the layouts.
std::optional<std::string> directory_ahead(const std::string& project, const ProjectConfig& config,
                                           const std::string& output, const std::string& document) {
    auto place = page_place(config.dist_dir, document, project);
    if (!place) {
        return std::nullopt;
    }
    auto below = path_below(place->output_dir, output);
    if (!below || below->empty() || below->ends_with(layout_extension) ||
        any_page_file_component(*below, [](std::size_t) { return true; })) {
        return std::nullopt;
    }
    return std::string(*below);
}

// Writes one page as index.html in its directory below `output` (the project
// joined with dist_dir), making the directories on the way. `fresh`: its
// directory was made ahead by this build and is still empty.
Result<void> write_page(const std::string& output, const RenderedPage& page, BelowWriter& writer,
                        bool fresh) {
    // A page's directory is the output directory joined with the names of
    // its place, so its text begins with the output directory's.
    auto below = path_below(page.output_dir, output);
    if (!below) {
        return std::unexpected(outside_output(page.output_dir));
    }
    return writer.write(output, *below, page_file, page.html, fresh);
}

// The pages written, each freed once written by its writer, then the files
// the extensions add, then the static files copied in order. `ahead` made the directories of some
// of the pages (by their index) while they were gathered.
Result<void> write_site(const std::string& project, const ProjectConfig& config,
                        std::vector<RenderedPage>& pages, const std::vector<OutputFile>& outputs,
                        std::size_t jobs, const DirectoriesAhead& ahead) {
    const std::string output = join_path(project, config.dist_dir);
    // Creating files and directories is the kernel's work, and it spreads over
    // cores as well as rendering does.
    std::size_t writers = order_matters(pages) ? 1 : jobs;
    // Each page is freed once written, by its writer.
    auto write_one = [&](std::size_t index, BelowWriter& writer) {
        RenderedPage page = std::move(pages[index]);
        return write_page(output, page, writer, ahead.made(index));
    };
    auto written = run_in_order<BelowWriter>(pages.size(), writers, write_one);
    if (!written) {
        return written;
    }
    for (const OutputFile& file : outputs) {
        if (auto done = write_file_below(output, file.directory, file.name, file.content); !done) {
            return done;
        }
    }
    if (!config.copy_files) {
        return {};
    }
    for (const std::string& entry : *config.copy_files) {
        auto item = copied_item(project, entry);
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        if (auto copied = copy_into(*item, output); !copied) {
            return copied;
        }
    }
    return {};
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
    DocumentsFound found;
    if (jobs > 1) {
        found = [&](const std::vector<std::string>& documents) {
            ahead.start(output, documents, [&](const std::string& document) {
                return directory_ahead(project, *config, output, document);
            });
        };
    }
    std::vector<OutputFile> outputs;
    auto pages = gather(project, *config, jobs, found, &outputs);
    ahead.finish();
    if (!pages) {
        ahead.undo();
        return std::unexpected(std::move(pages.error()));
    }
    std::size_t count = pages->size();
    if (auto written = write_site(project, *config, *pages, outputs, jobs, ahead); !written) {
        ahead.undo();
        return std::unexpected(std::move(written.error()));
    }
    return count;
}

} // namespace tarvik
