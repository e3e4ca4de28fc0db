#pragma once

// The one rule by which the project path is combined with the names the
// configuration gives (output directory, copied entries, iterable content,
// "config.vok", "data", "layouts") and by which walks build entry paths.

#include <string>
#include <string_view>

namespace tarvik {

// `base` and `component` with one "/" between them, none when `base` is empty
// or already ends in "/". A component beginning with "/" is absolute and
// replaces `base` altogether.
std::string join_path(std::string_view base, std::string_view component);

} // namespace tarvik
