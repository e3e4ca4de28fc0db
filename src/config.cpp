/*
 * Reads config.vok from the project directory and parses it into a ProjectConfig; a failed read or
 * parse is returned as an error.
 */
#include "config.hpp"

#include "fs.hpp"
#include "paths.hpp"

namespace tarvik {

Result<ProjectConfig> read_config(const std::string& project) {
    auto text = read_text_file(join_path(project, "config.vok"));
    if (!text) {
        return std::unexpected(text.error());
    }
    auto config = vok::read_vok<ProjectConfig>(*text);
    if (!config) {
        return std::unexpected(from_error(config.error()));
    }
    return std::move(*config);
}

} // namespace tarvik
