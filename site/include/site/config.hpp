#pragma once

// The project's configuration, read from `config.vok` at the top of the
// project directory. Every operation that needs it reads the file again.

#include "site/error.hpp"
#include "vok/deserialize.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tarvik {

struct ProjectConfig {
    std::string dist_dir; // output directory, joined onto the project path
    std::optional<std::vector<std::string>> copy_files; // copied into the output after the pages
    std::optional<std::vector<std::string>>
        iter_content;                          // directories whose pages layouts can list
    std::optional<vok::StringMap> user_config; // handed to layouts untouched
    // Names of the extensions switched on (extensions.hpp); read_config
    // refuses a name it does not know. Layouts do not see it.
    std::optional<std::vector<std::string>> extensions;
    // With `feeds`: the address the site is served from, "https://example.org/".
    // Read only then, so that the plain system skips the key as it skips any.
    std::optional<std::string> base_url;
};

// `project` joined with "config.vok", read as text and filled in; failures
// are "I/O error: ..." for the file and "VOK error: ..." for its content, and
// an unknown name in `extensions` fails at that name.
Result<ProjectConfig> read_config(const std::string& project);

} // namespace tarvik

template <> struct vok::Describe<tarvik::ProjectConfig> {
    static constexpr auto fields = std::tuple{
        vok::field("dist_dir", &tarvik::ProjectConfig::dist_dir),
        vok::field("copy_files", &tarvik::ProjectConfig::copy_files),
        vok::field("iter_content", &tarvik::ProjectConfig::iter_content),
        vok::field("user_config", &tarvik::ProjectConfig::user_config),
        vok::field("extensions", &tarvik::ProjectConfig::extensions),
    };
};
