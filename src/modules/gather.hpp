#pragma once

// The gathering: every content document of a project, rendered through its
// layout, in memory. Nothing is written here.

#include "config.hpp"
#include "error.hpp"

#include <string>
#include <vector>

namespace tarvik {

struct RenderedPage {
    std::string html;
    std::string output_dir;
};

// One page per content document, in the order the walk found them. The
// configuration is the one the caller has just read from the same project.
Result<std::vector<RenderedPage>> gather(const std::string& project, const ProjectConfig& config);

} // namespace tarvik
