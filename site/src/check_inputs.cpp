#include "checker.hpp"
#include "site/config.hpp"
#include "site/data.hpp"
#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/iter.hpp"
#include "site/jobs.hpp"
#include "site/paths.hpp"
#include "site/records.hpp"
#include "site/render.hpp"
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

std::optional<Span> front_matter_of(std::string_view document) {
    auto parts = tolmi::split_content(document);
    if (!parts) {
        return std::nullopt;
    }
    const auto begin = static_cast<std::size_t>(parts->front_matter.data() - document.data());
    return Span{begin, begin + parts->front_matter.size()};
}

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
        report_links(doc, outcomes[i].broken);
    }
}

} // namespace tarvik::checking
