#pragma once

// Records of the program's shapes, for fuzzing VOK before the program's own
// records exist: string, optional list of strings, optional map, list of maps.

#include "vok/deserialize.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace fuzz {

struct ProjectConfig {
    std::string dist_dir;
    std::optional<std::vector<std::string>> copy_files;
    std::optional<std::vector<std::string>> iter_content;
    std::optional<vok::StringMap> user_config;
};

struct DataFile {
    std::vector<vok::StringMap> items;
};

} // namespace fuzz

template <> struct vok::Describe<fuzz::ProjectConfig> {
    static constexpr auto fields = std::tuple{
        vok::field("dist_dir", &fuzz::ProjectConfig::dist_dir),
        vok::field("copy_files", &fuzz::ProjectConfig::copy_files),
        vok::field("iter_content", &fuzz::ProjectConfig::iter_content),
        vok::field("user_config", &fuzz::ProjectConfig::user_config),
    };
};

template <> struct vok::Describe<fuzz::DataFile> {
    static constexpr auto fields = std::tuple{vok::field("items", &fuzz::DataFile::items)};
};
