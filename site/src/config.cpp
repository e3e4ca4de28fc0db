#include "site/config.hpp"

#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"

#include <algorithm>

namespace tarvik {
namespace {

// Where `name` stands in the `extensions` list of the configuration's text:
// at its quoted string after the key, else at the key.
std::optional<unicode::Position> name_position(std::string_view text, std::string_view name) {
    auto ast = vok::parse_text(text);
    if (!ast) {
        return std::nullopt;
    }
    for (const vok::VokNode& node : *ast) {
        const auto* list = std::get_if<vok::StringArrayNode>(&node.value);
        if (list == nullptr || list->key != "extensions") {
            continue;
        }
        std::string quoted = "\"";
        quoted += name;
        quoted += '"';
        std::size_t at = text.find(quoted, node.value_offset);
        return unicode::position_at(text, at == std::string_view::npos ? node.offset : at);
    }
    return std::nullopt;
}

} // namespace

std::optional<Extension> extension_named(std::string_view name) {
    auto found = std::ranges::find(extension_names, name);
    if (found == extension_names.end()) {
        return std::nullopt;
    }
    return static_cast<Extension>(found - extension_names.begin());
}

bool extension_on(const ProjectConfig& config, Extension extension) {
    if (!config.extensions) {
        return false;
    }
    std::string_view name = extension_names[static_cast<std::size_t>(extension)];
    return std::ranges::find(*config.extensions, name) != config.extensions->end();
}

Result<ProjectConfig> read_config(const std::string& project) {
    auto text = read_text_file(join_path(project, config_file));
    if (!text) {
        return std::unexpected(in_file(std::move(text.error()), std::string(config_file)));
    }
    auto config = vok::read_vok<ProjectConfig>(*text);
    if (!config) {
        return std::unexpected(from_error(config.error(), std::string(config_file)));
    }
    for (const std::string& name : config->extensions.value_or(std::vector<std::string>{})) {
        if (!extension_named(name)) {
            TarvikError error = bare(messages::unknown_extension(name, extension_names));
            error.location = Location{std::string(config_file), name_position(*text, name)};
            return std::unexpected(std::move(error));
        }
    }
    return std::move(*config);
}

} // namespace tarvik
