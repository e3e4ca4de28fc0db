#pragma once

// Checking a project: everything a build reads (configuration, documents,
// data files, listed directories, layouts, every page through its layout)
// and what the build would meet writing the site, read without stopping at
// the first failure and without writing anything. Each problem found is
// data, located at its file, line and column, so that a program can print
// it, send it to an editor or show it in a browser.

#include "site/report.hpp"

#include <string>

namespace tarvik {

CheckReport check_project(const std::string& project);

} // namespace tarvik
