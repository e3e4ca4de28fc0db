/*
 * Reads the documents lying directly inside the directories that the configuration lists.
 * collect_iter_content takes the entries one at a time and hands each existing directory to
 * list_pages, which sorts the listing, filters it by extension and reads what remains. The first
 * error at either level ends the whole collection, so a partly filled map is never returned.
 */
#include "modules/iter.hpp"

#include "document.hpp"
#include "fs.hpp"
#include "paths.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>

namespace tarvik {
namespace {

constexpr std::string_view document_extension = "etolmi";

TarvikError no_extension(std::string_view path) {
    return bare(
        with_shown_path("Could not get extension (the name has none) for path \"", path, "\"!"));
}

TarvikError extension_not_text(std::string_view path) {
    return bare(with_shown_path("Could not get extension for path \"", path, "\"!"));
}

Result<std::vector<ListedPage>> list_pages(const std::string& directory, const std::string& project,
                                           const ProjectConfig& config) {
    auto entries = list_directory(directory);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    // Listings come in whatever order the file system keeps; sorting by name
    // makes an index of posts come out the same on every machine.
    std::ranges::sort(*entries, {}, &DirEntry::name);
    std::vector<ListedPage> pages;
    for (const DirEntry& entry : *entries) {
        // The extension is judged before the file type, so even a subdirectory whose name yields
        // none fails the whole listing instead of being skipped.
        std::optional<std::string_view> ext = extension(entry.name);
        if (!ext) {
            return std::unexpected(no_extension(entry.path));
        }
        if (!unicode::is_valid(*ext)) {
            return std::unexpected(extension_not_text(entry.path));
        }
        // The file type is asked only for names that already match; a directory called
        // "old.etolmi" is passed over here.
        if (*ext != document_extension || !is_regular_file(entry.path)) {
            continue;
        }
        auto document = read_document(config.dist_dir, entry.path, project);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        pages.push_back({entry.path, std::move(*document)});
    }
    return pages;
}

} // namespace

Result<IterContentMap> collect_iter_content(const std::string& project,
                                            const ProjectConfig& config) {
    IterContentMap map;
    if (!config.iter_content) {
        return map;
    }
    for (const std::string& entry : *config.iter_content) {
        // A repeated entry would list the same directory again with the same result.
        if (map.contains(entry)) {
            continue;
        }
        // An entry starting with "/" replaces the project path. The map key stays the text as
        // written, so "posts" and "posts/" are listed separately.
        std::string directory = join_path(project, entry);
        if (!is_directory(directory)) {
            continue;
        }
        auto pages = list_pages(directory, project, config);
        if (!pages) {
            return std::unexpected(std::move(pages.error()));
        }
        map.emplace(entry, std::move(*pages));
    }
    return map;
}

} // namespace tarvik
