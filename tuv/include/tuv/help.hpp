#pragma once

#include "tuv/error.hpp"
#include "tuv/parser.hpp"

#include <expected>
#include <string>
#include <vector>

namespace tuv {

// "<name> v.<version>", without a line break.
std::string version_text(const std::string& app_name, const std::string& app_version);

// One line per declared argument, longest entry first, no trailing line feed.
std::expected<std::string, Error> help_text(const std::vector<Argument>& arguments);

} // namespace tuv
