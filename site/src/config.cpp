/*
 * Loads a project's settings in two steps, reading the text and then parsing it, and stops at the
 * first failure.
 */
#include "site/config.hpp"

#include "site/fs.hpp"
#include "site/paths.hpp"

namespace tarvik {

Result<ProjectConfig> read_config(const std::string& project) {
    auto text = read_text_file(join_path(project, config_file));
    if (!text) {
        // Both error paths pass on config_file alone, without the project directory it was joined
        // to for reading.
        return std::unexpected(in_file(std::move(text.error()), std::string(config_file)));
    }
    auto config = vok::read_vok<ProjectConfig>(*text);
    if (!config) {
        return std::unexpected(from_error(config.error(), std::string(config_file)));
    }
    return std::move(*config);
}

} // namespace tarvik
