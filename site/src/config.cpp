/*
 * Reads a project's configuration into a ProjectConfig and checks what the parse alone does not:
 * that each listed extension is known and that feeds comes with a usable base_url. The text is
 * read once and kept, because a failed check searches it again for the position to report. The
 * first problem met ends the reading, so a caller gets either a checked configuration or one
 * error. Extension names and enumerators are converted through their shared index in
 * extension_names.
 */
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
        // Searching from the list's value skips the same quoted word earlier in the text. A name
        // written differently there, such as with an escape, is not found and the key's own
        // position is used.
        std::size_t at = text.find(quoted, node.value_offset);
        return unicode::position_at(text, at == std::string_view::npos ? node.offset : at);
    }
    return std::nullopt;
}

// The one key that only an extension reads.
struct SiteAddress {
    std::optional<std::string> base_url;
};

bool is_site_address(std::string_view url) {
    std::size_t host = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
    return host > 0 && url.size() > host && url[host] != '/' && url.ends_with('/') &&
           std::ranges::none_of(url, [](char c) {
               // Without the cast, bytes of non-ASCII letters could be negative where char is
               // signed and be refused as control characters.
               return static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#' || c == '\\';
           });
}

} // namespace
} // namespace tarvik

template <> struct vok::Describe<tarvik::SiteAddress> {
    static constexpr auto fields = std::tuple{
        vok::field("base_url", &tarvik::SiteAddress::base_url),
    };
};

namespace tarvik {

// The index found becomes the enumerator, so extension_names must keep the order of Extension.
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
    // base_url is required and checked only with feeds on; other projects are not refused over it
    // here.
    if (extension_on(*config, Extension::feeds)) {
        auto address = vok::read_vok<SiteAddress>(*text);
        if (!address) {
            return std::unexpected(from_error(address.error(), std::string(config_file)));
        }
        TarvikError error;
        if (!address->base_url) {
            error = bare(std::string(messages::base_url_missing));
            // With no base_url to point at, the error stands at the entry that demands it.
            error.location = Location{std::string(config_file), name_position(*text, "feeds")};
            return std::unexpected(std::move(error));
        }
        if (!is_site_address(*address->base_url)) {
            error = bare(messages::base_url_malformed(*address->base_url));
            std::size_t at = text->find("\"base_url\"");
            error.location =
                Location{std::string(config_file),
                         at == std::string::npos ? std::nullopt
                                                 : std::optional(unicode::position_at(*text, at))};
            return std::unexpected(std::move(error));
        }
        config->base_url = std::move(address->base_url);
    }
    return std::move(*config);
}

} // namespace tarvik
