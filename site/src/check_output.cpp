#include "checker.hpp"
#include "output.hpp"
#include "site/copy.hpp"
#include "site/extensions.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace tarvik::checking {
namespace {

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

} // namespace

std::vector<OutputFile> Checker::extension_outputs() {
    if (!extension_on(*config_, Extension::not_found) &&
        !extension_on(*config_, Extension::feeds)) {
        return {};
    }
    std::vector<RenderedPage> pages;
    for (const std::string& path : walked_) {
        const Document& doc = documents_[index_.at(path)];
        if (doc.page) {
            pages.push_back(RenderedPage{"", doc.output_dir});
        }
    }
    std::vector<std::optional<layout::Value>> values;
    const SharedContext shared = shared_context_of(values);
    auto document_of = [&](std::string_view url) -> std::optional<std::string> {
        for (const Document& doc : documents_) {
            if (doc.page && doc.page->url == url) {
                return project_relative(doc.path, project_);
            }
        }
        return std::nullopt;
    };
    auto files = output_files(*config_, join_path(project_, config_->dist_dir), pages, shared.site,
                              document_of);
    if (!files) {
        const TarvikError& error = files.error();
        add(error.location ? join_path(project_, error.location->path) : config_path_, error);
        return {};
    }
    return std::move(*files);
}

// The writing of the pages and the copying of the listed files, tried
// against the output directory as it stands, without writing. Also gathers
// the files the site will hold, for the links.
void Checker::check_output() {
    if (!config_) {
        return;
    }
    SiteWriting writing{project_, join_path(project_, config_->dist_dir), {}, {}};
    const std::string& output = writing.output;
    std::vector<const Document*> pages;
    for (const std::string& path : walked_) {
        const Document& doc = documents_[index_.at(path)];
        if (doc.page) {
            writing.pages.push_back(doc.output_dir);
            pages.push_back(&doc);
        }
    }
    if (config_->copy_files) {
        writing.copies = *config_->copy_files;
    }
    const std::vector<OutputFile> outputs = extension_outputs();
    for (const OutputFile& file : outputs) {
        writing.files.emplace_back(file.directory, file.name);
    }
    SimulatedOutput simulated(output, SimulatedOutput::Start::AsItStands);
    std::set<std::string> blocked; // reported once each
    std::vector<FailedStep> copy_failures;
    Carrying how;
    how.each_failure = [&](const FailedStep& step) {
        if (step.entry) {
            copy_failures.push_back(step);
            return;
        }
        const std::string& existing = simulated.fault();
        if (!blocked.insert(existing).second) {
            return;
        }
        if (step.file) {
            add_at_config_value("extensions", step.error);
            return;
        }
        // A place above the output directory is dist_dir's doing.
        if (existing.size() <= output.size()) {
            add_at_config_value("dist_dir", step.error);
        } else {
            add(pages[*step.page]->path, step.error);
        }
    };
    (void)carry_out(writing, simulated, how);
    for (const SimulatedOutput::Copy& copy : simulated.copies()) {
        copied_.insert(tidy(copy.below));
    }
    // A link may lead to a file an extension writes as to a copied one.
    for (const auto& [place, index] : simulated.files()) {
        copied_.insert(place);
    }
    // The failures on files that an earlier build left in the output
    // directory, which the copier will not overwrite.
    std::set<std::string> left_behind;
    for (const std::string& taken : simulated.taken_destinations()) {
        if (auto below = path_below(taken, output)) {
            copied_.insert(tidy(*below));
        }
        if (simulated.was_there(taken)) {
            left_behind.insert(
                converted(Source::Copy, messages::destination_exists(taken)).message);
        }
    }
    // The build copies only once every page is written.
    if (!blocked.empty()) {
        return;
    }
    // What an earlier build left is one problem for all of it.
    bool left_reported = false;
    for (const FailedStep& step : copy_failures) {
        if (!left_behind.contains(step.error.message)) {
            add_at_config(list_entry_of, "copy_files", writing.copies[*step.entry], step.error);
        } else if (!left_reported) {
            left_reported = true;
            add_at_config_value("dist_dir", step.error).help =
                messages::left_by_earlier_build(output, project_);
        }
    }
}

} // namespace tarvik::checking
