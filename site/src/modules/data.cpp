/*
 * Loads a project's data directory into a map from file stem to parsed contents. collect_data gets
 * the sorted list from data_files, then reads and names one file at a time, and the first failure
 * ends the whole collection. A project without the directory is no error and gives an empty
 * optional, while a directory holding no data file is one, so a map that is returned has at least
 * one entry.
 */
#include "site/data.hpp"

#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"
#include "unicode/utf8.hpp"
#include "vok/deserialize.hpp"

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

constexpr std::string_view data_extension = "vok";

} // namespace

Result<std::optional<std::vector<std::string>>> data_files(const std::string& project) {
    std::string root = join_path(project, data_directory);
    if (!exists(root)) {
        return std::optional<std::vector<std::string>>();
    }
    std::vector<std::string> files;
    auto walked = walk(root, [&](const WalkEntry& entry) -> Result<void> {
        std::optional<std::string_view> name = file_name(entry.path);
        if (entry.is_regular_file && name && extension(*name) == data_extension) {
            files.push_back(entry.path);
        }
        return {};
    });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    if (files.empty()) {
        return std::unexpected(bare(std::string(messages::empty_data)));
    }
    // The order matters twice in collect_data: it settles which of several faulty files is
    // reported, and which of two files with the same stem is kept.
    std::ranges::sort(files, walks_before);
    return std::optional<std::vector<std::string>>(std::move(files));
}

Result<DataFile> read_data_file(const std::string& path) {
    auto text = read_text_file(path);
    if (!text) {
        return std::unexpected(in_file(std::move(text.error()), path));
    }
    auto file = vok::read_vok<DataFile>(*text);
    if (!file) {
        return std::unexpected(from_error(file.error(), path));
    }
    return std::move(*file);
}

// The path must have a file name, since the optional is dereferenced unchecked; data_files lists
// no path without one. The stem becomes a map key, so one that is not valid UTF-8 is refused.
Result<std::string> data_stem(const std::string& path) {
    std::string_view file_stem = stem(*file_name(path));
    if (!unicode::is_valid(file_stem)) {
        return std::unexpected(in_file(bare(std::string(messages::stem_not_text)), path));
    }
    return std::string(file_stem);
}

Result<std::optional<DataMap>> collect_data(const std::string& project) {
    auto files = data_files(project);
    if (!files) {
        return std::unexpected(std::move(files.error()));
    }
    if (!*files) {
        return std::optional<DataMap>();
    }
    DataMap map;
    for (const std::string& path : **files) {
        auto file = read_data_file(path);
        if (!file) {
            return std::unexpected(
                in_file(std::move(file.error()), project_relative(path, project)));
        }
        auto file_stem = data_stem(path);
        if (!file_stem) {
            return std::unexpected(
                in_file(std::move(file_stem.error()), project_relative(path, project)));
        }
        // A later file replaces an earlier one of the same stem, whatever subdirectories they are
        // in.
        map.insert_or_assign(std::move(*file_stem), std::move(*file));
    }
    return std::optional<DataMap>(std::move(map));
}

} // namespace tarvik
