#pragma once

// The build: gather the pages, write each one as index.html under the output
// directory, then copy the configured static files beside them. A failure
// leaves in place whatever was written before it; nothing is deleted but
// the empty directories the build itself made ahead of pages it did not
// write.

#include "site/error.hpp"

#include <cstddef>
#include <string>

namespace tarvik {

// Pages are gathered and written on `jobs` threads (job_count() when not
// given), with the output and the failure of one thread. Only when writing a
// page fails can more pages than one thread would have written be on disk:
// those that other threads were writing at the time. Below the output
// directory nothing is written through a link. The number of pages on
// success.
Result<std::size_t> build(const std::string& project);
Result<std::size_t> build(const std::string& project, std::size_t jobs);

} // namespace tarvik
