#pragma once

// Iterable content: the pages of the directories that config.vok lists under
// iter_content, offered to every layout for indexes such as a list of posts.

#include "site/config.hpp"
#include "site/document.hpp"
#include "site/error.hpp"
#include "site/records.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// A listed document with the path it was read from, so that the gathering can
// render the same file as a page of its own without reading it again.
struct ListedPage {
    std::string path;
    std::size_t read_at = 0; // among all listed documents, in the order read
    DocumentResult document;
    // For the gathering: the document's page as a value once converted, and
    // where its own page was rendered as soon as it was read (ListedRead),
    // that page's HTML or its failure.
    layout::Value value;
    std::optional<Result<std::string>> rendered;
};

// Takes a listed document as soon as it is read, on the thread that read it,
// with that thread's buffers for bodies.
using ListedRead = std::function<void(ListedPage&, DocumentScratch&)>;

// Every listed document's path, in the order they are read.
using ListedPaths = std::shared_ptr<const std::vector<std::string>>;

// An iter_content entry as written in config.vok -> the documents directly in
// that directory, ordered by file name. Entries naming no directory are left out.
using IterContentMap = std::map<std::string, std::vector<ListedPage>, std::less<>>;

// Appends the paths of the content documents directly in one listed
// directory, by file name. An entry without an extension, or with one that is
// not UTF-8, ends the listing with its failure; the documents before it are
// already appended. Other entries are passed over.
// `texts`, when given, receives the texts that keep_pages read.
Result<void> listed_documents(const std::string& directory, const ProjectConfig& config,
                              std::vector<std::string>& documents,
                              std::vector<std::string>* texts = nullptr);

// The documents are read on `jobs` threads (job_count() when not given),
// with the result and the first failure of one thread.
Result<IterContentMap> collect_iter_content(const std::string& project,
                                            const ProjectConfig& config);
Result<IterContentMap> collect_iter_content(const std::string& project, const ProjectConfig& config,
                                            std::size_t jobs);
// `listed` is called once every directory has been listed, before the
// documents are read. With their bodies skipped, a failure is still one the
// documents read in full could meet, but not always the one they would, and
// the documents keep their texts (DocumentResult::text) up to `kept_texts`
// bytes in all. `on_read`, given, takes each document past that bound with
// its text before the text goes; it is called once on each thread that
// reads documents, for the ListedRead of that thread alone.
Result<IterContentMap> collect_iter_content(const std::string& project, const ProjectConfig& config,
                                            std::size_t jobs,
                                            const std::function<void(const ListedPaths&)>& listed,
                                            Body bodies = Body::Html, std::size_t kept_texts = 0,
                                            const std::function<ListedRead()>& on_read = {});

} // namespace tarvik
