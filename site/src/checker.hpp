#pragma once

// The checker's state and its steps, shared by the files that carry them out:
// check_inputs.cpp reads what a build reads and renders the pages,
// check_links.cpp finds the links that lead nowhere, check_output.cpp tries
// the writing of the site, and check.cpp runs them in turn.

#include "site/check.hpp"
#include "site/config.hpp"
#include "site/data.hpp"
#include "site/error.hpp"
#include "site/fs.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "site/records.hpp"
#include "site/render.hpp"
#include "unicode/position.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvik::checking {

// A stretch of a file's text, in bytes.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the value of the top-level statement for `key` starts in VOK text
// (a scalar, or the "[" or "|" that opens it), as the reader finds it:
// comments and keys inside sections are passed over.
std::optional<std::size_t> value_offset_of(std::string_view text, std::string_view key);

// The token at byte `offset` of VOK text, a string with its quotes.
Span token_at(std::string_view text, std::size_t offset);

// The value given for `key`.
std::optional<Span> value_of(std::string_view text, std::string_view key);

// The string `"entry"` in the list given for `key`; the list's "[" when it
// holds no such string.
std::optional<Span> list_entry_of(std::string_view text, std::string_view key,
                                  std::string_view entry);

// Where the front matter of a content document stands.
std::optional<Span> front_matter_of(std::string_view path, std::string_view document);

struct BodyLinks;

// One document of the project, read once whether the walk or a listing
// meets it first.
struct Document {
    std::string path;
    std::optional<Page> page; // absent when it failed to read
    std::string layout;
    std::string output_dir;
};

// A link to an id on a page of the site ("/docs/#setup", "#setup").
struct FragmentLink {
    std::string url;  // as written
    std::string page; // the url of the page it leads to
    std::string fragment;
};

// Where a build meets a problem, in the order it goes: the configuration,
// the listed documents and their listings, the walk, the data, then each page
// (read, its layout found, rendered), then the writing of the site.
enum class Stage { Config, Listings, Walk, Data, Pages, Output };
enum class Step { Read, Layout, Render };
struct Met {
    Stage stage = Stage::Config;
    std::size_t item = 0; // the listed document, data file or page, in the build's order
    Step step = Step::Read;
    friend auto operator<=>(const Met&, const Met&) = default;
};

class Checker {
public:
    explicit Checker(const std::string& project) : project_(project) {}

    CheckReport run();

private:
    std::string relative(const std::string& path) const {
        return shown(project_relative(path, project_));
    }

    // Each add_* tells one problem, met where met_ says, and gives it back
    // until the next.
    Problem& add(Severity severity, const std::string& path, std::optional<unicode::Position> start,
                 std::optional<unicode::Position> end, std::string message,
                 const std::string* page = nullptr) {
        Problem problem;
        problem.severity = severity;
        problem.file = relative(path);
        problem.start = start;
        problem.end = end;
        problem.message = std::move(message);
        if (page != nullptr) {
            problem.page = relative(*page);
        }
        sources_.emplace(problem.file, path);
        found_.push_back(Found{std::move(problem), met_});
        return found_.back().problem;
    }

    Problem& add(const std::string& path, const TarvikError& error,
                 const std::string* page = nullptr) {
        std::optional<unicode::Position> at;
        if (error.location) {
            at = error.location->position;
        }
        return add(Severity::Error, path, at, std::nullopt, error.message, page);
    }

    // The text of a file, read once; nothing when it cannot be read as text.
    const std::string* text_of(const std::string& path) {
        auto found = texts_.find(path);
        if (found == texts_.end()) {
            auto text = read_text_file(path);
            found =
                texts_.emplace(path, text ? std::optional(std::move(*text)) : std::nullopt).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // A failure without a position of its own, pointed at the text that asked
    // for it; at the file alone when that text cannot be found.
    Problem& add_at(const std::string& path, std::optional<Span> span, const TarvikError& error,
                    const std::string* page = nullptr) {
        const std::string* text = text_of(path);
        if (text == nullptr || !span) {
            return add(Severity::Error, path, std::nullopt, std::nullopt, error.message, page);
        }
        return add_span(Severity::Error, path, *text, *span, error.message, page);
    }

    // A problem at a stretch of `text`, a text of texts_. Its positions are
    // counted on from the last one found in that text when it stands before:
    // the links of a page are found in the order they are written.
    Problem& add_span(Severity severity, const std::string& path, const std::string& text,
                      Span span, std::string message, const std::string* page) {
        unicode::Position& last = last_positions_[&text];
        const unicode::Position start = unicode::position_at(
            text, span.begin, last.offset <= span.begin ? last : unicode::Position{});
        last = unicode::position_at(text, span.end, start);
        return add(severity, path, start, last, std::move(message), page);
    }

    Problem& add_at_config(std::optional<Span> (*find)(std::string_view, std::string_view,
                                                       std::string_view),
                           std::string_view key, std::string_view entry, const TarvikError& error) {
        const std::string* text = text_of(config_path_);
        return add_at(config_path_, text != nullptr ? find(*text, key, entry) : std::nullopt,
                      error);
    }

    Problem& add_at_config_value(std::string_view key, const TarvikError& error) {
        const std::string* text = text_of(config_path_);
        return add_at(config_path_, text != nullptr ? value_of(*text, key) : std::nullopt, error);
    }

    // A failure on a value path through a part of the project that could not
    // be read (a data file, a listing, the configuration) follows from that
    // part's own problem.
    bool reads_unread_part(const TarvikError& failure) const;
    // The part at value path `path` could not be read.
    void miss_part(std::string path);
    // A warning at each of `headings`, where a "<3" follows text in the
    // document's text.
    void warn_of_headings_after_text(const Document& document,
                                     const std::vector<std::size_t>& headings);

    void check_listings();
    void find_all_documents();
    void warn_markdown_off();
    void check_data();
    void read_documents();
    void check_layouts();
    // The context every page shares, with each document's page value in
    // `values` (by document); needs the configuration.
    SharedContext shared_context_of(std::vector<std::optional<layout::Value>>& values) const;
    void render_pages();
    void check_output();
    // The files the extensions add beside the pages; a failure is told.
    std::vector<OutputFile> extension_outputs();
    // The page (its url) a path on the site leads to, if any.
    std::optional<std::string> linked_page(std::string_view target) const;
    // The links of a rendered page that lead nowhere; safe on several threads.
    std::vector<std::string> broken_links(const Document& document, const std::string& html) const;
    // The links of a rendered page to a fragment of a page; safe on several threads.
    std::vector<FragmentLink> fragment_links(const Document& document,
                                             const std::string& html) const;
    // Tells each of `broken`, the links of one page that lead nowhere, and of
    // `missing`, its links to a fragment its page lacks, at its source.
    void report_links(const Document& document, const std::vector<std::string>& broken,
                      const std::vector<const FragmentLink*>& missing);
    std::string link_message(const Document& document, const std::string& url,
                             std::string_view why) const;
    void report_link(const Document& document, const std::string& url, const std::string& message,
                     BodyLinks& body);
    bool report_link_once(const std::string& path, std::size_t at, const std::string& url,
                          const std::string& message, const Document& document);
    void finish();

    Document& document(const std::string& path) {
        auto found = index_.find(path);
        if (found != index_.end()) {
            return documents_[found->second];
        }
        index_.emplace(path, documents_.size());
        documents_.push_back(Document{path, std::nullopt, "", ""});
        return documents_.back();
    }

    const std::string& project_;
    std::string config_path_;
    std::optional<ProjectConfig> config_;
    // With a listing, the data or the configuration missing, pages are still
    // rendered, but their links are not judged: a layout may link elsewhere
    // once the part is back.
    bool context_complete_ = true;
    // The value paths of the parts missing ("data.menu", "site.config").
    std::vector<std::string> unread_parts_;
    // Where each listed document stands in the build's reading of the listings.
    std::unordered_map<std::string, std::size_t> listed_at_;
    // The problem of each missing layout, by name, for the pages naming it.
    std::unordered_map<std::string, std::size_t> missing_layouts_;

    std::vector<std::pair<std::string, std::vector<std::string>>> listings_;
    std::vector<std::string> walked_; // the documents of the walk
    std::optional<DataMap> data_;
    std::vector<std::string> data_paths_;
    std::vector<Document> documents_; // walked first, then those only listed
    std::unordered_map<std::string, std::size_t> index_;
    // Compiled as the build compiles them, with the project's extensions;
    // nullptr for a layout that failed.
    std::optional<Layouts> compiled_layouts_;
    std::map<std::string, const CompiledLayout*, std::less<>> layouts_;

    // Looked up by views, without making a string for every link.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    using Paths = std::unordered_set<std::string, Hash, std::equal_to<>>;
    Paths page_urls_;
    Paths copied_; // below the output directory, from its top
    // Where the copy_files entries that are missing would stand: a link there
    // follows from that entry's problem.
    Paths unplaced_copies_;
    void find_unplaced_copies();
    std::set<std::tuple<std::string, std::size_t, std::string>> reported_links_;
    // Every string of the data files and config.vok (the text between two
    // quotes), at the first place it is written.
    std::optional<std::unordered_map<std::string_view, std::pair<std::string, std::size_t>>>
        shared_strings_;
    void index_shared_strings();

    struct Found {
        Problem problem;
        Met met;
    };
    Met met_;
    std::vector<Found> found_;
    std::vector<Problem> problems_; // as told, made from found_ at the end
    std::map<std::string, std::string, std::less<>> sources_; // problem file -> path read
    std::unordered_map<std::string, std::optional<std::string>> texts_;
    std::unordered_map<const std::string*, unicode::Position> last_positions_;
};

} // namespace tarvik::checking
