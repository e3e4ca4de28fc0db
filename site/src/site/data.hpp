#pragma once

// The data directory: every *.vok file below the project's `data`, offered to
// every layout as tables (a menu, a list of team members).

#include "site/error.hpp"
#include "site/records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// Absent when the project has no `data`. Files are read in the order of a
// walk that visits each directory's entries by name, so when two files share
// a stem the one met last that way wins on every machine.
Result<std::optional<DataMap>> collect_data(const std::string& project);

// The steps of collect_data, for a reader that goes on past a failing file:
// the data files in the order they are read (absent without `data`; none
// found is a failure), one file read and checked, and the stem it is stored
// under. The failures of the last two are located at `path` as given;
// collect_data's at the path relative to the project.
Result<std::optional<std::vector<std::string>>> data_files(const std::string& project);
Result<DataFile> read_data_file(const std::string& path);
Result<std::string> data_stem(const std::string& path);

} // namespace tarvik
