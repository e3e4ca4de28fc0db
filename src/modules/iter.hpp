#pragma once

// Iterable content: the pages of the directories that config.vok lists under
// iter_content, offered to every layout for indexes such as a list of posts.

#include "config.hpp"
#include "error.hpp"
#include "records.hpp"

#include <map>
#include <string>
#include <vector>

namespace tarvik {

// A listed document with the path it was read from, so that the gathering can
// render the same file as a page of its own without reading it again.
struct ListedPage {
    std::string path;
    DocumentResult document;
};

// An iter_content entry as written in config.vok -> the documents directly in
// that directory, ordered by file name. Entries naming no directory are left out.
using IterContentMap = std::map<std::string, std::vector<ListedPage>, std::less<>>;

Result<IterContentMap> collect_iter_content(const std::string& project,
                                            const ProjectConfig& config);

} // namespace tarvik
