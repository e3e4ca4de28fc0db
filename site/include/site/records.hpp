#pragma once

// The records that move between the steps of a build, and their conversion
// into the value tree that layouts see.
//
// A page's context is the object {data, page, site}. Its members `site` (the
// Site record: configuration and iterable content) and `data` are the same
// for every page, so they are converted once per build (SharedContext) and
// hung into each page's context by reference: copying a layout::Value shares
// its node instead of copying the maps.

#include "layout_engine/value.hpp"
#include "site/config.hpp"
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
    // Read without its body: the text read, for its body to be read from
    // later rather than from the file again; empty where not kept.
    std::string text;
};

// One file of the project's data directory.
struct DataFile {
    std::vector<vok::StringMap> items;
};

// Data file stem -> its entries.
using DataMap = std::map<std::string, DataFile, std::less<>>;

// An iter_content entry as written in config.vok -> the page values of the
// documents directly inside that directory, sorted by file name.
using IterContentValues = std::map<std::string, std::vector<layout::Value>, std::less<>>;

layout::Value to_value(Page page);

// A page's value with another `content`, its other members shared with it.
layout::Value with_content(const layout::Value& page, std::optional<std::string> content);

// The members every page's context shares.
struct SharedContext {
    layout::Value site; // the Site record: {config, iter_content}
    layout::Value data; // the data map; null when the project has no data directory
};

SharedContext shared_context(const ProjectConfig& config,
                             std::optional<IterContentValues> iter_content,
                             std::optional<DataMap> data);

// A page's PageContext, the root its layout renders against: {data, page, site}.
layout::Value page_context(const SharedContext& shared, layout::Value page);

} // namespace tarvik

template <> struct vok::Describe<tarvik::DataFile> {
    static constexpr auto fields = std::tuple{vok::field("items", &tarvik::DataFile::items)};
};
