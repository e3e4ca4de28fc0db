/*
 * Gathers the project's data files into one map keyed by file stem. The walk only notes paths;
 * they are then sorted, and reading and parsing follow that order, so the result does not depend
 * on how the walk met them. The first failure ends the collection without a partial map.
 */
#include "modules/data.hpp"

#include "document.hpp"
#include "fs.hpp"
#include "paths.hpp"
#include "unicode/utf8.hpp"
#include "vok/deserialize.hpp"
#include "walk.hpp"

#include <algorithm>
#include <vector>

namespace tarvik {
namespace {

constexpr std::string_view data_directory = "data";
constexpr std::string_view data_extension = "vok";
constexpr std::string_view empty_data = "The \"data\" directory cannot be empty.";
constexpr std::string_view stem_not_text = "Could not parse OS string.";

// Byte order in which a separator sorts before every other byte: comparing
// whole paths this way equals comparing them component by component, which
// is the order of a walk that visits every directory's entries by name.
bool walked_before(std::string_view a, std::string_view b) {
    // The sum is an int, so byte 255 becomes 256 and no other byte shares 0 with the separator.
    // Thus "a/x" precedes "a-b/x" (0 against 46), though plain byte order would put '-' before
    // '/'.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::ranges::lexicographical_compare(a, b, {}, key, key);
}

} // namespace

Result<std::optional<DataMap>> collect_data(const std::string& project) {
    std::string root = join_path(project, data_directory);
    if (!exists(root)) {
        return std::optional<DataMap>();
    }
    std::vector<std::string> files;
    auto walked = walk(root, [&](const WalkEntry& entry) -> Result<void> {
        std::optional<std::string_view> name = file_name(entry.path);
        // A file named just ".vok" has no extension by this rule and is passed over.
        if (entry.is_regular_file && name && extension(*name) == data_extension) {
            files.push_back(entry.path);
        }
        return {};
    });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    // Files of other kinds do not count, so a directory holding only those ends here too.
    if (files.empty()) {
        return std::unexpected(bare(std::string(empty_data)));
    }
    std::ranges::sort(files, walked_before);

    DataMap map;
    for (const std::string& path : files) {
        auto text = read_text_file(path);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        auto file = vok::read_vok<DataFile>(*text);
        if (!file) {
            return std::unexpected(from_error(file.error()));
        }
        std::string_view file_stem = stem(*file_name(path));
        if (!unicode::is_valid(file_stem)) {
            return std::unexpected(bare(std::string(stem_not_text)));
        }
        // Subdirectories are not part of the key: "data/a/menu.vok" is stored first, then
        // "data/menu.vok" replaces it under "menu".
        map.insert_or_assign(std::string(file_stem), std::move(*file));
    }
    return std::optional<DataMap>(std::move(map));
}

} // namespace tarvik
