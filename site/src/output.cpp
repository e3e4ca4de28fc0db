#include "output.hpp"

#include "site/copy.hpp"
#include "site/jobs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "writer.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tarvik {
namespace {

std::expected<void, FailedStep> failed_page(std::size_t index, TarvikError error) {
    return std::unexpected(FailedStep{std::move(error), index, std::nullopt});
}

Result<void> write_one(const SiteWriting& plan, OutputFiles& files, std::size_t index,
                       BelowWriter& writer) {
    // A page's directory is the output directory joined with the names of
    // its place, so its text begins with the output directory's.
    auto below = path_below(plan.pages[index], plan.output);
    if (!below) {
        return std::unexpected(bare(messages::outside_output(plan.pages[index])));
    }
    return files.write_page(index, *below, writer);
}

// Pages [from, to) on up to `jobs` threads, as one thread would write them.
std::expected<void, FailedStep> write_pages(const SiteWriting& plan, OutputFiles& files,
                                            std::size_t from, std::size_t to, std::size_t jobs) {
    // run_in_order reports the failure of the lowest index alone; the index
    // is kept beside it.
    std::size_t failed = to;
    std::mutex lowest;
    auto task = [&](std::size_t offset, BelowWriter& writer) -> Result<void> {
        auto done = write_one(plan, files, from + offset, writer);
        if (!done) {
            std::scoped_lock lock(lowest);
            failed = std::min(failed, from + offset);
        }
        return done;
    };
    if (auto done = run_in_order<BelowWriter>(to - from, jobs, task); !done) {
        return failed_page(failed, std::move(done.error()));
    }
    return {};
}

} // namespace

SiteWriting site_writing(const std::string& project, const ProjectConfig& config,
                         const std::vector<RenderedPage>& pages,
                         const std::vector<OutputFile>* outputs) {
    SiteWriting plan{project, join_path(project, config.dist_dir), {}, {}};
    plan.pages.reserve(pages.size());
    for (const RenderedPage& page : pages) {
        plan.pages.push_back(page.output_dir);
    }
    if (outputs != nullptr) {
        for (const OutputFile& file : *outputs) {
            plan.files.emplace_back(file.directory, file.name);
        }
    }
    if (config.copy_files) {
        plan.copies = *config.copy_files;
    }
    return plan;
}

std::expected<void, FailedStep> carry_out(const SiteWriting& plan, OutputFiles& files,
                                          const Carrying& how) {
    const std::size_t count = plan.pages.size();
    if (how.each_failure) {
        BelowWriter writer;
        for (std::size_t index = 0; index < count; ++index) {
            if (auto done = write_one(plan, files, index, writer); !done) {
                how.each_failure(FailedStep{std::move(done.error()), index, std::nullopt});
            }
        }
    } else {
        // Side by side only where no page can meet another's writing; from
        // there on, one after another, so that nothing after a failure is
        // written.
        const std::size_t together = std::min(how.side_by_side, count);
        if (auto done = write_pages(plan, files, 0, together, how.jobs); !done) {
            return done;
        }
        if (auto done = write_pages(plan, files, together, count, 1); !done) {
            return done;
        }
    }
    // The extensions' files come after every page, as a link to them from a
    // page would expect, and before the copies, which never overwrite.
    BelowWriter writer;
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        const auto& [below, name] = plan.files[index];
        if (auto done = files.write_file(index, below, name, writer); !done) {
            FailedStep step{std::move(done.error()), std::nullopt, std::nullopt, index};
            if (!how.each_failure) {
                return std::unexpected(std::move(step));
            }
            how.each_failure(step);
        }
    }
    for (std::size_t entry = 0; entry < plan.copies.size(); ++entry) {
        auto copied = [&]() -> Result<void> {
            if (how.cancel != nullptr && how.cancel->load(std::memory_order_relaxed)) {
                return std::unexpected(bare(std::string(messages::cancelled)));
            }
            auto item = copied_item(plan.project, plan.copies[entry], files);
            if (!item) {
                return std::unexpected(std::move(item.error()));
            }
            return copy_into(*item, plan.output, files, how.cancel,
                             static_cast<bool>(how.each_failure));
        }();
        if (!copied) {
            FailedStep step{std::move(copied.error()), std::nullopt, entry};
            if (!how.each_failure || step.error.message == messages::cancelled) {
                return std::unexpected(std::move(step));
            }
            how.each_failure(step);
        }
    }
    return {};
}

} // namespace tarvik
