#pragma once

// The gathering: every content document of a project, rendered through its
// layout, in memory. Nothing is written here.

#include "site/config.hpp"
#include "site/error.hpp"
#include "site/jobs.hpp"
#include "site/records.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

struct OutputFile;

// What a gathering read, for a caller that renders some of its pages again
// later: every page as its layout saw it, and what the pages share.
struct GatheredPage {
    layout::Value page;
    std::string layout;
    std::string output_dir;
};
struct GatherRecord {
    std::vector<std::string> documents; // in walk order
    std::vector<GatheredPage> pages;    // by document
    IterContentValues listed;
    // A listed document's path -> its iter_content entry and its place there.
    std::map<std::string, std::pair<std::string, std::size_t>, std::less<>> listed_at;
    std::optional<DataMap> data;
};

struct RenderedPage {
    std::string html;
    std::string output_dir;
};

// One page per content document, in the order the walk found them. The
// configuration is the one the caller has just read from the same project.
// The steps of gather, for a reader that goes on past a failing page.
//
// Appends the content documents of the project in walk order. On a walk
// failure the documents met before it are already appended, and
// `last_entry`, when given, holds the last entry visited: the directory that
// could not be listed, when that was the failure.
// `texts`, when given, receives the texts that keep_pages read.
Result<void> find_documents(const std::string& project, const ProjectConfig& config,
                            std::vector<std::string>& documents, std::string* last_entry = nullptr,
                            std::vector<std::string>* texts = nullptr);

// The file of the layout a front matter names: "layouts/<name>.layout" below
// the project (a name beginning with "/" is a path of its own).
std::string layout_path(const std::string& project, std::string_view name);

// The listed documents whose pages may be rendered and handed on as soon as
// they are read, before the other pages: those directly in one of
// `directories` (as the documents' paths name them), among `paths`, every
// listed document in the order they are read. Nothing when no page is
// rendered so.
struct ListedAsRead {
    std::shared_ptr<const std::vector<std::string>> paths;
    std::vector<std::string> directories;

    bool covers(std::string_view document) const;
};

// Called once, as soon as the walk has found every content document (in walk
// order, the order of the pages) and the listings have named theirs, perhaps
// on another thread than the caller's, and only when the walk succeeded: for
// work that needs no more than the documents' paths, started while they are
// read and rendered.
using DocumentsFound =
    std::function<void(const std::vector<std::string>& documents, const ListedAsRead& as_read)>;

// The order in which the pages are taken up for rendering. Rendering changes
// nothing but its page; a page that lists all the others takes longest, and
// its name may put it last.
inline constexpr Claims rendering_claims = Claims::FromBothEnds;

// Where a rendered page stands: its place in walk order, or, for a listed
// page ListedAsRead covers, its place in ListedAsRead::paths, whenever it is
// rendered.
struct RenderedAt {
    std::size_t index = 0;
    bool as_read = false;
};

// Takes a page as soon as it is rendered, on the thread that rendered it;
// what it leaves in the page is what the gathering returns.
using PageRendered = std::function<void(RenderedAt at, RenderedPage& page)>;

struct GatherOptions {
    // Threads the documents are read and rendered on; 0 for job_count().
    std::size_t jobs = 0;
    DocumentsFound on_found;
    // Set (from any thread), the gathering stops before the next page or
    // listed document with messages::cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Given, it receives the files the extensions add beside the pages
    // (outputs.hpp), made while the listed pages are still at hand.
    std::vector<OutputFile>* outputs = nullptr;
    // Given, it receives what the pages were made from.
    GatherRecord* record = nullptr;
    // Given, called on each thread that renders pages, for a PageRendered
    // of that thread alone. With it, a listed page whose layout reads no
    // listing may be rendered and handed on while the listings are read.
    std::function<PageRendered()> on_rendered = {};
    // Where the listed pages are read without their bodies (no layout reads
    // them), the bytes of their texts kept in all for their own pages to
    // render from in walk order: a site of some ten thousand pages then
    // reads each file once. Past the bound, a page is rendered at once from
    // the text just read where it is handed on (on_rendered) and its layout
    // reads no listing, and otherwise reads its file again.
    std::size_t kept_texts = std::size_t{40} << 20;
};

// The pages and the failure reported are those of one thread, whatever the
// number of threads.
Result<std::vector<RenderedPage>> gather(const std::string& project, const ProjectConfig& config,
                                         const GatherOptions& options = {});

// Whether a gathering or a writing failed for being cancelled.
bool is_cancelled(const TarvikError& error);

} // namespace tarvik
