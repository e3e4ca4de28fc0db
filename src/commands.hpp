#pragma once

// The three commands that work on a project directory. Each takes its
// project path from its own argument's data and returns the one-line summary.

#include "error.hpp"
#include "tuv/app.hpp"

#include <string>

namespace tarvik {

Result<std::string> build_command(const tuv::App& app);
Result<std::string> test_command(const tuv::App& app);
Result<std::string> clean_command(const tuv::App& app);

} // namespace tarvik
