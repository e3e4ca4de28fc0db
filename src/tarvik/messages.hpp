#pragma once

// Every text the program itself prints, in one place; the texts of a failing
// build come from the site library (site/messages.hpp). A project path is
// shown with bytes that are not UTF-8 replaced by U+FFFD.

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::program_messages {

inline constexpr std::string_view unrecognized =
    "Unrecognized argument(s).\nUse the \"--help\" flag.";

// The one-line summaries of the commands that work on a project.
inline std::string built(std::string_view project) {
    return unicode::framed("Project at path \"", unicode::to_lossy(project), "\" built.");
}
inline std::string tested(std::string_view project, std::size_t pages) {
    std::string s = unicode::framed("Project at path \"", unicode::to_lossy(project), "\" with ");
    s += std::to_string(pages);
    s += " files tested.";
    return s;
}
inline std::string cleaned(std::string_view project) {
    return unicode::framed("Project at path \"", unicode::to_lossy(project), "\" cleaned.");
}

} // namespace tarvik::program_messages
