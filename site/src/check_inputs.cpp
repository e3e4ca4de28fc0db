#include "checker.hpp"
#include "markdown.hpp"
#include "site/config.hpp"
#include "site/data.hpp"
#include "site/document.hpp"
#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/iter.hpp"
#include "site/jobs.hpp"
#include "site/links.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/records.hpp"
#include "site/render.hpp"
#include "site/walk.hpp"
#include "tolmi/etolmi.hpp"
#include "vok/lexer.hpp"
#include "vok/parser.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace tarvik::checking {

std::optional<std::size_t> value_offset_of(std::string_view text, std::string_view key) {
    auto tree = vok::parse_text(text);
    if (!tree) {
        return std::nullopt;
    }
    for (const vok::VokNode& node : *tree) {
        bool found = std::visit(
            [&](const auto& n) {
                if constexpr (requires { n.key; }) {
                    return n.key == key;
                } else {
                    return false;
                }
            },
            node.value);
        if (found) {
            return node.value_offset;
        }
    }
    return std::nullopt;
}

Span token_at(std::string_view text, std::size_t offset) {
    std::size_t end = offset + 1;
    if (text[offset] == '"') {
        end = std::min(text.find('"', offset + 1), text.size() - 1) + 1;
    }
    return Span{offset, end};
}

std::optional<Span> value_of(std::string_view text, std::string_view key) {
    auto at = value_offset_of(text, key);
    if (!at) {
        return std::nullopt;
    }
    return token_at(text, *at);
}

std::optional<Span> list_entry_of(std::string_view text, std::string_view key,
                                  std::string_view entry) {
    auto open = value_offset_of(text, key);
    if (!open) {
        return std::nullopt;
    }
    if (auto tokens = vok::tokenize(text.substr(*open)); tokens) {
        for (const vok::VokToken& token : *tokens) {
            if (token.kind == vok::VokTokenKind::CloseBracket) {
                break;
            }
            if (token.kind == vok::VokTokenKind::UserString && token.text == entry) {
                return token_at(text, *open + token.offset);
            }
        }
    }
    return token_at(text, *open);
}

std::optional<Span> front_matter_of(std::string_view path, std::string_view document) {
    if (has_extension(path, markdown_extension)) {
        auto parts = split_markdown(document);
        if (!parts) {
            return std::nullopt;
        }
        return Span{0, parts->front_matter.size()};
    }
    auto parts = tolmi::split_content(document);
    if (!parts) {
        return std::nullopt;
    }
    const auto begin = static_cast<std::size_t>(parts->front_matter.data() - document.data());
    return Span{begin, begin + parts->front_matter.size()};
}

namespace {

constexpr std::string_view heading_marker = "<3";

// Where in the text of the document at `path` a "<3" follows text on its
// line. "I <3 this" is a paragraph "I " and a heading " this": the lexer takes
// "<3" anywhere on a line, and a paragraph ends before it without a word.
std::vector<std::size_t> headings_after_text(const std::string& path, const Page& page) {
    std::vector<std::size_t> found;
    // Only a Tolmi body that has a heading can have one after text.
    if (!page.content || page.content->find("<h") == std::string::npos ||
        has_extension(path, markdown_extension)) {
        return found;
    }
    auto text = read_text_file(path);
    if (!text) {
        return found;
    }
    auto parts = tolmi::split_content(*text);
    if (!parts || !parts->body) {
        return found;
    }
    std::size_t line = static_cast<std::size_t>(parts->body->data() - text->data());
    while (line < text->size()) {
        const std::size_t end = std::min(text->find_first_of("\r\n", line), text->size());
        const std::string_view words = std::string_view(*text).substr(line, end - line);
        // A heading's own markers, and blanks before them, are no text.
        std::size_t at = std::min(words.find_first_not_of(" \t"), words.size());
        while (words.substr(at, heading_marker.size()) == heading_marker) {
            at += heading_marker.size();
        }
        if (std::size_t heading = words.find(heading_marker, at);
            heading != std::string_view::npos && heading < words.find('#')) {
            found.push_back(line + heading);
        }
        line = end + 1;
    }
    return found;
}

} // namespace

bool Checker::reads_unread_part(const TarvikError& failure) const {
    const std::string_view text = failure.message;
    // The layout engine names the value path it failed on, last in its text.
    for (std::string_view marker :
         {std::string_view("from path '"), std::string_view("for path '")}) {
        std::size_t at = text.rfind(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        at += marker.size();
        const std::string_view path = text.substr(at, text.find('\'', at) - at);
        return std::ranges::any_of(unread_parts_, [&](std::string_view part) {
            return path.starts_with(part) &&
                   (path.size() == part.size() || path[part.size()] == '.');
        });
    }
    return false;
}

void Checker::miss_part(std::string path) {
    context_complete_ = false;
    unread_parts_.push_back(std::move(path));
}

void Checker::check_listings() {
    if (!config_ || !config_->iter_content) {
        return;
    }
    std::set<std::string, std::less<>> seen;
    std::size_t listed = 0;
    for (const std::string& entry : *config_->iter_content) {
        if (!seen.insert(entry).second) {
            continue;
        }
        std::string directory = join_path(project_, entry);
        if (!is_directory(directory)) {
            continue;
        }
        std::vector<std::string> documents;
        auto found = listed_documents(directory, *config_, documents);
        for (const std::string& path : documents) {
            listed_at_.try_emplace(path, listed++);
        }
        if (!found) {
            // The build reads the documents listed up to here before it tells
            // this failure, and lists no further: a document listed later, at
            // the same place in this order, is found after it and so stays after.
            met_ = Met{Stage::Listings, listed, Step::Read};
            // The entry of iter_content asked for the listing that failed.
            add_at_config(list_entry_of, "iter_content", entry, found.error());
            miss_part("site.iter_content." + entry);
        }
        listings_.emplace_back(entry, std::move(documents));
    }
}

void Checker::find_all_documents() {
    met_ = Met{Stage::Walk};
    const ProjectConfig plain;
    const ProjectConfig& config = config_ ? *config_ : plain;
    std::string last;
    if (auto walked = find_documents(project_, config, walked_, &last); !walked) {
        // A project directory that cannot be entered at all has already made
        // its config.vok unreadable; that problem says it.
        if (!last.empty() || config_) {
            add(last.empty() ? project_ : last, walked.error());
        }
    }
    // Problems of one file follow another in the order of a walk by name, on
    // every machine alike.
    std::ranges::stable_sort(walked_, walks_before);
    if (extension_on(config, Extension::markdown)) {
        if (auto distinct = distinct_places(walked_, project_); !distinct) {
            add(join_path(project_, distinct.error().location->path), distinct.error());
        }
    } else if (config_) {
        warn_markdown_off();
    }
}

// Markdown pages that a build without the extension leaves out, at their
// separator line: most likely the extension was meant to be on. Not those
// of a folder with a config.vok of its own: that is a project of its own,
// such as a starter kept beside a site, with extensions of its own.
void Checker::warn_markdown_off() {
    std::vector<std::string> pages;
    auto in_other_project = [&](std::string_view path) {
        for (std::size_t slash = path.rfind('/');
             slash != std::string_view::npos && slash > project_.size();
             slash = path.rfind('/', slash - 1)) {
            if (is_regular_file(join_path(std::string(path.substr(0, slash)), config_file))) {
                return true;
            }
        }
        return false;
    };
    auto walked = walk(project_, [&](const WalkEntry& entry) -> Result<void> {
        if (entry.is_regular_file && has_extension(entry.path, markdown_extension) &&
            !in_other_project(entry.path)) {
            pages.push_back(entry.path);
        }
        return {};
    });
    if (!walked) {
        return; // told by the walk for the pages
    }
    std::ranges::stable_sort(pages, walks_before);
    for (const std::string& path : pages) {
        const std::string* text = text_of(path);
        std::optional<MarkdownParts> parts;
        if (text == nullptr || !(parts = split_markdown(*text))) {
            continue;
        }
        const std::size_t at = parts->front_matter.size();
        add_span(Severity::Warning, path, *text, Span{at, at + tolmi::content_separator.size()},
                 messages::markdown_off(relative(path)), nullptr)
            .help = messages::markdown_off_help;
    }
}

void Checker::check_data() {
    met_ = Met{Stage::Data};
    auto files = data_files(project_);
    if (!files) {
        add(join_path(project_, data_directory), files.error());
        miss_part("data");
        return;
    }
    if (!*files) {
        return;
    }
    DataMap map;
    data_paths_ = **files;
    for (const std::string& path : **files) {
        ++met_.item;
        auto file_stem = data_stem(path);
        auto file = read_data_file(path);
        if (!file) {
            add(path, file.error());
            miss_part(file_stem ? "data." + *file_stem : "data");
            continue;
        }
        if (!file_stem) {
            add(path, file_stem.error());
            miss_part("data");
            continue;
        }
        map.insert_or_assign(std::move(*file_stem), std::move(*file));
    }
    data_ = std::move(map);
}

void Checker::read_documents() {
    for (const std::string& path : walked_) {
        document(path);
    }
    for (const auto& [entry, paths] : listings_) {
        for (const std::string& path : paths) {
            document(path);
        }
    }
    const std::string dist_dir = config_ ? config_->dist_dir : std::string();
    const std::unordered_set<std::string> walked(walked_.begin(), walked_.end());
    std::unordered_map<std::string, std::string> listed; // document -> its iter_content entry
    for (const auto& [entry, paths] : listings_) {
        for (const std::string& path : paths) {
            listed.emplace(path, entry);
        }
    }
    // Read on every core, each document into its own place; told in order after.
    std::vector<std::optional<TarvikError>> failures(documents_.size());
    std::vector<std::vector<std::size_t>> headings(documents_.size());
    auto read_one = [&](std::size_t i, DocumentScratch& scratch) -> Result<void> {
        Document& doc = documents_[i];
        auto read = read_document(dist_dir, doc.path, project_, scratch);
        if (!read) {
            failures[i] = std::move(read.error());
            return {};
        }
        doc.layout = read->page.data.layout;
        doc.output_dir = std::move(read->output_dir);
        doc.page = std::move(read->page);
        headings[i] = headings_after_text(doc.path, *doc.page);
        return {};
    };
    if (auto done = run_in_order<DocumentScratch>(documents_.size(), job_count(), read_one);
        !done) {
        add(project_, done.error()); // out of memory, the one failure a task can end with
        context_complete_ = false;
    }
    // The walked documents come first, in walk order.
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        const Document& doc = documents_[i];
        if (!failures[i]) {
            if (walked.contains(doc.path)) {
                page_urls_.insert(doc.page->url);
            }
            warn_of_headings_after_text(doc, headings[i]);
            continue;
        }
        // A listed document is read, and fails, with the listings.
        auto entry = listed.find(doc.path);
        if (entry != listed.end()) {
            met_ = Met{Stage::Listings, listed_at_.at(doc.path), Step::Read};
        } else {
            met_ = Met{Stage::Pages, i, Step::Read};
        }
        // A document outside the project, from a listing of a directory
        // named by its absolute path, is no place to show its placing at.
        const auto& location = failures[i]->location;
        if (entry != listed.end() && !(location && location->position) &&
            relative(doc.path).starts_with('/')) {
            add_at_config(list_entry_of, "iter_content", entry->second, *failures[i]);
        } else {
            add(doc.path, *failures[i]);
        }
        if (entry != listed.end()) {
            miss_part("site.iter_content." + entry->second);
        }
        // A page that fails to read is a page all the same: a link to it does
        // not lead nowhere, it waits for that failure to be fixed.
        if (walked.contains(doc.path)) {
            if (auto place = page_place(dist_dir, doc.path, project_)) {
                page_urls_.insert(std::move(place->url));
            }
        }
    }
}

void Checker::warn_of_headings_after_text(const Document& doc,
                                          const std::vector<std::size_t>& headings) {
    const std::string* text = headings.empty() ? nullptr : text_of(doc.path);
    if (text == nullptr) {
        return;
    }
    for (std::size_t at : headings) {
        add_span(Severity::Warning, doc.path, *text, Span{at, at + heading_marker.size()},
                 std::string(messages::heading_after_text), nullptr)
            .help = messages::heading_after_text_help;
    }
}

void Checker::check_layouts() {
    compiled_layouts_.emplace(project_, config_ ? *config_ : ProjectConfig{});
    for (std::size_t i = 0; i < walked_.size(); ++i) {
        Document& doc = documents_[index_.at(walked_[i])];
        if (!doc.page || layouts_.contains(doc.layout)) {
            continue;
        }
        met_ = Met{Stage::Pages, i, Step::Layout};
        std::string path = layout_path(project_, doc.layout);
        auto text = read_text_file(path);
        if (!text) {
            if (!exists(path)) {
                // One problem, at the layout line of the first page naming the
                // layout, with the later pages naming it.
                if (auto told = missing_layouts_.find(doc.layout); told != missing_layouts_.end()) {
                    found_[told->second].problem.other_pages.push_back(relative(doc.path));
                    continue;
                }
                const std::string* document_text = text_of(doc.path);
                std::optional<Span> span;
                if (document_text != nullptr) {
                    const std::string_view text_read = *document_text;
                    if (auto front = front_matter_of(doc.path, text_read)) {
                        if (auto at = value_offset_of(
                                text_read.substr(front->begin, front->end - front->begin),
                                "layout")) {
                            span = token_at(text_read, front->begin + *at);
                        }
                    }
                }
                add_at(doc.path, span, text.error(), &doc.path).help =
                    messages::layout_looked_for(relative(path));
                missing_layouts_.emplace(doc.layout, found_.size() - 1);
                continue;
            }
            add(path, text.error());
            layouts_.emplace(doc.layout, nullptr);
            continue;
        }
        auto compiled = compiled_layouts_->get(doc.layout);
        if (!compiled) {
            add(path, compiled.error());
            layouts_.emplace(doc.layout, nullptr);
            continue;
        }
        texts_.emplace(path, std::move(*text));
        layouts_.emplace(doc.layout, *compiled);
    }
}

SharedContext Checker::shared_context_of(std::vector<std::optional<layout::Value>>& values) const {
    const ProjectConfig none;
    const ProjectConfig& config = config_ ? *config_ : none;
    std::optional<IterContentValues> iter_values;
    values.assign(documents_.size(), std::nullopt);
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        if (documents_[i].page) {
            values[i] = to_value(*documents_[i].page);
        }
    }
    if (config.iter_content) {
        iter_values.emplace();
        for (const auto& [entry, paths] : listings_) {
            std::vector<layout::Value>& list = (*iter_values)[entry];
            for (const std::string& path : paths) {
                if (const auto& value = values[index_.at(path)]) {
                    list.push_back(*value);
                }
            }
        }
    }
    return shared_context(config, std::move(iter_values), data_);
}

void Checker::render_pages() {
    const ProjectConfig none;
    const ProjectConfig& config = config_ ? *config_ : none;
    std::vector<std::optional<layout::Value>> values;
    const SharedContext shared = shared_context_of(values);

    // Every page the walk found is rendered; documents met only in a listing
    // are no pages of their own. Pages are rendered on every core, each
    // keeping what it found in its own place; the problems are told after,
    // in walk order.
    struct Rendered {
        std::optional<TarvikError> failure;
        std::vector<std::string> broken;
        // With Markdown pages, whose headings have ids: the page's ids and
        // its links to ids.
        std::vector<std::string> ids;
        std::vector<FragmentLink> fragments;
    };
    const bool fragments = extension_on(config, Extension::markdown);
    std::vector<Rendered> outcomes(walked_.size());
    auto render_one = [&](std::size_t i, std::string& scratch) -> Result<void> {
        const std::size_t at = index_.at(walked_[i]);
        const Document& doc = documents_[at];
        auto layout = layouts_.find(doc.layout);
        if (!doc.page || layout == layouts_.end() || !layout->second) {
            return {};
        }
        auto html = render_page(*layout->second, page_context(shared, *values[at]), scratch);
        if (!html) {
            outcomes[i].failure = std::move(html.error());
        } else if (context_complete_) {
            outcomes[i].broken = broken_links(doc, *html);
            if (fragments) {
                outcomes[i].ids = html_ids(*html);
                outcomes[i].fragments = fragment_links(doc, *html);
            }
        }
        return {};
    };
    if (auto done = run_in_order<std::string>(walked_.size(), job_count(), render_one); !done) {
        add(project_, done.error()); // out of memory, the one failure a task can end with
    }
    // A page that failed to render has no ids to miss.
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> ids;
    for (std::size_t i = 0; i < walked_.size() && fragments; ++i) {
        const Document& doc = documents_[index_.at(walked_[i])];
        if (doc.page && !outcomes[i].failure) {
            ids[doc.page->url].insert(outcomes[i].ids.begin(), outcomes[i].ids.end());
        }
    }
    for (std::size_t i = 0; i < walked_.size(); ++i) {
        const Document& doc = documents_[index_.at(walked_[i])];
        met_ = Met{Stage::Pages, i, Step::Render};
        if (outcomes[i].failure && !reads_unread_part(*outcomes[i].failure)) {
            add(layout_path(project_, doc.layout), *outcomes[i].failure, &doc.path);
        }
        std::vector<const FragmentLink*> missing;
        for (const FragmentLink& link : outcomes[i].fragments) {
            auto page = ids.find(link.page);
            if (page != ids.end() && !page->second.contains(link.fragment)) {
                missing.push_back(&link);
            }
        }
        report_links(doc, outcomes[i].broken, missing);
    }
}

} // namespace tarvik::checking
