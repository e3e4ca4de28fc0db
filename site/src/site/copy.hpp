#pragma once

// The recursive copier behind `copy_files`: one file, or one directory tree
// placed under its own name, copied into an existing directory. It never
// overwrites: a file already at a destination ends the copy, while
// directories already there are reused. Links inside a copied tree are
// followed; one that leads back to a directory being copied is refused
// rather than copied without end, and so are links that multiply the paths
// of a tree beyond any real site.

#include "site/error.hpp"
#include "site/fs.hpp"

#include <atomic>
#include <cstddef>
#include <string>

namespace tarvik {

class OutputFiles;

// Files and folders one entry may reach, counting each path a link leads to:
// a real site's assets are thousands, and a tree whose links multiply its
// paths (two links to the next folder, level after level) passes this within
// seconds instead of copying for hours.
inline constexpr std::size_t max_copied_entries = 1'000'000;

// Times one folder may be reached within one entry. A folder shared through
// links is copied once for each link to it, and a site shares a folder from
// a few places; reached more often, the links multiply paths rather than
// share a folder.
inline constexpr std::size_t max_folder_visits = 64;

// Copies `item` into `destination_dir` through `files` (the disk when not
// given). Failures come converted: "Filesystem error: <copier's message>";
// with `cancel` set, the collecting of a tree stops with messages::cancelled.
// `past_files`: a file that cannot be copied does not end the copy of a
// directory, whose first such failure is then the outcome (for a check that
// wants to know every file a site will hold).
Result<void> copy_into(const std::string& item, const std::string& destination_dir,
                       OutputFiles& files, const std::atomic<bool>* cancel = nullptr,
                       bool past_files = false);
Result<void> copy_into(const std::string& item, const std::string& destination_dir);

// The `copy_files` entry joined onto the project path, failing as the build
// does when nothing is there.
Result<std::string> copied_item(const std::string& project, const std::string& entry,
                                const Lookup& files = disk());

} // namespace tarvik
