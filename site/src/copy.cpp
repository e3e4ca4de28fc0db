#include "site/copy.hpp"

#include "output.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"
#include "unicode/utf8.hpp"

#include <cerrno>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using messages::destination_exists;
using messages::folder_missing;
using messages::folder_not_directory;
using messages::invalid_file_name;
using messages::invalid_folder_from;
using messages::invalid_path;
using messages::link_loop;
using messages::other_io_kind;
using messages::source_missing;
using messages::source_not_file;

// The copier reports the system's own description only for the failures a
// user can act on directly; anything else gets the generic text. Kinds by
// error number:
//   not found          ENOENT
//   permission denied  EACCES, EPERM
//   already exists     EEXIST
//   interrupted        EINTR
//   other              failures with a text of their own (no error number)
// Every other number (ENOTDIR, EISDIR, ELOOP, ENOSPC, EROFS, ENAMETOOLONG,
// EXDEV, EIO, ...) belongs to a kind of its own and gets the generic text.
std::string io_text(const SystemFailure& failure) {
    switch (failure.code) {
    case 0:
    case ENOENT:
    case EACCES:
    case EPERM:
    case EEXIST:
    case EINTR:
        return failure.description();
    default:
        return std::string(other_io_kind);
    }
}

struct CopyError {
    std::string message;
    // A refusal of the build's own, passed on without the copier's prefix.
    bool bare = false;
};

template <typename T> using CopyResult = std::expected<T, CopyError>;

std::unexpected<CopyError> fail(std::string message) {
    return std::unexpected(CopyError{std::move(message)});
}

std::unexpected<CopyError> fail_io(const SystemFailure& failure) {
    return fail(io_text(failure));
}

// The name a path ends in, the way a copy is named after its source:
// trailing separators and "." components are looked through, and a path
// ending in ".." or naming only the root or the current directory has none.
std::optional<std::string_view> last_component(std::string_view path) {
    for (;;) {
        while (!path.empty() && path.back() == '/') {
            path.remove_suffix(1);
        }
        if (path.empty()) {
            return std::nullopt;
        }
        std::size_t slash = path.rfind('/');
        std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (name == ".") {
            if (slash == std::string_view::npos) {
                return std::nullopt;
            }
            path = path.substr(0, slash);
            continue;
        }
        if (name == "..") {
            return std::nullopt;
        }
        return name;
    }
}

// Why the copier refuses a file before trying it: a source gone or not a
// file (a named pipe), or a destination taken; in the copier's words.
std::optional<std::string> copy_refusal(OutputFiles& files, const std::string& source,
                                        const std::string& destination) {
    auto st = files.status(source);
    if (!st) {
        return source_missing(source);
    }
    if (st->type != FileType::Regular) {
        return source_not_file(source);
    }
    if (files.taken(destination)) {
        return destination_exists(destination);
    }
    return std::nullopt;
}

CopyResult<void> copy_file(OutputFiles& files, const std::string& source,
                           const std::string& destination, const std::string& copied_directory) {
    if (auto refusal = copy_refusal(files, source, destination)) {
        return fail(std::move(*refusal));
    }
    if (auto copied = files.copy_file(source, destination, copied_directory); !copied) {
        return fail_io(copied.error());
    }
    return {};
}

// A path found below the copied directory and where its copy goes.
struct Found {
    std::string path;
    std::string target;
};

struct Content {
    std::vector<Found> directories; // the copied directory first
    std::vector<Found> files;
};

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Everything below `root`, links followed, in byte order of the names with
// each directory before its contents, each with its place in the copy of
// `root` under its own name in `destination_dir`. A directory that is
// already one of its own ancestors (reached again through a link) fails
// instead of repeating forever, and so do links that multiply the paths
// without a loop (max_copied_entries, max_folder_visits). Each path is checked
// for UTF-8 before anything else is said of it, so a name that is not text
// reads "Invalid path" whatever else is wrong.
CopyResult<Content> collect(const Lookup& lookup, const std::string& root,
                            const std::string& destination_dir, const std::atomic<bool>* cancel) {
    auto name = last_component(root);
    if (!name) {
        return fail(std::string(invalid_folder_from));
    }
    const std::string target_root = join_path(destination_dir, *name);
    if (!unicode::is_valid(root)) {
        return fail(std::string(invalid_path));
    }
    Content content;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> visits;
    std::size_t reached = 0;
    TreeWalk tree(root, Links::Followed, lookup);
    for (;;) {
        if (cancelled(cancel)) {
            return std::unexpected(CopyError{std::string(messages::cancelled), true});
        }
        auto step = tree.next();
        if (!step) {
            const TreeFailure& failure = step.error();
            if (!unicode::is_valid(failure.path)) {
                return fail(std::string(invalid_path));
            }
            if (failure.loop) {
                return fail(link_loop(failure.path));
            }
            return fail_io(failure.failure);
        }
        if (!*step) {
            return content;
        }
        TreeEvent& e = **step;
        if (e.kind == TreeEvent::Kind::Leave) {
            continue;
        }
        if (++reached > max_copied_entries) {
            return fail(messages::copy_too_large(root, max_copied_entries));
        }
        if (e.kind == TreeEvent::Kind::Enter && ++visits[e.id] > max_folder_visits) {
            return fail(messages::copy_folder_repeated(root, e.path, max_folder_visits));
        }
        if (!unicode::is_valid(e.path)) {
            return fail(std::string(invalid_path));
        }
        std::string target = e.below().empty() ? target_root : join_path(target_root, e.below());
        auto& list = e.kind == TreeEvent::Kind::Enter ? content.directories : content.files;
        list.push_back(Found{std::move(e.path), std::move(target)});
    }
}

CopyResult<void> copy_directory(OutputFiles& files, const std::string& from,
                                const std::string& destination_dir, const std::atomic<bool>* cancel,
                                bool past_files) {
    auto st = files.status(from);
    if (!st) {
        return fail(folder_missing(from));
    }
    if (st->type != FileType::Directory) {
        return fail(folder_not_directory(from));
    }
    auto content = collect(files, from, destination_dir, cancel);
    if (!content) {
        return std::unexpected(content.error());
    }
    for (const Found& dir : content->directories) {
        const std::string& target = dir.target;
        // A directory already there is reused, but never one reached through
        // a link: that would write outside the output directory. Checking
        // each directory in order covers every file's way, as files go only
        // into these.
        auto there = files.symlink_status(target);
        if (there && there->type == FileType::Symlink) {
            return std::unexpected(CopyError{written_through_link(target).message, true});
        }
        if (!there) {
            if (auto made = files.make_directory(target); !made) {
                return fail_io(made.error());
            }
        }
    }
    CopyResult<void> first = {};
    for (const Found& file : content->files) {
        if (auto copied = copy_file(files, file.path, file.target, from); !copied) {
            if (!past_files) {
                return copied;
            }
            if (first) {
                first = std::move(copied);
            }
        }
    }
    return first;
}

CopyResult<void> copy_item(OutputFiles& files, const std::string& item,
                           const std::string& destination_dir, const std::atomic<bool>* cancel,
                           bool past_files) {
    if (auto st = files.status(item); st && st->type == FileType::Directory) {
        return copy_directory(files, item, destination_dir, cancel, past_files);
    }
    auto name = last_component(item);
    if (!name) {
        return fail(std::string(invalid_file_name));
    }
    // A file whose name cannot be shown as text is passed over.
    if (!unicode::is_valid(*name)) {
        return {};
    }
    return copy_file(files, item, join_path(destination_dir, *name), "");
}

} // namespace

Result<void> copy_into(const std::string& item, const std::string& destination_dir,
                       OutputFiles& files, const std::atomic<bool>* cancel, bool past_files) {
    if (auto copied = copy_item(files, item, destination_dir, cancel, past_files); !copied) {
        if (copied.error().bare) {
            return std::unexpected(bare(std::move(copied.error().message)));
        }
        return std::unexpected(converted(Source::Copy, copied.error().message));
    }
    return {};
}

Result<std::string> copied_item(const std::string& project, const std::string& entry,
                                const Lookup& files) {
    std::string item = join_path(project, entry);
    if (!files.status(item)) {
        return std::unexpected(bare(messages::not_processable(item)));
    }
    return item;
}

} // namespace tarvik
