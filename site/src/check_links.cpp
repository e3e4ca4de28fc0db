#include "checker.hpp"
#include "site/copy.hpp"
#include "site/document.hpp"
#include "site/gather.hpp"
#include "site/links.hpp"
#include "site/paths.hpp"

#include <map>
#include <unordered_map>

namespace tarvik::checking {
namespace {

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

} // namespace

// The links of a page's body, found once for all of the page's links that
// lead nowhere.
struct BodyLinks {
    std::optional<Span> front;
    // Where each target is written, and how many of those places are told.
    std::unordered_map<std::string_view, std::pair<std::vector<std::size_t>, std::size_t>> targets;
    // For a target holding "[" or "])<", where to look for its next place.
    std::map<std::string, std::size_t, std::less<>> searched;
};

void Checker::report_links(const Document& doc, const std::vector<std::string>& broken,
                           const std::vector<const FragmentLink*>& missing) {
    if (broken.empty() && missing.empty()) {
        return;
    }
    BodyLinks body;
    if (const std::string* text = text_of(doc.path); text != nullptr) {
        body.front = front_matter_of(doc.path, *text);
        if (body.front && !has_extension(doc.path, markdown_extension)) {
            for (auto& [url, places] : link_targets(*text, body.front->end)) {
                body.targets.emplace(url, std::pair(std::move(places), std::size_t{0}));
            }
        }
    }
    for (const std::string& url : broken) {
        report_link(doc, url, link_message(doc, url, " leads nowhere"), body);
    }
    for (const FragmentLink* link : missing) {
        std::string why = " leads to no id \"";
        why += link->fragment;
        why += "\" on its page";
        report_link(doc, link->url, link_message(doc, link->url, why), body);
    }
}

std::string Checker::link_message(const Document& doc, const std::string& url,
                                  std::string_view why) const {
    std::string message = "link \"";
    message += url;
    message += "\" on page ";
    message += relative(doc.path);
    message += why;
    return message;
}

std::optional<std::string> Checker::linked_page(std::string_view target) const {
    std::string_view path = target;
    if (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (page_urls_.contains(path)) {
        return std::string(path);
    }
    // A page's own file, "/blog/index.html" for the page "/blog", is the page.
    std::string_view as_page = path;
    if (as_page.size() > page_file.size() && as_page.ends_with(page_file) &&
        as_page[as_page.size() - page_file.size() - 1] == '/') {
        as_page.remove_suffix(page_file.size());
        if (as_page.size() > 1) {
            as_page.remove_suffix(1);
        }
        if (page_urls_.contains(as_page)) {
            return std::string(as_page);
        }
    }
    return std::nullopt;
}

void Checker::find_unplaced_copies() {
    if (!config_ || !config_->copy_files) {
        return;
    }
    for (const std::string& entry : *config_->copy_files) {
        if (auto name = file_name(entry); name && !copied_item(project_, entry)) {
            unplaced_copies_.emplace(*name);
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
        // The first step below the output directory, where a copy would stand.
        const std::string_view top = path.substr(1, path.find('/', 1) - 1);
        if (!linked_page(*target) && !copied_.contains(path.substr(1)) &&
            !unplaced_copies_.contains(top)) {
            broken.push_back(link.url);
        }
    }
    return broken;
}

std::vector<FragmentLink> Checker::fragment_links(const Document& doc,
                                                  const std::string& html) const {
    std::vector<FragmentLink> links;
    for (HtmlLink& link : html_links(html)) {
        std::size_t hash = link.url.find('#');
        if (hash == std::string::npos || hash + 1 == link.url.size()) {
            continue; // "#" alone is the top of a page
        }
        std::optional<std::string> page;
        if (link.url.find_first_not_of(' ') == hash) {
            page = doc.page->url;
        } else if (auto target = site_path(link.url, doc.page->url)) {
            page = linked_page(*target);
        }
        if (page) {
            std::string fragment = percent_decoded(std::string_view(link.url).substr(hash + 1));
            links.push_back({std::move(link.url), std::move(*page), std::move(fragment)});
        }
    }
    return links;
}

void Checker::report_link(const Document& doc, const std::string& url, const std::string& message,
                          BodyLinks& body) {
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
        } else if (has_extension(doc.path, markdown_extension)) {
            // A Markdown link's target is written as it stands, in any of
            // the forms a link can take, each place in turn; the renderer
            // writes what is not ASCII in a url as percent escapes, and the
            // text may have it either way.
            std::size_t& from = body.searched.try_emplace(url, front->end).first->second;
            for (const std::string& written : {url, percent_decoded(url)}) {
                if (std::size_t place = text->find(written, from); place != std::string::npos) {
                    from = place + written.size();
                    at = place;
                    break;
                }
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

} // namespace tarvik::checking
