#pragma once

#include "site/error.hpp"

#include <string>
#include <vector>

namespace tarvik {

// Declares the five commands, parses the process arguments (program name
// first) and runs the first command set in the order clean, build, test,
// version, help.
Result<std::string> run(const std::vector<std::string>& process_arguments);

} // namespace tarvik
