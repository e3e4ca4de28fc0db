#include "writer.hpp"

#include "site/copy.hpp"
#include "site/document.hpp"
#include "site/paths.hpp"

#include <utility>

namespace tarvik {

std::optional<std::string_view> directory_ahead(std::string_view below) {
    if (below.empty() || below.ends_with(layout_extension)) {
        return std::nullopt;
    }
    for (std::string_view component : path_components(below)) {
        if (component == page_file) {
            return std::nullopt;
        }
    }
    return below;
}

std::optional<std::string> page_directory_ahead(const std::string& project,
                                                const ProjectConfig& config,
                                                const std::string& output,
                                                const std::string& document) {
    auto place = page_place(config.dist_dir, document, project);
    if (!place) {
        return std::nullopt;
    }
    auto below = path_below(place->output_dir, output);
    if (!below) {
        return std::nullopt;
    }
    auto ahead = directory_ahead(*below);
    return ahead ? std::optional<std::string>(*ahead) : std::nullopt;
}

DiskOutput::DiskOutput(std::string output, std::vector<RenderedPage>* pages,
                       const DirectoriesAhead* ahead)
    : output_(std::move(output)), pages_(pages), ahead_(ahead) {}

SystemResult<FileStatus> DiskOutput::status(const std::string& path) const {
    return tarvik::status(path);
}

SystemResult<FileStatus> DiskOutput::symlink_status(const std::string& path) const {
    return tarvik::symlink_status(path);
}

SystemResult<std::vector<DirEntry>> DiskOutput::read_directory(const std::string& path) const {
    return tarvik::read_directory(path);
}

Result<void> DiskOutput::write_page(std::size_t index, std::string_view below,
                                    BelowWriter& writer) {
    // Freed once written, by its writer. The place stays: `below` is part
    // of it.
    const std::string html = std::move((*pages_)[index].html);
    return writer.write(output_, below, page_file, html, ahead_ != nullptr && ahead_->made(index));
}

bool DiskOutput::taken(const std::string& destination) {
    return tarvik::symlink_status(destination).has_value();
}

SystemResult<void> DiskOutput::make_directory(const std::string& path) {
    return tarvik::make_directory(path);
}

SystemResult<void> DiskOutput::copy_file(const std::string& source, const std::string& destination,
                                         const std::string&) {
    return copy_new_file(source, destination);
}

Result<void> copy_into(const std::string& item, const std::string& destination_dir) {
    DiskOutput files(destination_dir, nullptr, nullptr);
    return copy_into(item, destination_dir, files);
}

} // namespace tarvik
