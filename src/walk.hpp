#pragma once

// The directory walker: the root first, then depth first every entry, each
// directory before its contents, the entries of one directory in the order
// the system lists them (never sorted). Links are reported as entries but a
// link to a directory is not entered, so the walk cannot loop; a root that
// is itself a link is followed. Any depth is walked: the walk keeps its own
// stack instead of recursing.

#include "error.hpp"

#include <functional>
#include <string>

namespace tarvik {

struct WalkEntry {
    std::string path;     // the root as given, joined with the names below it
    bool is_regular_file; // following links
};

// Calls `visit` for every entry; the first failure, the walker's or the
// visitor's, ends the walk and is returned unchanged. The walker's own
// failures read "Walk error: IO error for operation on <path>: <system text>".
Result<void> walk(const std::string& root,
                  const std::function<Result<void>(const WalkEntry&)>& visit);

} // namespace tarvik
