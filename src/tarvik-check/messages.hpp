#pragma once

// The texts of tarvik-check's own command line, in one place; each is
// explained on the guide's troubleshooting page. The report itself holds the
// build's messages.

#include "unicode/text.hpp"

#include <string>
#include <string_view>

namespace tarvik::check_messages {

// Every text below goes to standard error after this.
inline constexpr std::string_view program_prefix = "tarvik-check: ";
inline constexpr std::string_view usage =
    "Usage: tarvik-check [--strict] [--format=text|json] PROJECT\n";
inline constexpr std::string_view no_project = "no project directory given";
inline constexpr std::string_view two_projects = "one project directory only";
inline std::string unknown_option(std::string_view option) {
    return unicode::framed("unknown option \"", option, "\"");
}

} // namespace tarvik::check_messages
