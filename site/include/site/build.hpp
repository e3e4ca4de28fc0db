#pragma once

// The build: gather the pages, write each one as index.html under the output
// directory, then copy the configured static files beside them. A failure
// leaves in place whatever was written before it; nothing is deleted but
// the empty directories the build itself made ahead of pages it did not
// write.

#include "site/config.hpp"
#include "site/error.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tarvik {

// Pages are gathered and written on `jobs` threads (job_count() when not
// given), with the output and the failure of one thread. Only when writing a
// page fails can more pages than one thread would have written be on disk:
// those that other threads were writing at the time.
Result<void> build(const std::string& project);
Result<void> build(const std::string& project, std::size_t jobs);

// Writes one page as index.html in its directory below `output` (the project
// joined with dist_dir), making the directories on the way. Below `output`
// nothing is written through a link. Pages may be written side by side, each
// thread with a writer of its own.
// `fresh`: its directory was made ahead by this build and is still empty.
Result<void> write_page(const std::string& output, const RenderedPage& page, BelowWriter& writer,
                        bool fresh = false);

// The writing half of a build, for pages gathered from `project` under
// `config`. Static files are copied in order once every page is written.
// The pages are moved out of the vector as they are written: what is left
// of it afterwards is only to be destroyed.
Result<void> write_site(const std::string& project, const ProjectConfig& config,
                        std::vector<RenderedPage>& pages);
// `ahead`, when given, made the directories of some of the pages (by their
// index) while they were gathered.
Result<void> write_site(const std::string& project, const ProjectConfig& config,
                        std::vector<RenderedPage>& pages, std::size_t jobs,
                        const DirectoriesAhead* ahead = nullptr);

// A build under a configuration just read from `project`: the pages
// gathered, then written, then the static files copied. The number of pages
// on success.
Result<std::size_t> build_site(const std::string& project, const ProjectConfig& config,
                               std::size_t jobs);

} // namespace tarvik
