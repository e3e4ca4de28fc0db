#pragma once

// Page rendering: a page's value tree through the layout its front matter
// names. A layout is compiled once per build into an engine of its own and
// reused by every page that names it.

#include "layout_engine/engine.hpp"
#include "layout_engine/value.hpp"
#include "site/error.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

struct ProjectConfig;

// What a project's extensions add to its layouts' language.
struct LayoutLanguage {
    layout::Options options; // `optional`, `listings`
    bool formatters = false; // escape, url, date, xml beside unescaped
    layout::Loader includes; // finds the layouts a "call" names, with `includes`
};

// One compiled layout. Without includes its engine knows no other template,
// so a "call" tag can name only the layout itself; no value is ever
// HTML-escaped but through a formatter that says so.
class CompiledLayout {
public:
    const layout::Template& compiled() const { return template_; }

private:
    friend Result<CompiledLayout> compile_layout(std::string name, std::string_view text,
                                                 std::string path);
    friend Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                           std::string& scratch, bool handed_on);
    friend class Layouts;

    // The engine's own failure, for a caller that reports it otherwise.
    static std::expected<CompiledLayout, layout::Error>
    make(std::string name, std::string_view text, std::string path, const LayoutLanguage& language);

    CompiledLayout(std::string name, std::string path, layout::LayoutEngine engine,
                   layout::Template compiled)
        : name_(std::move(name)), path_(std::move(path)), engine_(std::move(engine)),
          template_(std::move(compiled)) {}

    std::string name_;
    std::string path_; // of the layout file, relative to the project, for errors
    layout::LayoutEngine engine_;
    layout::Template template_; // as other layouts call it
};

// A layout in the plain language. `path` is the layout file's, relative to
// the project: failures of the layout, compiling or rendering, are located
// there (nowhere without it).
Result<CompiledLayout> compile_layout(std::string name, std::string_view text,
                                      std::string path = {});

// Renders the layout against a page's root {data, page, site}. The page is
// rendered into `scratch` and copied out at its exact size: every page is
// held until the site is written, and a string grown by doubling would keep
// up to as much again in unused capacity. A caller rendering many pages
// keeps one scratch per thread; a layout is shared by every thread.
// `handed_on`: the page is written and freed at once, so a large one is
// taken out of the scratch rather than held twice while copied.
Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                std::string& scratch, bool handed_on = false);
inline constexpr std::size_t large_page = std::size_t{1} << 20;
Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root);

// The layouts of one build, each read and compiled when a page or, with
// `includes`, a "call" first names it, by whichever thread gets there first
// while the others naming it wait. Failures are kept too: the outcome of a
// layout is a function of its name, so every page naming a faulty layout
// fails with the same text, and the first such page in walk order is the
// one reported.
class Layouts {
public:
    // The project is kept by reference and must outlive the layouts.
    Layouts(const std::string& project, const ProjectConfig& config);
    Layouts(const Layouts&) = delete;
    Layouts& operator=(const Layouts&) = delete;

    Result<const CompiledLayout*> get(std::string_view name);

    // Whether a page rendered with the layout `name` may read the body of a
    // page listed under iter_content: through a path naming `content`, other
    // than the page's own `page.content`, in it or in a layout it calls (in
    // one called with another value than the root, any such path). It may
    // say so of layouts that do not, never the other way; a called layout
    // that cannot be read or compiled may.
    bool reads_listed_bodies(std::string_view name);
    // Whether a page rendered with the layout `name` may read the listings
    // (site.iter_content), the site or the root as a whole, in it or in a
    // layout it calls with the root; a page that does not renders alike
    // before the listings are read. Like reads_listed_bodies, it may say so
    // of layouts that do not, never the other way.
    bool reads_listings(std::string_view name);
    // Every layout under layouts/, loaded for the pages, when none of them
    // reads_listed_bodies; nothing when one may, or the folder cannot be
    // walked.
    std::optional<std::set<std::string, std::less<>>> all_without_listed_bodies();

private:
    // What a layout's paths are read against: the names "with" and "for"
    // bind in it, and whether it renders on the page's own context.
    struct PathsRead {
        const std::vector<std::string>& bound;
        bool own_context;
    };
    using PathTest = std::function<bool(const std::vector<std::string>&, const PathsRead&)>;
    // Whether `reads` holds of a path of the layout `name` or of a layout it
    // calls, or one of them cannot be read or compiled.
    bool any_path(std::string_view name, const PathTest& reads);

    struct Entry {
        std::mutex mutex;
        // Set once `layout` is, so that the many calls of every page find a
        // layout loaded already without taking a lock.
        std::atomic<bool> ready = false;
        std::optional<Result<CompiledLayout>> layout; // nothing until first named
        bool missing = false;                         // no such file
        std::string failure_as_called;                // the failure without its prefix
    };

    // The entry of the name, read and compiled by the time it is returned,
    // and never changed after.
    const Entry& loaded(std::string_view name);
    void load(std::string_view name, Entry& entry) const;
    std::expected<const layout::Template*, layout::Error> called(std::string_view name);

    const std::string& project_;
    LayoutLanguage language_;
    // Held shared to look a name up, alone to add one.
    std::shared_mutex mutex_;
    // A map keeps each entry in place while others are added.
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace tarvik
