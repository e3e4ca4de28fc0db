#include "site/check.hpp"

#include "site/config.hpp"
#include "site/copy.hpp"
#include "site/data.hpp"
#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/iter.hpp"
#include "site/jobs.hpp"
#include "site/links.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/records.hpp"
#include "site/render.hpp"
#include "tolmi/etolmi.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"
#include "vok/lexer.hpp"
#include "vok/parser.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace tarvik {
namespace {

// A stretch of a file's text, in bytes.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the value of the top-level statement for `key` starts in VOK text
// (a scalar, or the "[" or "|" that opens it), as the reader finds it:
// comments and keys inside sections are passed over.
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

// The token at byte `offset` of VOK text, a string with its quotes.
Span token_at(std::string_view text, std::size_t offset) {
    std::size_t end = offset + 1;
    if (text[offset] == '"') {
        end = std::min(text.find('"', offset + 1), text.size() - 1) + 1;
    }
    return Span{offset, end};
}

// The value given for `key`.
std::optional<Span> value_of(std::string_view text, std::string_view key) {
    auto at = value_offset_of(text, key);
    if (!at) {
        return std::nullopt;
    }
    return token_at(text, *at);
}

// The string `"entry"` in the list given for `key`; the list's "[" when it
// holds no such string.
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

// Where the front matter of a content document stands.
std::optional<Span> front_matter_of(std::string_view document) {
    auto parts = tolmi::split_content(document);
    if (!parts) {
        return std::nullopt;
    }
    const auto begin = static_cast<std::size_t>(parts->front_matter.data() - document.data());
    return Span{begin, begin + parts->front_matter.size()};
}

// The Tolmi links and images of a body by target, each with where its
// target is written, in the order of the text, from `from` on; each byte is
// looked at once. A target holding "[" or "])<" is not among them.
std::unordered_map<std::string_view, std::vector<std::size_t>> link_targets(std::string_view text,
                                                                            std::size_t from) {
    constexpr std::string_view close = "])<";
    std::unordered_map<std::string_view, std::vector<std::size_t>> targets;
    for (std::size_t after = from;;) {
        std::size_t end = text.find(close, after);
        if (end == std::string_view::npos) {
            return targets;
        }
        std::size_t open = text.substr(after, end - after).rfind('[');
        if (open != std::string_view::npos) {
            open += after;
            targets[text.substr(open + 1, end - open - 1)].push_back(open + 1);
        }
        after = end + close.size();
    }
}

// The links of a page's body, found once for all of the page's links that
// lead nowhere.
struct BodyLinks {
    std::optional<Span> front;
    // Where each target is written, and how many of those places are told.
    std::unordered_map<std::string_view, std::pair<std::vector<std::size_t>, std::size_t>> targets;
    // For a target holding "[" or "])<", where to look for its next place.
    std::map<std::string, std::size_t, std::less<>> searched;
};

// A copied file's place below the output directory as a link would name it:
// spelled without "." steps or doubled separators.
std::string tidy(std::string_view path) {
    std::string out;
    if (path.starts_with('/')) {
        out = "/";
    }
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = std::min(path.find('/', at), path.size());
        std::string_view step = path.substr(at, slash - at);
        if (!step.empty() && step != ".") {
            if (!out.empty() && !out.ends_with('/')) {
                out += '/';
            }
            out += step;
        }
        at = slash + 1;
    }
    return out.empty() ? std::string(".") : out;
}

// Where `value` is written between `quotes` (any of them) in `text`: the
// offset of its first character.
std::size_t find_quoted(std::string_view text, std::string_view value, std::string_view quotes) {
    for (char quote : quotes) {
        std::string quoted(1, quote);
        quoted += value;
        quoted += quote;
        if (std::size_t at = text.find(quoted); at != std::string_view::npos) {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

TarvikError system_error(std::errc code) {
    return io_error(std::make_error_code(code));
}

// One document of the project, read once whether the walk or a listing
// meets it first.
struct Document {
    std::string path;
    std::optional<Page> page; // absent when it failed to read
    std::string layout;
    std::string output_dir;
};

class Checker {
public:
    explicit Checker(const std::string& project) : project_(project) {}

    CheckReport run();

private:
    std::string relative(const std::string& path) const {
        return shown(project_relative(path, project_));
    }

    void add(Severity severity, const std::string& path, std::optional<unicode::Position> start,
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
        problems_.push_back(std::move(problem));
    }

    void add(const std::string& path, const TarvikError& error, const std::string* page = nullptr) {
        std::optional<unicode::Position> at;
        if (error.location) {
            at = error.location->position;
        }
        add(Severity::Error, path, at, std::nullopt, error.message, page);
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
    void add_at(const std::string& path, std::optional<Span> span, const TarvikError& error,
                const std::string* page = nullptr) {
        const std::string* text = text_of(path);
        if (text == nullptr || !span) {
            add(Severity::Error, path, std::nullopt, std::nullopt, error.message, page);
            return;
        }
        add_span(Severity::Error, path, *text, *span, error.message, page);
    }

    // A problem at a stretch of `text`, a text of texts_. Its positions are
    // counted on from the last one found in that text when it stands before:
    // the links of a page are found in the order they are written.
    void add_span(Severity severity, const std::string& path, const std::string& text, Span span,
                  std::string message, const std::string* page) {
        unicode::Position& last = last_positions_[&text];
        const unicode::Position start = unicode::position_at(
            text, span.begin, last.offset <= span.begin ? last : unicode::Position{});
        last = unicode::position_at(text, span.end, start);
        add(severity, path, start, last, std::move(message), page);
    }

    void add_at_config(std::optional<Span> (*find)(std::string_view, std::string_view,
                                                   std::string_view),
                       std::string_view key, std::string_view entry, const TarvikError& error) {
        const std::string* text = text_of(config_path_);
        add_at(config_path_, text != nullptr ? find(*text, key, entry) : std::nullopt, error);
    }

    void add_at_config_value(std::string_view key, const TarvikError& error) {
        const std::string* text = text_of(config_path_);
        add_at(config_path_, text != nullptr ? value_of(*text, key) : std::nullopt, error);
    }

    void check_listings();
    void find_all_documents();
    void check_data();
    void read_documents();
    void check_layouts();
    void render_pages();
    void check_output();
    // The links of a rendered page that lead nowhere; safe on several threads.
    std::vector<std::string> broken_links(const Document& document, const std::string& html) const;
    void report_link(const Document& document, const std::string& url, BodyLinks& body);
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
    // Pages are rendered only against a complete context: with a listing or
    // the data missing, a layout would fail where the site is fine.
    bool context_complete_ = true;

    std::vector<std::pair<std::string, std::vector<std::string>>> listings_;
    std::vector<std::string> walked_; // the documents of the walk
    std::optional<DataMap> data_;
    std::vector<std::string> data_paths_;
    std::vector<Document> documents_; // walked first, then those only listed
    std::unordered_map<std::string, std::size_t> index_;
    std::map<std::string, std::optional<CompiledLayout>, std::less<>> layouts_;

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
    std::set<std::tuple<std::string, std::size_t, std::string>> reported_links_;
    // Every string of the data files and config.vok (the text between two
    // quotes), at the first place it is written.
    std::optional<std::unordered_map<std::string_view, std::pair<std::string, std::size_t>>>
        shared_strings_;
    void index_shared_strings();

    std::vector<Problem> problems_;
    std::map<std::string, std::string, std::less<>> sources_; // problem file -> path read
    std::unordered_map<std::string, std::optional<std::string>> texts_;
    std::unordered_map<const std::string*, unicode::Position> last_positions_;
};

void Checker::check_listings() {
    if (!config_ || !config_->iter_content) {
        return;
    }
    std::set<std::string, std::less<>> seen;
    for (const std::string& entry : *config_->iter_content) {
        if (!seen.insert(entry).second) {
            continue;
        }
        std::string directory = join_path(project_, entry);
        if (!is_directory(directory)) {
            continue;
        }
        std::vector<std::string> documents;
        if (auto listed = listed_documents(directory, documents); !listed) {
            // The entry of iter_content asked for the listing that failed.
            add_at_config(list_entry_of, "iter_content", entry, listed.error());
            context_complete_ = false;
        }
        listings_.emplace_back(entry, std::move(documents));
    }
}

void Checker::find_all_documents() {
    std::string last;
    if (auto walked = find_documents(project_, walked_, &last); !walked) {
        // A project directory that cannot be entered at all has already made
        // its config.vok unreadable; that problem says it.
        if (!last.empty() || config_) {
            add(last.empty() ? project_ : last, walked.error());
        }
    }
    // Problems of one file follow another in the order of a walk by name, on
    // every machine alike.
    std::ranges::stable_sort(walked_, walks_before);
}

void Checker::check_data() {
    auto files = data_files(project_);
    if (!files) {
        add(join_path(project_, data_directory), files.error());
        context_complete_ = false;
        return;
    }
    if (!*files) {
        return;
    }
    DataMap map;
    data_paths_ = **files;
    for (const std::string& path : **files) {
        auto file = read_data_file(path);
        if (!file) {
            add(path, file.error());
            context_complete_ = false;
            continue;
        }
        auto file_stem = data_stem(path);
        if (!file_stem) {
            add(path, file_stem.error());
            context_complete_ = false;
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
    auto read_one = [&](std::size_t i, tolmi::Scratch& scratch) -> Result<void> {
        Document& doc = documents_[i];
        auto read = read_document(dist_dir, doc.path, project_, scratch);
        if (!read) {
            failures[i] = std::move(read.error());
            return {};
        }
        doc.layout = read->page.data.layout;
        doc.output_dir = std::move(read->output_dir);
        doc.page = std::move(read->page);
        return {};
    };
    if (auto done = run_in_order<tolmi::Scratch>(documents_.size(), job_count(), read_one); !done) {
        add(project_, done.error()); // out of memory, the one failure a task can end with
        context_complete_ = false;
    }
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        const Document& doc = documents_[i];
        if (failures[i]) {
            auto entry = listed.find(doc.path);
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
                context_complete_ = false;
            }
        } else if (walked.contains(doc.path)) {
            page_urls_.insert(doc.page->url);
        }
    }
}

void Checker::check_layouts() {
    for (const std::string& walked : walked_) {
        Document& doc = documents_[index_.at(walked)];
        if (!doc.page || layouts_.contains(doc.layout)) {
            continue;
        }
        std::string path = layout_path(project_, doc.layout);
        auto text = read_text_file(path);
        if (!text) {
            if (!exists(path)) {
                // Each page naming a missing layout is told so at its layout line;
                // the layout is looked for again for the next page.
                const std::string* document_text = text_of(doc.path);
                std::optional<Span> span;
                if (document_text != nullptr) {
                    const std::string_view text_read = *document_text;
                    if (auto front = front_matter_of(text_read)) {
                        if (auto at = value_offset_of(
                                text_read.substr(front->begin, front->end - front->begin),
                                "layout")) {
                            span = token_at(text_read, front->begin + *at);
                        }
                    }
                }
                add_at(doc.path, span, text.error());
                continue;
            }
            add(path, text.error());
            layouts_.emplace(doc.layout, std::nullopt);
            continue;
        }
        auto compiled = compile_layout(doc.layout, *text, relative(path));
        if (!compiled) {
            add(path, compiled.error());
            layouts_.emplace(doc.layout, std::nullopt);
            continue;
        }
        texts_.emplace(path, std::move(*text));
        layouts_.emplace(doc.layout, std::move(*compiled));
    }
}

void Checker::render_pages() {
    if (!config_ || !context_complete_) {
        return;
    }
    std::optional<IterContentValues> iter_values;
    std::vector<std::optional<layout::Value>> values(documents_.size());
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        if (documents_[i].page) {
            values[i] = to_value(*documents_[i].page);
        }
    }
    if (config_->iter_content) {
        iter_values.emplace();
        for (const auto& [entry, paths] : listings_) {
            std::vector<layout::Value>& list = (*iter_values)[entry];
            for (const std::string& path : paths) {
                list.push_back(*values[index_.at(path)]);
            }
        }
    }
    const SharedContext shared = shared_context(*config_, std::move(iter_values), data_);

    // Every page the walk found is rendered; documents met only in a listing
    // are no pages of their own. Pages are rendered on every core, each
    // keeping what it found in its own place; the problems are told after,
    // in walk order.
    struct Rendered {
        std::optional<TarvikError> failure;
        std::vector<std::string> broken;
    };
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
        } else {
            outcomes[i].broken = broken_links(doc, *html);
        }
        return {};
    };
    if (auto done = run_in_order<std::string>(walked_.size(), job_count(), render_one); !done) {
        add(project_, done.error()); // out of memory, the one failure a task can end with
    }
    for (std::size_t i = 0; i < walked_.size(); ++i) {
        const Document& doc = documents_[index_.at(walked_[i])];
        if (outcomes[i].failure) {
            add(layout_path(project_, doc.layout), *outcomes[i].failure, &doc.path);
        }
        if (outcomes[i].broken.empty()) {
            continue;
        }
        BodyLinks body;
        if (const std::string* text = text_of(doc.path); text != nullptr) {
            body.front = front_matter_of(*text);
            if (body.front) {
                for (auto& [url, places] : link_targets(*text, body.front->end)) {
                    body.targets.emplace(url, std::pair(std::move(places), std::size_t{0}));
                }
            }
        }
        for (const std::string& url : outcomes[i].broken) {
            report_link(doc, url, body);
        }
    }
}

std::vector<std::string> Checker::broken_links(const Document& doc, const std::string& html) const {
    std::vector<std::string> broken;
    for (const HtmlLink& link : html_links(html)) {
        auto target = site_path(link.url, doc.page->url);
        if (!target) {
            continue;
        }
        std::string_view path = *target;
        if (path.size() > 1 && path.ends_with('/')) {
            path.remove_suffix(1);
        }
        // A page's own file, "/blog/index.html" for the page "/blog", is the page.
        std::string_view as_page = path;
        if (as_page.size() > page_file.size() && as_page.ends_with(page_file) &&
            as_page[as_page.size() - page_file.size() - 1] == '/') {
            as_page.remove_suffix(page_file.size());
            if (as_page.size() > 1) {
                as_page.remove_suffix(1);
            }
        }
        if (!page_urls_.contains(path) && !page_urls_.contains(as_page) &&
            !copied_.contains(path.substr(1))) {
            broken.push_back(link.url);
        }
    }
    return broken;
}

void Checker::report_link(const Document& doc, const std::string& url, BodyLinks& body) {
    std::string message = "link \"";
    message += url;
    message += "\" on page ";
    message += relative(doc.path);
    message += " leads nowhere";

    // The link's source: a Tolmi link or image of the page's body, each one
    // in turn when several lead to the same place; else the layout's text; else
    // a value the layout wrote, from the page's front matter, a data file or
    // config.vok.
    const std::string* text = text_of(doc.path);
    const std::optional<Span>& front = body.front;
    if (front) {
        std::size_t at = std::string::npos;
        if (auto found = body.targets.find(url); found != body.targets.end()) {
            auto& [places, told] = found->second;
            if (told < places.size()) {
                at = places[told++];
            }
        } else if (url.find('[') != std::string::npos || url.find("])<") != std::string::npos) {
            std::size_t& from = body.searched.try_emplace(url, front->end).first->second;
            std::string target = "[";
            target += url;
            target += "])<";
            if (std::size_t place = text->find(target, from); place != std::string::npos) {
                from = place + target.size();
                at = place + 1;
            }
        }
        if (at != std::string::npos) {
            add_span(Severity::Warning, doc.path, *text, Span{at, at + url.size()}, message,
                     &doc.path);
            return;
        }
    }
    std::string layout = layout_path(project_, doc.layout);
    const std::string* layout_text = text_of(layout);
    if (layout_text != nullptr &&
        report_link_once(layout, find_quoted(*layout_text, url, "\"'"), url, message, doc)) {
        return;
    }
    if (front) {
        std::size_t at = find_quoted(std::string_view(*text).substr(0, front->end), url, "\"");
        if (at != std::string::npos) {
            add_span(Severity::Warning, doc.path, *text, Span{at, at + url.size()}, message,
                     &doc.path);
            return;
        }
    }
    if (!shared_strings_) {
        index_shared_strings();
    }
    if (auto found = shared_strings_->find(url);
        found != shared_strings_->end() &&
        report_link_once(found->second.first, found->second.second, url, message, doc)) {
        return;
    }
    if (layout_text != nullptr &&
        report_link_once(layout, layout_text->find(url), url, message, doc)) {
        return;
    }
    add(Severity::Warning, doc.path, std::nullopt, std::nullopt, message, &doc.path);
}

void Checker::index_shared_strings() {
    shared_strings_.emplace();
    std::vector<std::string> sources = data_paths_;
    sources.push_back(config_path_);
    for (const std::string& path : sources) {
        const std::string* text = text_of(path);
        if (text == nullptr) {
            continue;
        }
        // Every two quotes in a row, so that a quote in a comment cannot pair
        // the rest of the file the wrong way.
        std::size_t open = text->find('"');
        while (open != std::string::npos) {
            std::size_t close = text->find('"', open + 1);
            if (close == std::string::npos) {
                break;
            }
            shared_strings_->try_emplace(std::string_view(*text).substr(open + 1, close - open - 1),
                                         path, open + 1);
            open = close;
        }
    }
}

// A link written once for many pages, in a layout or a shared value, is told
// once, for the first page it fails on. False when it is not written at `at`.
bool Checker::report_link_once(const std::string& path, std::size_t at, const std::string& url,
                               const std::string& message, const Document& doc) {
    if (at == std::string::npos) {
        return false;
    }
    if (reported_links_.emplace(path, at, url).second) {
        add_span(Severity::Warning, path, *text_of(path), Span{at, at + url.size()}, message,
                 &doc.path);
    }
    return true;
}

// What writing one page would meet, as the output directory stands: the
// failure and the path that causes it. The output directory is followed as
// the user named it; below it, a link or anything but a directory on the
// way, or anything but a regular file at the page's place, is refused.
std::pair<std::optional<TarvikError>, std::string> predict_page_write(const std::string& output,
                                                                      const std::string& directory,
                                                                      const std::string& file) {
    auto not_writable = [](const std::string& path) {
        return ::access(path.c_str(), W_OK | X_OK) != 0;
    };
    // A place that exists but is no directory: the last one to make "exists",
    // one on the way to a deeper one is "not a directory".
    auto in_the_way = [](bool last) {
        return system_error(last ? std::errc::file_exists : std::errc::not_a_directory);
    };
    if (!is_directory(output)) {
        // Made by path like any directory, up from the nearest that exists.
        std::string existing = directory;
        for (;;) {
            if (auto st = status(existing); st) {
                if (st->type != FileType::Directory) {
                    return {in_the_way(existing == directory), existing};
                }
                if (not_writable(existing)) {
                    return {system_error(std::errc::permission_denied), existing};
                }
                return {std::nullopt, existing};
            }
            std::size_t slash = existing.rfind('/');
            if (slash == std::string::npos || slash == 0) {
                return {std::nullopt, existing};
            }
            existing.resize(slash);
        }
    }
    std::string_view below = std::string_view(directory).substr(
        std::min(directory.size(), directory.starts_with(output) ? output.size() : 0));
    std::string current = output;
    while (!below.empty()) {
        std::size_t slash = std::min(below.find('/'), below.size());
        std::string_view part = below.substr(0, slash);
        below.remove_prefix(std::min(below.size(), slash + 1));
        if (part.empty()) {
            continue;
        }
        std::string parent = current;
        current = join_path(current, part);
        auto st = symlink_status(current);
        if (!st) {
            if (not_writable(parent)) {
                return {system_error(std::errc::permission_denied), parent};
            }
            return {std::nullopt, current};
        }
        if (st->type == FileType::Symlink) {
            return {written_through_link(current), current};
        }
        if (st->type != FileType::Directory) {
            return {in_the_way(below.find_first_not_of('/') == std::string_view::npos), current};
        }
    }
    auto st = symlink_status(file);
    if (!st) {
        if (not_writable(current)) {
            return {system_error(std::errc::permission_denied), current};
        }
        return {std::nullopt, file};
    }
    switch (st->type) {
    case FileType::Symlink:
        return {written_through_link(file), file};
    case FileType::Directory:
        return {system_error(std::errc::is_a_directory), file};
    case FileType::Regular:
        if (::access(file.c_str(), W_OK) != 0) {
            return {system_error(std::errc::permission_denied), file};
        }
        return {std::nullopt, file};
    default:
        return {bare(messages::write_refused(file)), file};
    }
}

// The writing of the pages and the copying of the listed files, tried
// without writing: a failure the build would meet is predicted from what is
// on disk now. Also gathers the files the site will hold, for the links.
void Checker::check_output() {
    if (!config_) {
        return;
    }
    const std::string output = join_path(project_, config_->dist_dir);
    std::set<std::string> blocked; // reported once each
    bool output_made = is_directory(output);
    std::unordered_set<std::string> written;
    for (const std::string& path : walked_) {
        const Document& doc = documents_[index_.at(path)];
        if (!doc.page) {
            continue;
        }
        std::string file = join_path(doc.output_dir, page_file);
        written.insert(file);
        auto [failure, existing] = predict_page_write(output, doc.output_dir, file);
        if (!failure) {
            output_made = true;
            continue;
        }
        if (!blocked.insert(existing).second) {
            continue;
        }
        // A place above the output directory is dist_dir's doing.
        if (existing.size() <= output.size()) {
            add_at_config_value("dist_dir", *failure);
        } else {
            add(doc.path, *failure);
        }
    }

    if (!config_->copy_files) {
        return;
    }
    // The build copies only once every page is written.
    const bool report_copies = blocked.empty();
    for (const std::string& entry : *config_->copy_files) {
        auto found = copied_item(project_, entry);
        if (!found) {
            if (report_copies) {
                add_at_config(list_entry_of, "copy_files", entry, found.error());
            }
            continue;
        }
        const std::string& item = *found;
        auto plan = plan_copy(item, output);
        if (!plan) {
            if (report_copies) {
                add_at_config(list_entry_of, "copy_files", entry, plan.error());
            }
            continue;
        }
        // The copier creates directories one level deep at most, so the output
        // directory itself must be there, made by the pages or already. A
        // single file is looked at before that: a named pipe is refused first.
        const bool directory = is_directory(item);
        if (report_copies && !output_made && (!plan->empty() || directory)) {
            std::optional<std::string> refusal;
            if (!directory && !plan->empty()) {
                refusal = copy_refusal(plan->front());
            }
            add_at_config(
                list_entry_of, "copy_files", entry,
                converted(Source::Copy, refusal ? *refusal
                                                : os_error_text(std::make_error_code(
                                                      std::errc::no_such_file_or_directory))));
            continue;
        }
        // The copier stops at the first file it cannot copy: a source that is
        // gone or no regular file (a named pipe), or a destination taken.
        bool reported = false;
        for (const PlannedCopy& copy : *plan) {
            if (report_copies && !reported) {
                std::optional<std::string> failure = copy_refusal(copy);
                if (!failure && written.contains(copy.destination)) {
                    failure = messages::destination_exists(copy.destination);
                }
                if (failure) {
                    add_at_config(list_entry_of, "copy_files", entry,
                                  converted(Source::Copy, *failure));
                    reported = true;
                }
            }
            written.insert(copy.destination);
            if (auto below = path_below(copy.destination, output)) {
                copied_.insert(tidy(*below));
            }
        }
    }
}

void Checker::finish() {
    for (Problem& problem : problems_) {
        if (!problem.start) {
            continue;
        }
        if (const std::string* text = text_of(sources_.at(problem.file)); text != nullptr) {
            set_source_line(problem, *text);
        }
    }
    // Files in walk order, by name; within a file by position, problems
    // without one first; equal places keep the order they were found in.
    std::ranges::stable_sort(problems_, [](const Problem& a, const Problem& b) {
        if (a.file != b.file) {
            return walks_before(a.file, b.file);
        }
        std::size_t at_a = a.start ? a.start->offset + 1 : 0;
        std::size_t at_b = b.start ? b.start->offset + 1 : 0;
        return at_a < at_b;
    });
    // The same file under two spellings (a listed directory written as
    // "./blog") gives the same problem twice.
    auto repeated = std::ranges::unique(problems_);
    problems_.erase(repeated.begin(), repeated.end());
}

CheckReport Checker::run() {
    config_path_ = join_path(project_, config_file);
    if (auto config = read_config(project_); config) {
        config_ = std::move(*config);
    } else {
        add(config_path_, config.error());
        context_complete_ = false;
    }
    check_listings();
    find_all_documents();
    check_data();
    read_documents();
    check_layouts();
    // The output is planned before rendering so that links to copied files
    // are known.
    check_output();
    render_pages();
    finish();
    return CheckReport{std::move(problems_), walked_.size()};
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    std::string text = std::to_string(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

} // namespace

std::size_t CheckReport::errors() const {
    return static_cast<std::size_t>(
        std::ranges::count(problems, Severity::Error, &Problem::severity));
}

std::size_t CheckReport::warnings() const {
    return static_cast<std::size_t>(
        std::ranges::count(problems, Severity::Warning, &Problem::severity));
}

std::size_t CheckReport::files() const {
    std::set<std::string_view> files;
    for (const Problem& problem : problems) {
        files.insert(problem.file);
    }
    return files.size();
}

CheckReport check_project(const std::string& project) {
    return Checker(project).run();
}

void set_source_line(Problem& problem, std::string_view text) {
    problem.source_line.clear();
    problem.source_column = 0;
    if (!problem.start) {
        return;
    }
    auto continues = [&](std::size_t at) { return unicode::is_continuation_byte(text[at]); };
    // Lines end as positions count them: at "\n", "\r\n" or a lone "\r".
    auto ends_line = [&](std::size_t at) { return text[at] == '\n' || text[at] == '\r'; };
    const std::size_t at = std::min(problem.start->offset, text.size());
    // Back to the line's start or excerpt_reach characters before `at`, and on
    // to its end or as many after; a line is never read whole.
    std::size_t begin = at;
    std::size_t before = 0;
    while (begin > 0 && !ends_line(begin - 1) && before < excerpt_reach) {
        --begin;
        while (begin > 0 && continues(begin) && !ends_line(begin - 1)) {
            --begin;
        }
        ++before;
    }
    std::size_t end = at;
    for (std::size_t after = 0; end < text.size() && !ends_line(end) && after < excerpt_reach;
         ++after) {
        ++end;
        while (end < text.size() && continues(end)) {
            ++end;
        }
    }
    const bool cut_before = begin > 0 && !ends_line(begin - 1);
    const bool cut_after = end < text.size() && !ends_line(end);
    constexpr std::string_view cut = "\u2026";
    if (cut_before) {
        problem.source_line = cut;
    }
    problem.source_line += text.substr(begin, end - begin);
    if (cut_after) {
        problem.source_line += cut;
    }
    problem.source_column = before + (cut_before ? 1 : 0);
}

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            // The control pictures: U+2400 for NUL on, U+2421 for DEL.
            unicode::append_utf8(out, U'\u2400' + (byte == 0x7F ? 0x21U : byte));
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, which some terminals take as escapes too.
            unicode::append_utf8(out, unicode::replacement_character);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string format_problem(const Problem& problem) {
    std::string text = visible(problem.file);
    if (problem.start) {
        text += ':';
        text += std::to_string(problem.start->line);
        text += ':';
        text += std::to_string(problem.start->column);
    }
    text += ": ";
    if (problem.severity == Severity::Warning) {
        text += "warning: ";
    }
    text += visible(problem.message);
    text += '\n';
    if (problem.page && problem.severity == Severity::Error) {
        text += "  rendering page ";
        text += visible(*problem.page);
        text += '\n';
    }
    if (problem.start && !problem.source_line.empty()) {
        text += "    ";
        text += visible(problem.source_line);
        text += "\n    ";
        // Tabs stay tabs under the line, so the caret lines up however wide
        // the terminal shows them.
        std::u32string before = unicode::decode_lossy(problem.source_line);
        std::size_t column = std::min(problem.source_column, before.size());
        for (std::size_t i = 0; i < column; ++i) {
            text += before[i] == U'\t' ? '\t' : ' ';
        }
        text += "^\n";
    }
    return text;
}

std::string summary_line(const CheckReport& report) {
    if (report.problems.empty()) {
        return "No problems in " + plural(report.pages, "page", "pages") + ".";
    }
    return plural(report.problems.size(), "problem", "problems") + " in " +
           plural(report.files(), "file", "files") + ".";
}

} // namespace tarvik
