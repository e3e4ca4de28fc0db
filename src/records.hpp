#pragma once

// The records that move between the steps of a build, and their conversion
// into the value tree that layouts see.
//
// A page's tree is the object {data, page, site}. The members `data` and
// `site` are the same for every page, so they are converted once per build
// (SiteTree) and hung into each page's tree by reference: copying a
// layout::Value shares its node instead of copying the maps.

#include "config.hpp"
#include "layout_engine/value.hpp"
#include "tolmi/etolmi.hpp"
#include "vok/deserialize.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// One content document as layouts see it.
struct Page {
    tolmi::FrontMatter data;
    std::optional<std::string> content; // absent when the document has no body
    std::string url;
};

// What the document reader yields for one file.
struct DocumentResult {
    Page page;
    std::string output_dir; // receives the page's index.html
};

// One file of the project's data directory.
struct DataFile {
    std::vector<vok::StringMap> items;
};

// Data file stem -> its entries.
using DataMap = std::map<std::string, DataFile, std::less<>>;

// An iter_content entry as written in config.vok -> the page values of the
// documents directly inside that directory, in listing order.
using IterContentValues = std::map<std::string, std::vector<layout::Value>, std::less<>>;

layout::Value to_value(Page page);
layout::Value to_value(const ProjectConfig& config);
layout::Value to_value(DataMap data);

// The members every page's tree shares.
struct SiteTree {
    layout::Value site; // {config, iter_content}
    layout::Value data; // null when the project has no data directory
};

SiteTree site_tree(const ProjectConfig& config, std::optional<IterContentValues> iter_content,
                   std::optional<DataMap> data);

// The root a layout renders against: {data, page, site}.
layout::Value page_tree(const SiteTree& site, layout::Value page);

} // namespace tarvik

template <> struct vok::Describe<tarvik::DataFile> {
    static constexpr auto fields = std::tuple{vok::field("items", &tarvik::DataFile::items)};
};
