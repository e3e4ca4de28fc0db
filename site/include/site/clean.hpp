#pragma once

// Removing a project's output directory.

#include "site/error.hpp"

#include <string>

namespace tarvik {

// Reads the configuration of `project` and removes the project path joined
// with `dist_dir`: a link is unlinked (its target stays), a directory is
// removed with everything below it, links inside never followed. An output
// directory that is the project directory or contains it is refused before
// anything is removed.
Result<void> clean_project(const std::string& project);

// Whether `directory` is `path` itself or one of its ancestors, both fully
// resolved (links, ".", ".." and relative spellings), so that no spelling of
// the project directory or of a directory above it can be taken for an
// output directory. Both must exist.
Result<bool> is_same_or_ancestor(const std::string& directory, const std::string& path);

// Removes a directory and everything below it, depth first, without
// following links; the first failure stops it, and what was removed stays
// removed.
Result<void> remove_tree(const std::string& path);

} // namespace tarvik
