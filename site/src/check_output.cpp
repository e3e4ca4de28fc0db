#include "checker.hpp"
#include "site/copy.hpp"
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

TarvikError system_error(std::errc code) {
    return io_error(std::make_error_code(code));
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

} // namespace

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

} // namespace tarvik::checking
