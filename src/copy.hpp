#pragma once

// The recursive copier behind `copy_files`: one file, or one directory tree
// placed under its own name, copied into an existing directory. It never
// overwrites: a file already at a destination ends the copy, while
// directories already there are reused. Links inside a copied tree are
// followed; one that leads back to a directory being copied is refused
// rather than copied without end.

#include "error.hpp"

#include <string>

namespace tarvik {

// Failures come converted: "Filesystem error: <copier's message>".
Result<void> copy_into(const std::string& item, const std::string& destination_dir);

} // namespace tarvik
