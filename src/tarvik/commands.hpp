#pragma once

// The three commands that work on a project directory. Each takes its
// project path from its own argument's data and returns the one-line summary.

#include "site/error.hpp"
#include "tuv/app.hpp"
#include "tuv/error.hpp"

#include <string>

namespace tarvik {

// The command-line library's failures, with their prefix.
inline TarvikError from_error(const tuv::Error& e) {
    return converted(Source::Tuv, e.message);
}

Result<std::string> build_command(const tuv::App& app);
Result<std::string> test_command(const tuv::App& app);
Result<std::string> clean_command(const tuv::App& app);

} // namespace tarvik
