/*
 * Keeps a site plan up to date as project files change, rendering again the pages that a change
 * can reach. build() makes the whole plan and, where documents and pages match one to one, keeps a
 * State; without one, update() falls back to build(). update() sorts the changed paths into
 * documents, layouts and data, widens them to a set of dirty pages through the Needs of their
 * layouts, and puts the new HTML into a second plan. The two plans then swap roles, and
 * shared_plan() counts its handles so that a plan still held is not written to.
 */
#include "site/incremental.hpp"

#include "site/data.hpp"
#include "site/document.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "site/render.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarvik {
namespace {

// What the pages of one layout may read besides themselves.
struct Needs {
    std::set<std::string, std::less<>> layouts; // it and every layout it may call
    bool all_data = false;
    std::set<std::string, std::less<>> data; // `data` members
    bool all_listings = false;
    std::set<std::string, std::less<>> listings; // `iter_content` entries
};

// Records what one path read by a layout depends on: `data.menu` adds `menu` to the data members,
// plain `data` marks all data, and `site.iter_content.posts` adds the listing `posts`. An empty
// path may read anything, so it marks both. Paths with another first step add nothing.
void add_path(const std::vector<std::string>& path, Needs& needs) {
    if (path.empty()) {
        needs.all_data = needs.all_listings = true;
    } else if (path[0] == "data") {
        if (path.size() == 1) {
            needs.all_data = true;
        } else {
            needs.data.insert(path[1]);
        }
    } else if (path[0] == "site") {
        // The configuration changes only with config.vok, which builds whole.
        if (path.size() == 1 || (path[1] == "iter_content" && path.size() == 2)) {
            needs.all_listings = true;
        } else if (path[1] == "iter_content") {
            needs.listings.insert(path[2]);
        }
    }
}

struct Worker {
    std::string scratch;
};

} // namespace

struct IncrementalSite::State {
    ProjectConfig config;
    GatherRecord record;
    // Shares its index with record.documents and record.pages, as do the values of index_of; the
    // three must stay in step.
    std::vector<std::string> places; // by document, below the output directory
    std::unordered_map<std::string, std::size_t> index_of;
    SharedContext shared;
    std::unique_ptr<Layouts> layouts;
    std::map<std::string, Needs, std::less<>> needs; // by a page's layout

    explicit State(ProjectConfig c) : config(std::move(c)) {}

    // Walks from the named layout through the layouts it calls and gathers what they read into one
    // Needs. The result is cached by name, and the reference stays valid until `needs` is cleared,
    // since a std::map does not move its entries.
    const Needs& needs_of(const std::string& name) {
        if (auto found = needs.find(name); found != needs.end()) {
            return found->second;
        }
        Needs made;
        std::vector<std::string> pending{name};
        while (!pending.empty()) {
            std::string next = std::move(pending.back());
            pending.pop_back();
            // The set doubles as the list of layouts already visited, so two layouts that call
            // each other do not keep the loop going.
            if (!made.layouts.insert(next).second) {
                continue;
            }
            auto layout = layouts->get(next);
            if (!layout) {
                continue; // named but not there: its coming is a change of it
            }
            layout::Reach reach = layout::reach_of((*layout)->compiled());
            for (const auto& path : reach.paths) {
                add_path(path, made);
            }
            for (auto& [called, with_root] : reach.calls) {
                pending.push_back(called);
            }
        }
        return needs.emplace(name, std::move(made)).first->second;
    }
};

IncrementalSite::IncrementalSite(std::string project) : project_(std::move(project)) {}
IncrementalSite::~IncrementalSite() = default;

std::shared_ptr<const SitePlan> IncrementalSite::shared_plan() {
    {
        std::lock_guard lock(lent_->mutex);
        // Counted by the plan's address, which is what update() looks up before it reuses a spare
        // plan.
        ++lent_->held[plan_.get()];
    }
    // The handle keeps the plan, and says when it lets go: from then on the
    // plan may be made into a later one.
    return std::shared_ptr<const SitePlan>(
        plan_.get(), [keep = plan_, lent = lent_](const SitePlan* plan) mutable {
            {
                std::lock_guard lock(lent->mutex);
                if (auto found = lent->held.find(plan); --found->second == 0) {
                    lent->held.erase(found);
                }
            }
            // Lets the plan go now rather than with this deleter, which a weak pointer could keep
            // alive, and outside the lock, as freeing a whole plan may take a while.
            keep.reset();
        });
}

Result<Update> IncrementalSite::build(const std::atomic<bool>* cancel) {
    // Dropped before anything can fail: after an error plan_ is still the earlier plan, but with
    // no State the next update() builds whole. This also lets update() call build() with its State
    // half changed.
    state_.reset();
    spare_.reset();
    copy_ = {};
    auto config = read_config(project_);
    if (!config) {
        return std::unexpected(std::move(config.error()));
    }
    auto state = std::make_unique<State>(*config);
    std::vector<OutputFile> outputs;
    GatherOptions options;
    options.cancel = cancel;
    options.outputs = &outputs;
    options.record = &state->record;
    auto pages = gather(project_, *config, options);
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    const bool plain = outputs.empty();
    auto plan = plan_site(project_, *config, std::move(*pages), std::move(outputs), cancel);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    plan_ = std::make_shared<SitePlan>(std::move(*plan));
    // Kept only where each document is one page of its own place; files the
    // extensions add read every page, and are made again by a full build.
    const GatherRecord& record = state->record;
    bool kept = plain && plan_->pages.size() == record.documents.size();
    // Works out where each document's page lies: with the output directory `out`, a page directory
    // `out/docs/intro` gives `docs/intro/index.html`. A place the plan lacks, or a document met
    // twice, ends the loop, and the State is then not kept.
    for (std::size_t i = 0; kept && i < record.documents.size(); ++i) {
        const std::string& dir = record.pages[i].output_dir;
        std::string place;
        if (dir == plan_->output_dir) {
            place = "index.html";
        } else if (dir.starts_with(plan_->output_dir + "/")) {
            place = dir.substr(plan_->output_dir.size() + 1) + "/index.html";
        }
        kept =
            plan_->pages.contains(place) && state->index_of.emplace(record.documents[i], i).second;
        state->places.push_back(std::move(place));
    }
    if (kept) {
        state->shared = shared_context(state->config, state->record.listed, state->record.data);
        state->layouts = std::make_unique<Layouts>(project_, state->config);
        state_ = std::move(state);
        // Detached, so that neither a later build nor the end of the
        // preview waits for a copy nobody may take.
        std::promise<std::shared_ptr<SitePlan>> copied;
        copy_ = copied.get_future();
        std::thread([plan = plan_, copied = std::move(copied)]() mutable {
            copied.set_value(std::make_shared<SitePlan>(*plan));
        }).detach();
    }
    return Update{true, 0, {}};
}

Result<Update> IncrementalSite::update(const std::vector<std::string>& paths, bool unclear,
                                       const std::atomic<bool>* cancel) {
    if (!state_ || unclear) {
        return build(cancel);
    }
    State& state = *state_;
    // The closing slash keeps a sibling directory whose name merely begins the same from matching.
    const std::string layouts_dir = join_path(project_, layouts_directory) + "/";
    const std::string data_dir = join_path(project_, data_directory) + "/";
    const std::string config_path = join_path(project_, config_file);
    std::set<std::size_t> documents;
    std::set<std::string, std::less<>> layouts;
    std::set<std::string, std::less<>> data; // stems of the data files
    for (const std::string& path : paths) {
        if (path == config_path) {
            return build(cancel);
        }
        if (auto found = state.index_of.find(path); found != state.index_of.end()) {
            if (has_extension(path, markdown_extension)) {
                return build(cancel); // it may have stopped being a page
            }
            documents.insert(found->second);
        } else if (path.starts_with(layouts_dir) && has_extension(path, "layout")) {
            std::string_view name(path);
            // What is left is the path below the layouts directory, so a layout in a subdirectory
            // keeps that part in its name.
            name.remove_prefix(layouts_dir.size());
            name.remove_suffix(layout_extension.size());
            layouts.emplace(name);
        } else if (path.starts_with(data_dir)) {
            auto stem = data_stem(path);
            if (!stem) {
                return build(cancel);
            }
            data.insert(std::move(*stem));
        } else {
            // A copied file is served from disk as it stands; a copied file
            // gone, or anything else there (a new page, a copied file come,
            // a file of no known use), changes what the plan holds. A file
            // neither copied nor there (an editor's scratch file) is nothing.
            bool copied = std::ranges::any_of(
                plan_->files, [&](const auto& file) { return file.second.source == path; });
            if (copied != exists(path)) {
                return build(cancel);
            }
        }
    }

    // An ordered set, so that pages are rendered and reported in the order of the documents, with
    // none twice.
    std::set<std::size_t> dirty = documents;
    const std::size_t count = state.record.documents.size();
    auto mark = [&](auto&& reads) {
        for (std::size_t i = 0; i < count; ++i) {
            if (reads(state.needs_of(state.record.pages[i].layout))) {
                dirty.insert(i);
            }
        }
    };
    if (!layouts.empty()) {
        // Marking comes before the cache is cleared. A page that used a changed layout is dirty
        // whatever the new text calls, while the later marks need what the new text reads, so both
        // `needs` and the loaded layouts start afresh.
        mark([&](const Needs& needs) {
            return std::ranges::any_of(
                layouts, [&](const auto& name) { return needs.layouts.contains(name); });
        });
        state.needs.clear();
        state.layouts = std::make_unique<Layouts>(project_, state.config);
    }
    if (!data.empty()) {
        auto collected = collect_data(project_);
        if (!collected) {
            return build(cancel);
        }
        state.record.data = std::move(*collected);
        // Only the data half of the shared context is made again; the site half is left for the
        // listings step below, which runs only when a listed page changed.
        state.shared.data = shared_context(state.config, std::nullopt, state.record.data).data;
        mark([&](const Needs& needs) {
            return needs.all_data || std::ranges::any_of(data, [&](const auto& stem) {
                       return needs.data.contains(stem);
                   });
        });
    }
    std::set<std::string, std::less<>> listings;
    DocumentScratch body;
    for (std::size_t i : documents) {
        const std::string& path = state.record.documents[i];
        auto document = read_document(state.config.dist_dir, path, project_, body);
        // A page that moves to another directory would leave its old place behind in the plan, so
        // this is left to a full build.
        if (!document || document->output_dir != state.record.pages[i].output_dir) {
            return build(cancel);
        }
        // Copied out first, because the page is moved from two lines below.
        std::string layout = document->page.data.layout;
        GatheredPage& page = state.record.pages[i];
        page.page = to_value(std::move(document->page));
        page.layout = std::move(layout);
        // A listing has its own entry for the page. Without this step the pages that list it would
        // be rendered with its old values.
        if (auto at = state.record.listed_at.find(path); at != state.record.listed_at.end()) {
            state.record.listed[at->second.first][at->second.second] = page.page;
            listings.insert(at->second.first);
        }
    }
    // Done once after all documents are read, so the new site context holds every changed page,
    // and the layouts tested by the mark are the ones the pages name now.
    if (!listings.empty()) {
        state.shared.site = shared_context(state.config, state.record.listed, std::nullopt).site;
        mark([&](const Needs& needs) {
            return needs.all_listings || std::ranges::any_of(listings, [&](const auto& entry) {
                       return needs.listings.contains(entry);
                   });
        });
    }

    std::vector<std::size_t> order(dirty.begin(), dirty.end());
    std::vector<std::string> rendered(order.size());
    // Each job writes only its own slot of `rendered`, so the jobs need no lock for their results.
    // Nothing has gone into a plan yet, so a failure part way leaves plan_ whole.
    auto render_one = [&](std::size_t k, Worker& worker) -> Result<void> {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return std::unexpected(bare(std::string(messages::cancelled)));
        }
        const GatheredPage& page = state.record.pages[order[k]];
        auto layout = state.layouts->get(page.layout);
        if (!layout) {
            return std::unexpected(std::move(layout.error()));
        }
        auto html = render_page(**layout, page_context(state.shared, page.page), worker.scratch);
        if (!html) {
            return std::unexpected(std::move(html.error()));
        }
        rendered[k] = std::move(*html);
        return {};
    };
    if (auto done = run_in_order<Worker>(order.size(), job_count(), render_one); !done) {
        // A failure is told as the full build tells it, at its first page.
        return build(cancel);
    }
    std::shared_ptr<SitePlan> next;
    bool spare_free = false;
    // Only plan_ is ever lent out, so a spare found without handles cannot gain one after the lock
    // is released.
    if (spare_) {
        std::lock_guard lock(lent_->mutex);
        spare_free = !lent_->held.contains(spare_.get());
    }
    if (spare_free) {
        next = std::move(spare_);
        // The spare is one update behind plan_ and differs from it in these places alone. If the
        // last update rendered page 3 and this one renders page 5, the spare first takes page 3
        // from plan_ and then page 5 from `rendered`.
        for (std::size_t i : spare_lacks_) {
            next->pages[state.places[i]] = plan_->pages.at(state.places[i]);
        }
    } else if (copy_.valid()) {
        // Waits until the copy is finished, so the plan which the copying thread reads is not
        // written to before it is done. get() also leaves the future invalid, so the copy is taken
        // once.
        next = copy_.get();
    } else {
        next = std::make_shared<SitePlan>(*plan_);
    }
    Update update{false, order.size(), {}};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& place = state.places[order[k]];
        // Compared with the plan now in use, before the text is moved away. A page rendered to the
        // same HTML counts as rendered but is not reported as changed.
        if (plan_->pages.at(place) != rendered[k]) {
            update.changed.push_back(place);
        }
        next->pages[place] = std::move(rendered[k]);
    }
    // The plan just replaced becomes the spare, and `order` names the pages it lacks. The two must
    // be set together, or the next update would bring the spare only partly up to date.
    spare_ = std::exchange(plan_, std::move(next));
    spare_lacks_ = std::move(order);
    return update;
}

} // namespace tarvik
