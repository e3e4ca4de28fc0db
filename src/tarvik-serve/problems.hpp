#pragma once

// A failed build as the terminal and the error page show it: located the way
// tarvik-check reports a problem, at its file, line and column, with the line
// of the file and a caret under the place.

#include "live_site.hpp"
#include "site/error.hpp"

#include <string>

namespace tarvik::serve {

Failure describe_failure(const std::string& project, const TarvikError& error);

} // namespace tarvik::serve
