#include "site/outputs.hpp"

#include "layout_engine/formatters.hpp"
#include "site/extensions.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace tarvik {
namespace {

constexpr std::string_view not_found_place = "404";
// A feed is fetched again and again by every reader that follows it, and
// each entry carries a whole page: the newest are what a reader shows, while
// all of them would make the feed about as large as the rest of the site.
constexpr std::size_t feed_entries = 20;

constexpr char xml_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The absolute address of a place below the output directory: its
// directory, where a server finds the page's index.html.
std::string address(std::string_view base_url, std::string_view below) {
    std::string s(base_url);
    layout::append_percent_encoded(below, s, "/");
    if (!below.empty()) {
        s += '/';
    }
    return s;
}

// `html`: the text is markup, as titles and descriptions are in pages.
void element(std::string& out, std::string_view indent, std::string_view name,
             std::string_view text, bool html = false) {
    out += indent;
    out += '<';
    out += name;
    out += html ? " type=\"html\">" : ">";
    layout::append_xml_escaped(text, out);
    out += "</";
    out += name;
    out += ">\n";
}

std::string sitemap(std::string_view base_url, const std::string& output,
                    const std::vector<RenderedPage>& pages) {
    // Sorted, so that the walk's order, which is the file system's, does not
    // show; a place two documents share is one page.
    std::set<std::string> addresses;
    for (const RenderedPage& page : pages) {
        if (auto below = path_below(page.output_dir, output)) {
            addresses.insert(address(base_url, *below));
        }
    }
    std::string s(xml_declaration);
    s += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const std::string& url : addresses) {
        s += "  <url>\n";
        element(s, "    ", "loc", url);
        s += "  </url>\n";
    }
    s += "</urlset>\n";
    return s;
}

const std::string* string_at(const layout::Value& v, std::initializer_list<std::string_view> path) {
    const layout::Value* at = &v;
    for (std::string_view step : path) {
        at = at->find(step);
        if (at == nullptr) {
            return nullptr;
        }
    }
    return at->kind() == layout::Value::Kind::String ? &at->as_string() : nullptr;
}

struct Entry {
    std::string date; // YYYY-MM-DD
    const layout::Value* page;
    const std::string* url;
};

// A page's date: its user_config's "date", else a date at the start of its
// file name, which is the last step of its url.
Result<std::optional<std::string>> date_of(const layout::Value& page, const std::string& url) {
    if (const std::string* date = string_at(page, {"data", "user_config", "date"})) {
        if (!layout::long_date(*date)) {
            return std::unexpected(bare(messages::feed_entry_bad_date(url, *date)));
        }
        return *date;
    }
    std::string_view name = url;
    name.remove_prefix(name.rfind('/') + 1);
    if (name.size() >= 10 && layout::long_date(name.substr(0, 10))) {
        return std::string(name.substr(0, 10));
    }
    return std::nullopt;
}

std::string timestamp(std::string_view date) {
    std::string s(date);
    s += "T00:00:00Z";
    return s;
}

std::string entry_xml(const std::string& base, const Entry& entry) {
    const std::string link = address(base, std::string_view(*entry.url).substr(1));
    const std::string* title = string_at(*entry.page, {"data", "title"});
    const std::string* summary = string_at(*entry.page, {"data", "description"});
    const std::string* content = string_at(*entry.page, {"content"});
    std::string s = "  <entry>\n";
    element(s, "    ", "title", title ? *title : *entry.url, true);
    s += "    <link href=\"";
    layout::append_xml_escaped(link, s);
    s += "\"/>\n";
    element(s, "    ", "id", link);
    element(s, "    ", "updated", timestamp(entry.date));
    if (summary) {
        element(s, "    ", "summary", *summary, true);
    }
    if (content) {
        element(s, "    ", "content", *content, true);
    }
    s += "  </entry>\n";
    return s;
}

// The feed of one listed folder, or nothing for one without dates.
Result<std::optional<OutputFile>> feed(const ProjectConfig& config, std::string_view folder,
                                       const layout::Value& listed, const layout::Value& site,
                                       const DocumentOf& document_of) {
    auto at_page = [&](TarvikError error, std::string_view url) {
        if (auto document = document_of ? document_of(url) : std::nullopt) {
            error.location = Location{std::move(*document), std::nullopt};
        }
        return std::unexpected(std::move(error));
    };
    std::vector<Entry> entries;
    std::optional<std::string> undated;
    for (const layout::Value& page : listed.elements()) {
        const std::string* url = string_at(page, {"url"});
        if (url == nullptr) {
            continue;
        }
        auto date = date_of(page, *url);
        if (!date) {
            return at_page(std::move(date.error()), *url);
        }
        if (!*date) {
            if (!undated) {
                undated = *url;
            }
            continue;
        }
        entries.push_back(Entry{std::move(**date), &page, url});
    }
    if (entries.empty()) {
        return std::nullopt;
    }
    if (undated) {
        return at_page(bare(messages::feed_entry_undated(*undated, folder)), *undated);
    }
    // Newest first; on one day, by the byte order of the urls, as a listing
    // walked backwards would have them.
    const std::size_t kept = std::min(entries.size(), feed_entries);
    std::ranges::partial_sort(entries, entries.begin() + static_cast<std::ptrdiff_t>(kept),
                              [](const Entry& a, const Entry& b) {
                                  return a.date != b.date ? a.date > b.date : *a.url > *b.url;
                              });
    entries.resize(kept);

    // The folder's place is where its pages are: a url without its last step.
    std::string_view first_url = *entries.front().url;
    const std::size_t last_slash = first_url.rfind('/');
    std::string_view place = last_slash == 0 ? "" : first_url.substr(1, last_slash - 1);
    const std::string& base = *config.base_url;
    const std::string home = address(base, place);
    // Named after the site where its settings name it, else after the folder.
    const layout::Value* settings = site.find("config");
    const std::string* site_name =
        settings ? string_at(*settings, {"user_config", "site_name"}) : nullptr;
    const std::string* author =
        settings ? string_at(*settings, {"user_config", "author"}) : nullptr;
    const std::string title = site_name ? *site_name : std::string(folder);

    std::string s(xml_declaration);
    s += "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    element(s, "  ", "title", title, true);
    s += "  <link href=\"";
    layout::append_xml_escaped(home, s);
    s += "\"/>\n  <link rel=\"self\" href=\"";
    layout::append_xml_escaped(home + std::string(feed_file), s);
    s += "\"/>\n";
    element(s, "  ", "id", home);
    element(s, "  ", "updated", timestamp(entries.front().date));
    s += "  <author>\n";
    element(s, "    ", "name", author ? *author : title);
    s += "  </author>\n";
    for (const Entry& entry : entries) {
        s += entry_xml(base, entry);
    }
    s += "</feed>\n";
    return OutputFile{std::string(place), std::string(feed_file), std::move(s)};
}

} // namespace

Result<std::vector<OutputFile>> output_files(const ProjectConfig& config, const std::string& output,
                                             const std::vector<RenderedPage>& pages,
                                             const layout::Value& site,
                                             const DocumentOf& document_of) {
    std::vector<OutputFile> files;
    if (extension_on(config, Extension::not_found)) {
        const std::string place = join_path(output, not_found_place);
        // The last page of the place, as its index.html is the last written.
        auto found =
            std::ranges::find(pages.rbegin(), pages.rend(), place, &RenderedPage::output_dir);
        if (found != pages.rend()) {
            files.push_back(OutputFile{"", std::string(not_found_file), found->html});
        }
    }
    if (!extension_on(config, Extension::feeds)) {
        return files;
    }
    files.push_back(
        OutputFile{"", std::string(sitemap_file), sitemap(*config.base_url, output, pages)});
    const layout::Value* listings = site.find("iter_content");
    for (const layout::Member& listing :
         listings ? listings->members() : std::span<const layout::Member>{}) {
        auto made = feed(config, listing.first, listing.second, site, document_of);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        if (*made) {
            files.push_back(std::move(**made));
        }
    }
    return files;
}

} // namespace tarvik
