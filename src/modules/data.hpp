#pragma once

// The data directory: every *.vok file below the project's `data`, offered to
// every layout as tables (a menu, a list of team members).

#include "error.hpp"
#include "records.hpp"

#include <optional>
#include <string>

namespace tarvik {

// Absent when the project has no `data`. Files are read in the order of a
// walk that visits each directory's entries by name, so when two files share
// a stem the one met last that way wins on every machine.
Result<std::optional<DataMap>> collect_data(const std::string& project);

} // namespace tarvik
