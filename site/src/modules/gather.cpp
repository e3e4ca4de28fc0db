#include "site/gather.hpp"

#include "site/data.hpp"
#include "site/document.hpp"
#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/iter.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/outputs.hpp"
#include "site/paths.hpp"
#include "site/records.hpp"
#include "site/render.hpp"
#include "site/walk.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

namespace tarvik {
namespace {

// A document ready to render: its page already converted into a value, so a
// page listed under iter_content is one node in the listing and in its own tree.
struct ReadPage {
    layout::Value page;
    std::string layout;
    std::string output_dir;
    std::string text; // kept by a reading without the body, for the body
    // Rendered as soon as it was read (EarlyPages): its HTML or failure.
    std::optional<Result<std::string>> rendered;
};

ReadPage ready(DocumentResult document) {
    std::string layout = document.page.data.layout;
    return ReadPage{to_value(std::move(document.page)), std::move(layout),
                    std::move(document.output_dir), std::move(document.text), std::nullopt};
}

// What one gathering thread keeps from page to page.
struct Worker {
    DocumentScratch body;
    std::string page;
    PageRendered rendered; // made on the thread's first page
};

// The directories config.vok lists under iter_content, as the walk names
// them.
std::vector<std::string> listed_directories(const std::string& project,
                                            const ProjectConfig& config) {
    std::vector<std::string> directories;
    for (const std::string& entry : config.iter_content.value_or(std::vector<std::string>{})) {
        directories.push_back(join_path(project, entry));
    }
    return directories;
}

// Whether `path` names an entry directly in one of `directories`.
bool directly_in(std::string_view path, const std::vector<std::string>& directories) {
    return std::ranges::find(directories, path.substr(0, path.rfind('/'))) != directories.end();
}

// Listed pages rendered and handed on as soon as they are read, where their
// texts are past the bound of those kept and their layout reads no listing:
// nothing of them is then held for later but their listing's entry, and
// their files are read once. The reading waits for the walk and the data, so
// that nothing is written before the walk has ended and every page renders
// against the data; when either fails, nothing is rendered early. Only pages
// of a directory the walk entered, which it found as pages too. The others
// render in walk order, as every page does.
class EarlyPages {
public:
    EarlyPages(const std::string& project, const ProjectConfig& config, Layouts& layouts,
               std::set<std::string, std::less<>> alone,
               const std::function<PageRendered()>& on_rendered)
        : project_(project), config_(config), layouts_(layouts), alone_(std::move(alone)),
          on_rendered_(on_rendered), directories_(listed_directories(project, config)),
          entered_(directories_.size(), false) {}

    // From the walk's thread, before start().
    void walked_into(const std::string& directory) {
        if (auto found = std::ranges::find(directories_, directory); found != directories_.end()) {
            entered_[static_cast<std::size_t>(found - directories_.begin())] = true;
        }
    }

    // The listed directories the walk entered, once it is done.
    std::vector<std::string> entered_directories() const {
        std::vector<std::string> entered;
        for (std::size_t i = 0; i < directories_.size(); ++i) {
            if (entered_[i]) {
                entered.push_back(directories_[i]);
            }
        }
        return entered;
    }

    // Once the walk and the data are done and neither failed; the data is
    // taken, and the gathering's pages render against data() too.
    void start(std::optional<DataMap>& data) {
        context_ = shared_context(config_, std::nullopt, std::move(data));
        data.reset();
        covered_.directories = entered_directories();
        end_waiting(State::started);
    }
    // Once the walk or the data failed, or will not be done beside.
    void give_up() { end_waiting(State::given_up); }

    // The data, converted for the pages rendered here, once started.
    const layout::Value* data() const {
        return state_.load(std::memory_order_acquire) == State::started ? &context_.data : nullptr;
    }

    // For one reading thread.
    ListedRead reader() {
        struct Thread {
            std::string page;
            PageRendered rendered; // made on the thread's first page
        };
        return [this, thread = std::make_shared<Thread>()](ListedPage& listed,
                                                           DocumentScratch& scratch) {
            state_.wait(State::waiting, std::memory_order_acquire);
            if (state_.load(std::memory_order_acquire) != State::started ||
                !alone_.contains(listed.document.page.data.layout) ||
                !covered_.covers(listed.path)) {
                return;
            }
            DocumentResult& document = listed.document;
            const std::string name = document.page.data.layout;
            auto body = read_body(config_.dist_dir, listed.path, project_, scratch,
                                  std::move(document.text));
            listed.value = to_value(std::move(document.page));
            if (!body) {
                listed.rendered = std::unexpected(std::move(body.error()));
                return;
            }
            auto layout = layouts_.get(name);
            if (!layout) {
                listed.rendered = std::unexpected(std::move(layout.error()));
                return;
            }
            auto html = render_page(
                **layout, page_context(context_, with_content(listed.value, std::move(*body))),
                thread->page);
            if (!html) {
                html.error().page = project_relative(listed.path, project_);
                listed.rendered = std::unexpected(std::move(html.error()));
                return;
            }
            RenderedPage page{std::move(*html), document.output_dir};
            if (on_rendered_) {
                if (!thread->rendered) {
                    thread->rendered = on_rendered_();
                }
                thread->rendered({listed.read_at, true}, page);
            }
            listed.rendered = std::move(page.html);
        };
    }

    // Where a listed page stands for the directories made ahead, which
    // make those of the pages in the directories covered first, in the
    // order they are read, whether rendered then or in walk order.
    std::optional<RenderedAt> place_of(const ListedPage& listed) const {
        if (state_.load(std::memory_order_acquire) != State::started ||
            !covered_.covers(listed.path)) {
            return std::nullopt;
        }
        return RenderedAt{listed.read_at, true};
    }

private:
    enum class State { waiting, started, given_up };

    void end_waiting(State state) {
        state_.store(state, std::memory_order_release);
        state_.notify_all();
    }

    const std::string& project_;
    const ProjectConfig& config_;
    Layouts& layouts_;
    const std::set<std::string, std::less<>> alone_; // the layouts that read no listing
    const std::function<PageRendered()>& on_rendered_;
    std::vector<std::string> directories_; // listed, as the walk names them
    std::vector<bool> entered_;            // by directory
    ListedAsRead covered_;                 // its directories, once started
    SharedContext context_;                // without the listings
    std::atomic<State> state_{State::waiting};
};

// The walk's documents, with every *.md file among them when the markdown
// extension is on, whether it is a page or not.
Result<void> find_candidates(const std::string& project, const ProjectConfig& config,
                             std::vector<std::string>& documents, std::string* last_entry,
                             EarlyPages* early = nullptr) {
    return walk(project, [&](const WalkEntry& entry) -> Result<void> {
        if (last_entry != nullptr) {
            *last_entry = entry.path;
        }
        if (early != nullptr && entry.is_directory) {
            early->walked_into(entry.path);
        }
        if (entry.is_regular_file && is_content_document(entry.path, config)) {
            documents.push_back(entry.path);
        }
        return {};
    });
}

} // namespace

bool ListedAsRead::covers(std::string_view document) const {
    return directly_in(document, directories);
}

std::string layout_path(const std::string& project, std::string_view name) {
    std::string file(name);
    file += layout_extension;
    return join_path(join_path(project, layouts_directory), file);
}

Result<void> find_documents(const std::string& project, const ProjectConfig& config,
                            std::vector<std::string>& documents, std::string* last_entry,
                            std::vector<std::string>* texts) {
    const std::size_t first = documents.size();
    auto walked = find_candidates(project, config, documents, last_entry);
    keep_pages(documents, first, config, texts);
    return walked;
}

namespace {

bool stop_asked(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

TarvikError cancelled() {
    return bare(std::string(messages::cancelled));
}

// What the pages are made from, found before any is rendered.
struct Inputs {
    std::vector<std::string> documents; // in walk order
    std::vector<std::string> texts;     // of the Markdown pages, read while found
    std::optional<IterContentMap> listed;
    std::optional<DataMap> data; // nothing without a data directory
};

// The walk's *.md files of listed directories kept when their listing took
// them, as pages.
template <class InListed>
void keep_listed(Inputs& inputs, const InListed& in_listed_directory,
                 const std::unordered_set<std::string>& listed_paths) {
    std::vector<std::string>& documents = inputs.documents;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (has_extension(documents[i], markdown_extension) && in_listed_directory(documents[i]) &&
            !listed_paths.contains(documents[i])) {
            continue;
        }
        if (kept != i) {
            documents[kept] = std::move(documents[i]);
            inputs.texts[kept] = std::move(inputs.texts[i]);
        }
        ++kept;
    }
    documents.resize(kept);
    inputs.texts.resize(kept);
}

// The walk and the data directory do not depend on the listed pages, and
// with more than one thread they are read beside them. Failures keep their
// order: a listed page's first, then the walk's, then the data's.
Result<Inputs> find_inputs(const std::string& project, const ProjectConfig& config,
                           std::size_t jobs, const DocumentsFound& on_found, Body bodies,
                           std::size_t kept_texts, EarlyPages* early) {
    Inputs inputs;
    Result<void> walked;
    Result<std::optional<DataMap>> data;
    // The documents are handed on once the walk, the data and the listings
    // are all done, whichever of the two sides ends last: from then on the
    // gathering reads only files already found, so nothing done with them
    // can change what it finds. With Markdown pages, each *.md file is read
    // once to tell whether it is a page: one of a listed directory by its
    // listing, which keeps those that are, the others by the walk.
    const bool markdown = extension_on(config, Extension::markdown);
    const std::vector<std::string> listed =
        markdown ? listed_directories(project, config) : std::vector<std::string>{};
    auto in_listed_directory = [&](std::string_view path) { return directly_in(path, listed); };
    std::unordered_set<std::string> listed_paths;
    ListedPaths listed_shared;
    std::atomic<int> still_finding{2};
    auto done_finding = [&] {
        if (still_finding.fetch_sub(1, std::memory_order_acq_rel) != 1 || !walked) {
            return;
        }
        if (markdown) {
            keep_listed(inputs, in_listed_directory, listed_paths);
            walked = distinct_places(inputs.documents, project);
        }
        if (on_found && walked) {
            ListedAsRead as_read;
            if (early != nullptr) {
                as_read = {listed_shared, early->entered_directories()};
            }
            on_found(inputs.documents, as_read);
        }
    };
    auto listing_done = [&](const ListedPaths& paths) {
        listed_shared = paths;
        if (markdown) {
            listed_paths.insert(paths->begin(), paths->end());
        }
        done_finding();
    };
    auto walk_and_data = [&] {
        bool started = false;
        // On a thread of its own, running out of memory must not escape.
        try {
            walked = find_candidates(project, config, inputs.documents, nullptr, early);
            if (walked) {
                keep_pages(inputs.documents, 0, config, &inputs.texts, in_listed_directory);
                data = collect_data(project);
                if (early != nullptr && data) {
                    early->start(*data);
                    started = true;
                }
            }
            done_finding();
        } catch (const std::bad_alloc&) {
            walked = std::unexpected(out_of_memory());
        }
        if (early != nullptr && !started) {
            early->give_up();
        }
    };
    detail::Joined beside;
    if (jobs > 1 && config.iter_content) {
        try {
            beside.threads.emplace_back(walk_and_data);
        } catch (const std::system_error&) {
        }
    }
    if (beside.threads.empty()) {
        early = nullptr; // the walk comes after the listings
    }
    if (config.iter_content) {
        std::function<ListedRead()> on_read;
        if (early != nullptr) {
            on_read = [early] { return early->reader(); };
        }
        auto collected =
            collect_iter_content(project, config, jobs, listing_done, bodies, kept_texts, on_read);
        if (!collected) {
            return std::unexpected(std::move(collected.error()));
        }
        inputs.listed = std::move(*collected);
    } else {
        done_finding();
    }
    if (beside.threads.empty()) {
        walk_and_data();
    } else {
        beside.threads.front().join();
    }
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    inputs.data = std::move(*data);
    return inputs;
}

// The listed documents as values, filed by listing, and each by its path:
// the walk meets them again under the same path, and reading is a function
// of the path alone, so they are read once (but for a body the listing went
// without).
struct Listed {
    std::optional<IterContentValues> values;
    // Each listing's pages come in name order, and so in path order: a page
    // is looked up by halving, and nothing is filed one by one. Each page's
    // value is converted already (ListedPage::value).
    IterContentMap pages;
    // A second hold on each listed page, so that the pages can be freed on
    // the pool once rendered.
    std::vector<layout::Value> held;

    // The page read under `path`; one in more than one listing (two entries
    // naming one directory) is taken from the last.
    ListedPage* find(std::string_view path) {
        for (auto listing = pages.rbegin(); listing != pages.rend(); ++listing) {
            std::vector<ListedPage>& list = listing->second;
            auto found = std::ranges::lower_bound(
                list, path, {}, [](const ListedPage& page) { return std::string_view(page.path); });
            if (found != list.end() && found->path == path) {
                return &*found;
            }
        }
        return nullptr;
    }
};

// The page of a listed document, taken out of its listing to be rendered.
ReadPage taken(ListedPage& listed) {
    DocumentResult& document = listed.document;
    return ReadPage{std::move(listed.value), std::move(document.page.data.layout),
                    std::move(document.output_dir), std::move(document.text),
                    std::move(listed.rendered)};
}

Result<Listed> ready_listed(IterContentMap listed, std::size_t jobs,
                            const std::atomic<bool>* cancel, GatherRecord* record) {
    // Every page's places are settled first, so that each task converts its
    // page and files it on the pool.
    Listed result;
    result.values.emplace();
    std::vector<ListedPage*> all;
    std::vector<layout::Value*> in_listing;
    for (auto& [entry, pages] : listed) {
        std::vector<layout::Value>& values = (*result.values)[entry];
        values.resize(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            all.push_back(&pages[i]);
            in_listing.push_back(&values[i]);
        }
    }
    result.held.resize(all.size());
    struct NoState {};
    auto convert = [&](std::size_t index, NoState&) -> Result<void> {
        if (stop_asked(cancel)) {
            return std::unexpected(cancelled());
        }
        ListedPage& page = *all[index];
        if (!page.rendered) {
            // The layout's name stays with the document, for the page's own
            // render.
            Page& read = page.document.page;
            std::string layout = read.data.layout;
            page.value = to_value(std::move(read));
            read.data.layout = std::move(layout);
        }
        *in_listing[index] = page.value;
        result.held[index] = page.value;
        return {};
    };
    if (auto done = run_in_blocks<NoState>(all.size(), jobs, convert); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (record != nullptr) {
        for (const auto& [entry, pages] : listed) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                record->listed_at.emplace(pages[i].path, std::pair(entry, i));
            }
        }
    }
    result.pages = std::move(listed);
    return result;
}

// The site's shared part with every listed page read again with its body,
// beside the data of the build.
Result<SharedContext> listings_in_full(const std::string& project, const ProjectConfig& config,
                                       std::size_t jobs, const layout::Value& data) {
    auto listed = collect_iter_content(project, config, jobs);
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    auto ready = ready_listed(std::move(*listed), jobs, nullptr, nullptr);
    if (!ready) {
        return std::unexpected(std::move(ready.error()));
    }
    SharedContext shared = shared_context(config, std::move(ready->values), std::nullopt);
    shared.data = data;
    return shared;
}

// Every document read (unless listed, and so read already, but for its body
// where the listing went without) and rendered through its layout, in walk
// order.
Result<std::vector<RenderedPage>>
render_all(const std::string& project, const ProjectConfig& config,
           const std::vector<std::string>& documents, std::vector<std::string>& texts,
           const SharedContext& shared, Listed& already_read, Layouts& layouts,
           const std::set<std::string, std::less<>>* without_bodies, const EarlyPages* early,
           std::size_t jobs, const std::atomic<bool>* cancel, GatherRecord* record,
           const std::function<PageRendered()>& on_rendered) {
    // Where the listed pages lack their bodies, a page whose layout was not
    // among those looked at before (one outside layouts/) and may read them
    // renders against the listings read again in full, once for all such pages.
    std::once_flag read_in_full;
    std::optional<Result<SharedContext>> in_full;
    auto context_of = [&](const std::string& name) -> Result<const SharedContext*> {
        if (without_bodies == nullptr || without_bodies->contains(name) ||
            !layouts.reads_listed_bodies(name)) {
            return &shared;
        }
        std::call_once(read_in_full,
                       [&] { in_full = listings_in_full(project, config, jobs, shared.data); });
        if (!*in_full) {
            return std::unexpected(in_full->error());
        }
        return &**in_full;
    };
    std::vector<RenderedPage> rendered(documents.size());
    if (record != nullptr) {
        record->documents = documents;
        record->pages.resize(documents.size());
    }
    auto render_one = [&](std::size_t index, Worker& worker) -> Result<void> {
        if (stop_asked(cancel)) {
            return std::unexpected(cancelled());
        }
        const std::string& path = documents[index];
        // The pages read already are only looked up while the workers run,
        // and the walk names each document once, so each task takes out its
        // own element.
        ReadPage page;
        RenderedAt at{index};
        if (ListedPage* found = already_read.find(path); found != nullptr) {
            if (early != nullptr) {
                at = early->place_of(*found).value_or(at);
            }
            page = taken(*found);
            if (page.rendered) {
                if (!*page.rendered) {
                    return std::unexpected(std::move(page.rendered->error()));
                }
                rendered[index] = {std::move(**page.rendered), std::move(page.output_dir)};
                return {};
            }
            if (without_bodies != nullptr) {
                auto body =
                    read_body(config.dist_dir, path, project, worker.body, std::move(page.text));
                if (!body) {
                    return std::unexpected(std::move(body.error()));
                }
                page.page = with_content(page.page, std::move(*body));
            }
        } else {
            std::string text = index < texts.size() ? std::move(texts[index]) : std::string();
            auto document =
                read_document(config.dist_dir, path, project, worker.body, std::move(text));
            if (!document) {
                return std::unexpected(std::move(document.error()));
            }
            page = ready(std::move(*document));
        }
        if (record != nullptr) {
            record->pages[index] = {page.page, page.layout, page.output_dir};
        }
        auto layout = layouts.get(page.layout);
        if (!layout) {
            return std::unexpected(std::move(layout.error()));
        }
        auto context = context_of(page.layout);
        if (!context) {
            return std::unexpected(std::move(context.error()));
        }
        auto html = render_page(**layout, page_context(**context, std::move(page.page)),
                                worker.page, static_cast<bool>(on_rendered));
        if (!html) {
            html.error().page = project_relative(path, project);
            return std::unexpected(std::move(html.error()));
        }
        rendered[index] = {std::move(*html), std::move(page.output_dir)};
        if (on_rendered) {
            if (!worker.rendered) {
                worker.rendered = on_rendered();
            }
            worker.rendered(at, rendered[index]);
        }
        return {};
    };
    if (auto done = run_in_order<Worker>(documents.size(), jobs, render_one, rendering_claims);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    return rendered;
}

// The gathering, with the listed pages read without their bodies when
// `without_bodies` names the layouts looked at for it.
Result<std::vector<RenderedPage>>
gather_with(const std::string& project, const ProjectConfig& config, const GatherOptions& options,
            std::size_t jobs, Layouts& layouts,
            const std::set<std::string, std::less<>>* without_bodies) {
    const Body bodies = without_bodies != nullptr ? Body::Skipped : Body::Html;
    // Listed pages are rendered as they are read only where they would be
    // written at once, beside the reading of the walk and the data.
    std::optional<EarlyPages> early;
    if (without_bodies != nullptr && options.on_rendered && jobs > 1 && config.iter_content) {
        std::set<std::string, std::less<>> alone;
        for (const std::string& name : *without_bodies) {
            if (!layouts.reads_listings(name)) {
                alone.insert(name);
            }
        }
        if (!alone.empty()) {
            early.emplace(project, config, layouts, std::move(alone), options.on_rendered);
        }
    }
    auto inputs = find_inputs(project, config, jobs, options.on_found, bodies, options.kept_texts,
                              early ? &*early : nullptr);
    if (!inputs) {
        return std::unexpected(std::move(inputs.error()));
    }
    Listed listed;
    if (inputs->listed) {
        auto ready = ready_listed(std::move(*inputs->listed), jobs, options.cancel, options.record);
        if (!ready) {
            return std::unexpected(std::move(ready.error()));
        }
        listed = std::move(*ready);
    }
    if (options.record != nullptr) {
        if (listed.values) {
            options.record->listed = *listed.values;
        }
        options.record->data = inputs->data;
    }
    // The data converted once, for the pages rendered early too.
    const layout::Value* data = early ? early->data() : nullptr;
    SharedContext shared = shared_context(config, std::move(listed.values),
                                          data != nullptr ? std::nullopt : std::move(inputs->data));
    if (data != nullptr) {
        shared.data = *data;
    }
    auto rendered = render_all(project, config, inputs->documents, inputs->texts, shared, listed,
                               layouts, without_bodies, early ? &*early : nullptr, jobs,
                               options.cancel, options.record, options.on_rendered);
    if (rendered && options.outputs != nullptr) {
        auto files =
            output_files(config, join_path(project, config.dist_dir), *rendered, shared.site);
        if (!files) {
            return std::unexpected(std::move(files.error()));
        }
        *options.outputs = std::move(*files);
    }
    // The listed pages are now held by the list alone and freed on the pool.
    shared = {};
    release(listed.held, jobs);
    for (auto& [entry, pages] : listed.pages) {
        release(pages, jobs);
    }
    release(inputs->documents, jobs);
    return rendered;
}

} // namespace

Result<std::vector<RenderedPage>> gather(const std::string& project, const ProjectConfig& config,
                                         const GatherOptions& options) {
    const std::size_t jobs = options.jobs != 0 ? options.jobs : job_count();
    Layouts layouts(project, config);
    // A listed page's body is held for the whole build only where something
    // may read it besides its own page: a layout, a feed, or a caller that
    // renders pages again later with layouts changed since.
    std::optional<std::set<std::string, std::less<>>> without_bodies;
    if (config.iter_content && options.record == nullptr &&
        !extension_on(config, Extension::feeds)) {
        without_bodies = layouts.all_without_listed_bodies();
    }
    auto gathered = gather_with(project, config, options, jobs, layouts,
                                without_bodies ? &*without_bodies : nullptr);
    if (!gathered && without_bodies && !is_cancelled(gathered.error())) {
        // The listed pages are read first, so a fault in a body comes before
        // any other failure, as where the bodies are read with them.
        if (auto in_full = collect_iter_content(project, config, jobs); !in_full) {
            return std::unexpected(std::move(in_full.error()));
        }
    }
    return gathered;
}

bool is_cancelled(const TarvikError& error) {
    return error.message == messages::cancelled;
}

} // namespace tarvik
