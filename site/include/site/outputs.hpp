#pragma once

// The files a build writes beside the pages, each for an extension: the page
// at /404/ once more as 404.html at the top of the site (`not_found`), and
// sitemap.xml with a feed.xml for every listed folder (`feeds`). They are
// made from the rendered pages and the values the layouts saw, never from the
// clock or the files' times, so that one project always gives the same bytes.

#include "layout_engine/value.hpp"
#include "site/config.hpp"
#include "site/error.hpp"
#include "site/gather.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

inline constexpr std::string_view not_found_file = "404.html";  // at the top
inline constexpr std::string_view sitemap_file = "sitemap.xml"; // at the top
inline constexpr std::string_view feed_file = "feed.xml";       // in a listed folder's place

struct OutputFile {
    std::string directory; // below the output directory, empty for its top
    std::string name;      // "404.html", "sitemap.xml", "feed.xml"
    std::string content;
};

// The content document of the page at a url, relative to the project, for
// a failure that belongs to a page.
using DocumentOf = std::function<std::optional<std::string>(std::string_view url)>;

// `output` is the project joined with dist_dir, `site` the site value of the
// pages' contexts. None when neither extension is on. A listed folder none
// of whose pages has a date is no feed (a folder of documentation, say); in
// one that has dates, a page without one fails, located by `document_of`
// when given. A feed holds the folder's 20 newest pages.
Result<std::vector<OutputFile>> output_files(const ProjectConfig& config, const std::string& output,
                                             const std::vector<RenderedPage>& pages,
                                             const layout::Value& site,
                                             const DocumentOf& document_of = {});

} // namespace tarvik
