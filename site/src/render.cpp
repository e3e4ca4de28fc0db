/*
 * Compiles layouts, renders pages with them, and tells from a compiled layout what it may read.
 * Layouts keeps one entry per name, filled on first use by whichever thread asks first and then
 * kept, failures included. Both get, for callers that render, and called, the loader behind calls
 * between layouts, go through that store. The questions about what a layout reads are answered by
 * any_path, which follows the calls from layout to layout and answers yes when in doubt.
 */
#include "site/render.hpp"

#include "layout_engine/formatters.hpp"
#include "site/config.hpp"
#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

TarvikError layout_failure(const layout::Error& error, const std::string& path) {
    return path.empty() ? from_error(error) : from_error(error, path);
}

// A name a "call" may give for a layout file: below layouts/, by a relative
// path of plain components.
bool is_layout_name(std::string_view name) {
    if (name.empty() || name.starts_with('/')) {
        return false;
    }
    // Each round tests one component: "posts/../card" fails at its second, and "posts/" fails too,
    // as the part after its last slash is empty.
    for (std::size_t begin = 0;;) {
        std::size_t end = name.find('/', begin);
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        begin = end + 1;
    }
}

} // namespace

std::expected<CompiledLayout, layout::Error> CompiledLayout::make(std::string name,
                                                                  std::string_view text,
                                                                  std::string path,
                                                                  const LayoutLanguage& language) {
    layout::LayoutEngine engine;
    engine.add_formatter("unescaped", layout::unescaped_writer());
    engine.set_default_formatter(layout::unescaped_writer());
    if (language.formatters) {
        engine.add_formatter("escape", layout::html_escaper());
        engine.add_formatter("url", layout::url_encoder());
        engine.add_formatter("date", layout::date_writer());
        engine.add_formatter("xml", layout::xml_escaper());
    }
    engine.set_loader(language.includes);
    auto compiled = layout::compile_template(text, language.options);
    if (!compiled) {
        // The name goes into the error here because compile_template is given only the text.
        compiled.error().template_name = name;
        return std::unexpected(std::move(compiled.error()));
    }
    // The engine finds the template by this name when a page is rendered. The layout keeps the
    // template beside the engine as well, for called() to hand out, so the move must come after
    // this line.
    engine.add_template(name, *compiled);
    return CompiledLayout(std::move(name), std::move(path), std::move(engine),
                          std::move(*compiled));
}

Result<CompiledLayout> compile_layout(std::string name, std::string_view text, std::string path) {
    auto made = CompiledLayout::make(std::move(name), text, path, {});
    if (!made) {
        return std::unexpected(layout_failure(made.error(), path));
    }
    return std::move(*made);
}

Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root,
                                std::string& scratch, bool handed_on) {
    auto done = layout.engine_.render_template_into(layout.name_, root, scratch);
    if (!done) {
        return std::unexpected(layout_failure(done.error(), layout.path_));
    }
    // A large page takes the buffer itself, which saves a copy but leaves `scratch` empty.
    // Otherwise the text is copied and `scratch` keeps its capacity for the next page.
    if (handed_on && scratch.size() >= large_page) {
        std::string page;
        page.swap(scratch);
        return page;
    }
    return std::string(scratch);
}

Result<std::string> render_page(const CompiledLayout& layout, const layout::Value& root) {
    std::string scratch;
    return render_page(layout, root, scratch);
}

Layouts::Layouts(const std::string& project, const ProjectConfig& config) : project_(project) {
    language_.options.optional = extension_on(config, Extension::optional);
    language_.options.listings = extension_on(config, Extension::listings);
    language_.formatters = extension_on(config, Extension::formatters);
    if (extension_on(config, Extension::includes)) {
        // The loader holds `this`, and each layout compiled with it carries it along, so this
        // object must outlive them.
        language_.includes = [this](std::string_view name) { return called(name); };
    }
}

// The entry for `name`, loaded if it was not yet. `mutex_` guards only the map and is released
// before loading, so a slow file holds up only the threads that want the same layout. The
// reference is used without that lock, which relies on entries staying where they are while the
// map grows.
const Layouts::Entry& Layouts::loaded(std::string_view name) {
    Entry* entry = nullptr;
    {
        std::shared_lock lock(mutex_);
        if (auto found = entries_.find(name); found != entries_.end()) {
            entry = &found->second;
        }
    }
    if (entry == nullptr) {
        std::scoped_lock lock(mutex_);
        // Another thread may have added the name between the two locks; try_emplace then gives
        // back its entry.
        entry = &entries_.try_emplace(std::string(name)).first->second;
    }
    // Pairs with the release store below: a thread that sees `ready` also sees everything load
    // wrote, and needs no lock.
    if (entry->ready.load(std::memory_order_acquire)) {
        return *entry;
    }
    std::scoped_lock lock(entry->mutex);
    // Tested again under the lock, since a thread that waited for it may find the loading done. A
    // failure is stored like a success, so the file is not read again.
    if (!entry->layout) {
        load(name, *entry);
        entry->ready.store(true, std::memory_order_release);
    }
    return *entry;
}

void Layouts::load(std::string_view name, Entry& entry) const {
    const std::string path = layout_path(project_, name);
    std::string relative = project_relative(path, project_);
    auto text = read_text_file(path);
    if (!text) {
        entry.missing = !exists(path);
        // Copied before the next line moves the error away. The plain message is for a calling
        // layout, the one with the file's path for get.
        entry.failure_as_called = text.error().message;
        entry.layout = std::unexpected(in_file(std::move(text.error()), std::move(relative)));
        return;
    }
    auto made = CompiledLayout::make(std::string(name), *text, relative, language_);
    if (!made) {
        entry.failure_as_called = made.error().message;
        entry.layout = std::unexpected(layout_failure(made.error(), relative));
    } else {
        entry.layout = std::move(*made);
    }
}

Result<const CompiledLayout*> Layouts::get(std::string_view name) {
    const Entry& entry = loaded(name);
    if (!*entry.layout) {
        return std::unexpected(entry.layout->error());
    }
    return &**entry.layout;
}

bool Layouts::any_path(std::string_view name, const PathTest& reads) {
    // A layout renders against the page's own context until a call gives it
    // another value, which the caller's own paths name.
    std::set<std::pair<std::string, bool>> seen; // a layout, and whether on the page's context
    // Layouts still to look at, each with its context. One called both with the root and with
    // another value is looked at once for each, and `seen` ends the walk where layouts call each
    // other in a circle.
    std::vector<std::pair<std::string, bool>> pending{{std::string(name), true}};
    while (!pending.empty()) {
        auto [next, own_context] = std::move(pending.back());
        pending.pop_back();
        if (!seen.emplace(next, own_context).second) {
            continue;
        }
        auto layout = get(next);
        if (!layout) {
            // Nothing is rendered with a layout that is not there; one that
            // fails otherwise may read anything.
            if (loaded(next).missing) {
                continue;
            }
            // The safe answer for callers, who may skip work only on a no.
            return true;
        }
        // Whole paths: a listed page's member lies five steps below the root.
        layout::Reach reach =
            layout::reach_of((*layout)->compiled(), std::numeric_limits<std::size_t>::max());
        const PathsRead read{reach.bound, own_context};
        if (std::ranges::any_of(reach.paths, [&](const auto& path) { return reads(path, read); })) {
            return true;
        }
        for (auto& [called, with_root] : reach.calls) {
            // Any other name a call cannot find, and renders nothing with.
            if (called == next || is_layout_name(called)) {
                // Once off the page's context, always off it: if "post" calls "card" with a listed
                // page and "card" passes its own root on to "icon", "icon" is still looked at with
                // false.
                pending.emplace_back(std::move(called), own_context && with_root);
            }
        }
    }
    return false;
}

bool Layouts::reads_listed_bodies(std::string_view name) {
    // In a layout called with another value than the root, `content` may be
    // any page's.
    return any_path(name, [](const std::vector<std::string>& path, const PathsRead& read) {
        auto content = std::ranges::find(path, "content");
        if (content == path.end()) {
            return false;
        }
        const bool page_may_be_bound = std::ranges::find(read.bound, "page") != read.bound.end();
        // Only page.content, on the page's own context and with `page` not rebound, is surely the
        // page's own body. A longer path such as page.data.content counts as a listed body too, to
        // be on the careful side.
        return !read.own_context || page_may_be_bound || content != path.begin() + 1 ||
               path.front() != "page";
    });
}

bool Layouts::reads_listings(std::string_view name) {
    // A value given to a call is named by the caller's own paths, so only
    // the layouts rendered on the page's context can reach the site from
    // their root.
    return any_path(name, [](const std::vector<std::string>& path, const PathsRead& read) {
        // An empty path is the whole root and `site` alone the whole site, so both include the
        // listings; site.config does not.
        return read.own_context &&
               (path.empty() ||
                (path.front() == "site" && (path.size() == 1 || path[1] == "iter_content")));
    });
}

// The names of all layouts, or nothing when the directory cannot be walked or even one layout may
// read a listed page's body.
std::optional<std::set<std::string, std::less<>>> Layouts::all_without_listed_bodies() {
    const std::string directory = join_path(project_, layouts_directory);
    std::set<std::string, std::less<>> names;
    auto walked = walk(directory, [&](const WalkEntry& entry) -> Result<void> {
        std::string_view path = entry.path;
        // The size test asks for at least one character between the directory's slash and the
        // extension, so a file named by the extension alone is no layout.
        if (entry.is_regular_file && path.size() > directory.size() + layout_extension.size() + 1 &&
            path.ends_with(layout_extension)) {
            // What is left is the name as a call gives it, such as "posts/card" for a file in the
            // subdirectory posts.
            path.remove_prefix(directory.size() + 1);
            path.remove_suffix(layout_extension.size());
            names.emplace(path);
        }
        return {};
    });
    if (!walked) {
        return std::nullopt;
    }
    for (const std::string& name : names) {
        if (reads_listed_bodies(name)) {
            return std::nullopt;
        }
    }
    return names;
}

// A null pointer says there is no such layout, an error that there is one but it cannot be used.
// The pointer leads into the stored entry, so it holds as long as that does.
std::expected<const layout::Template*, layout::Error> Layouts::called(std::string_view name) {
    if (!is_layout_name(name)) {
        return nullptr;
    }
    const Entry& entry = loaded(name);
    if (*entry.layout) {
        return &(*entry.layout)->template_;
    }
    if (entry.missing) {
        return nullptr;
    }
    return std::unexpected(layout::Error{entry.failure_as_called});
}

} // namespace tarvik
