#pragma once

// The build: gather the pages, write each one as index.html under the output
// directory, then copy the configured static files beside them. Nothing is
// ever deleted, so a failure leaves in place whatever was written before it.

#include "config.hpp"
#include "error.hpp"
#include "modules/gather.hpp"

#include <string>
#include <vector>

namespace tarvik {

Result<void> build(const std::string& project);

// The writing half of a build, for pages gathered from `project` under `config`.
Result<void> write_site(const std::string& project, const ProjectConfig& config,
                        const std::vector<RenderedPage>& pages);

} // namespace tarvik
