#include "site/iter.hpp"

#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace tarvik {
namespace {

TarvikError no_extension(std::string_view path) {
    return bare(messages::no_extension(path));
}

TarvikError extension_not_text(std::string_view path) {
    return bare(messages::extension_not_text(path));
}

// A regular file by the listing's own word when it gives one; a link counts
// by its target, and an entry the listing could not type is asked about.
bool is_regular(const DirEntry& entry) {
    switch (entry.type) {
    case FileType::Regular:
        return true;
    case FileType::Directory:
    case FileType::Other:
        return false;
    case FileType::Symlink:
    case FileType::Unknown:
        break;
    }
    return is_regular_file(entry.path);
}

} // namespace

Result<void> listed_documents(const std::string& directory, const ProjectConfig& config,
                              std::vector<std::string>& documents,
                              std::vector<std::string>* texts) {
    auto entries = list_directory(directory);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    // The entries come sorted by name, so that an index of posts comes out
    // the same on every machine.
    const std::size_t first = documents.size();
    Result<void> listed_all;
    for (DirEntry& entry : *entries) {
        std::optional<std::string_view> ext = extension(entry.name);
        if (!ext) {
            listed_all = std::unexpected(no_extension(entry.path));
            break;
        }
        if (!unicode::is_valid(*ext)) {
            listed_all = std::unexpected(extension_not_text(entry.path));
            break;
        }
        if (is_content_document(entry.path, config) && is_regular(entry)) {
            documents.push_back(std::move(entry.path));
        }
    }
    keep_pages(documents, first, config, texts);
    return listed_all;
}

Result<IterContentMap> collect_iter_content(const std::string& project,
                                            const ProjectConfig& config) {
    return collect_iter_content(project, config, job_count());
}

Result<IterContentMap> collect_iter_content(const std::string& project, const ProjectConfig& config,
                                            std::size_t jobs) {
    return collect_iter_content(project, config, jobs, {});
}

Result<IterContentMap> collect_iter_content(const std::string& project, const ProjectConfig& config,
                                            std::size_t jobs,
                                            const std::function<void(const ListedPaths&)>& listed,
                                            Body bodies, std::size_t kept_texts,
                                            const std::function<ListedRead()>& on_read) {
    IterContentMap map;
    if (!config.iter_content) {
        return map;
    }
    // The directories are listed first, in order, up to the first failure of
    // a listing; the documents found up to there are then read on the pool.
    // A document that fails to read comes before that listing failure, as a
    // loop reading each document when listed would have met it.
    std::vector<std::string> paths;
    std::vector<std::string> texts;              // of the Markdown pages, read while listed
    std::vector<std::vector<ListedPage>*> lists; // the list each path goes into
    Result<void> listing;
    for (const std::string& entry : *config.iter_content) {
        // A repeated entry would list the same directory again with the same result.
        if (map.contains(entry)) {
            continue;
        }
        std::string directory = join_path(project, entry);
        if (!is_directory(directory)) {
            continue;
        }
        std::vector<ListedPage>& pages = map[entry];
        listing = listed_documents(directory, config, paths, &texts);
        lists.resize(paths.size(), &pages);
        if (!listing) {
            break;
        }
    }
    // Kept whole while the documents are read, for the caller to hold on to.
    const ListedPaths shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    if (listed) {
        listed(shared);
    }

    // Every document's place in its list, settled before the reading so
    // that each task fills its own. The paths of one list come together.
    std::vector<ListedPage*> places(shared->size());
    for (std::size_t first = 0; first < shared->size();) {
        std::vector<ListedPage>& list = *lists[first];
        std::size_t end = first;
        while (end < shared->size() && lists[end] == &list) {
            ++end;
        }
        list.resize(end - first);
        for (std::size_t i = first; i < end; ++i) {
            places[i] = &list[i - first];
        }
        first = end;
    }
    // Read without their bodies, the documents' texts are kept for their own
    // pages up to a bound, first come first kept.
    std::atomic<std::size_t> kept{0};
    struct Reader {
        DocumentScratch scratch;
        ListedRead read; // made on the thread's first document
    };
    auto read_one = [&](std::size_t index, Reader& reader) -> Result<void> {
        auto document = read_document(config.dist_dir, (*shared)[index], project, reader.scratch,
                                      std::move(texts[index]), bodies);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        ListedPage& place = *places[index];
        place.path = (*shared)[index];
        place.read_at = index;
        place.document = std::move(*document);
        std::string& text = place.document.text;
        if (const std::size_t size = text.size(); size != 0) {
            if (kept.fetch_add(size, std::memory_order_relaxed) + size > kept_texts) {
                kept.fetch_sub(size, std::memory_order_relaxed);
                if (on_read) {
                    if (!reader.read) {
                        reader.read = on_read();
                    }
                    reader.read(place, reader.scratch);
                }
                std::string().swap(text);
            }
        }
        return {};
    };
    if (auto read = run_in_blocks<Reader>(shared->size(), jobs, read_one); !read) {
        return std::unexpected(std::move(read.error()));
    }
    if (!listing) {
        return std::unexpected(std::move(listing.error()));
    }
    return map;
}

} // namespace tarvik
