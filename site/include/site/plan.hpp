#pragma once

// What a build would write, held in memory instead of written: every page's
// HTML and every file that `copy_files` would copy, each under the path it
// would get below the output directory. The preview server serves a site
// from this; a copied file is named by its source, never read here.

#include "site/config.hpp"
#include "site/error.hpp"
#include "site/gather.hpp"
#include "site/outputs.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvik {

struct CopiedFile {
    std::string source; // the path the copier would read
    // The `copy_files` item (joined onto the project path) when the file lies
    // in a copied directory, empty for an item that is the file itself. Links
    // inside a copied directory are followed, so a server checks where the
    // source leads before reading it.
    std::string copied_directory;
    friend bool operator==(const CopiedFile&, const CopiedFile&) = default;
};

struct SitePlan {
    // The project path joined with `dist_dir`: where a build would write.
    std::string output_dir;
    // Path below the output directory ("index.html", "blog/first/index.html")
    // -> the page's HTML. A later page with the same place replaces an
    // earlier one, as its index.html would.
    std::map<std::string, std::string, std::less<>> pages;
    // Path below the output directory ("style.css", "assets/logo.png") -> where
    // the copier would read it from.
    std::map<std::string, CopiedFile, std::less<>> files;
    // Documents gathered, counting any that share a place.
    std::size_t page_count = 0;
};

// Reads the configuration, gathers and renders every page, and lists what
// the copier would copy, failing with the message a first build would give:
// the output directory as it stands, but nothing a build left in it. With
// `cancel` set, the gathering and the copies stop with messages::cancelled
// (is_cancelled).
Result<SitePlan> plan_site(const std::string& project, const std::atomic<bool>* cancel = nullptr);

// The same for pages already gathered from `project` under `config`, and
// with the files the extensions add beside them (pages of the plan too).
Result<SitePlan> plan_site(const std::string& project, const ProjectConfig& config,
                           std::vector<RenderedPage> pages,
                           const std::atomic<bool>* cancel = nullptr);
Result<SitePlan> plan_site(const std::string& project, const ProjectConfig& config,
                           std::vector<RenderedPage> pages, std::vector<OutputFile> outputs,
                           const std::atomic<bool>* cancel = nullptr);

} // namespace tarvik
