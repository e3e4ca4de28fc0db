#pragma once

// The page writer on the disk: the writing of a site (output.hpp) carried
// out for real, below the output directory and never through a link, and
// the pages' directories made ahead of their writing while they render.

#include "output.hpp"
#include "site/config.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The directory below the output directory that may be made ahead for a
// page whose directory is `below` there, or nothing for a page left to its
// writer: the output directory itself; a place with a component named as
// the page file, since there the order of writing decides what fails (one
// page's index.html where another's directory goes); and one named as a
// layout file, which would stand where a layout not read yet may be looked
// for, should the output directory hold the layouts.
std::optional<std::string_view> directory_ahead(std::string_view below);

// The directory to make ahead for the page of `document`, by that rule.
std::optional<std::string> page_directory_ahead(const std::string& project,
                                                const ProjectConfig& config,
                                                const std::string& output,
                                                const std::string& document);

class DiskOutput final : public OutputFiles {
public:
    // `pages`: what the plan's pages hold, each freed once written; none for
    // a writer of copies alone. `ahead`: the directories made ahead, by page.
    DiskOutput(std::string output, std::vector<RenderedPage>* pages, const DirectoriesAhead* ahead);

    SystemResult<FileStatus> status(const std::string& path) const override;
    SystemResult<FileStatus> symlink_status(const std::string& path) const override;
    SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) const override;
    Result<void> write_page(std::size_t index, std::string_view below,
                            BelowWriter& writer) override;
    bool taken(const std::string& destination) override;
    SystemResult<void> make_directory(const std::string& path) override;
    SystemResult<void> copy_file(const std::string& source, const std::string& destination,
                                 const std::string& copied_directory) override;

private:
    std::string output_;
    std::vector<RenderedPage>* pages_;
    const DirectoriesAhead* ahead_;
};

} // namespace tarvik
