#pragma once

// The recursive copier behind `copy_files`: one file, or one directory tree
// placed under its own name, copied into an existing directory. It never
// overwrites: a file already at a destination ends the copy, while
// directories already there are reused. Links inside a copied tree are
// followed; one that leads back to a directory being copied is refused
// rather than copied without end.

#include "site/error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// Failures come converted: "Filesystem error: <copier's message>".
Result<void> copy_into(const std::string& item, const std::string& destination_dir);

struct PlannedCopy {
    std::string source;
    std::string destination;
};

// The files copy_into would copy and where each would go, in the order it
// copies them, without copying anything; failures to read the sources read
// as copy_into's.
Result<std::vector<PlannedCopy>> plan_copy(const std::string& item,
                                           const std::string& destination_dir);

// Why the copier would refuse one planned file as things stand (a source gone
// or not a file, a destination taken), in the copier's words before
// conversion, or nothing.
std::optional<std::string> copy_refusal(const PlannedCopy& copy);
// The same for the source alone.
std::optional<std::string> source_refusal(const std::string& source);

// The `copy_files` entry joined onto the project path, failing as the build
// does when nothing is there.
Result<std::string> copied_item(const std::string& project, const std::string& entry);

} // namespace tarvik
