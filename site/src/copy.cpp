#include "site/copy.hpp"

#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"
#include "unicode/utf8.hpp"

#include <cerrno>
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

CopyResult<void> copy_file(const std::string& source, const std::string& destination) {
    if (auto refusal = copy_refusal({source, destination})) {
        return fail(std::move(*refusal));
    }
    if (auto copied = copy_new_file(source, destination); !copied) {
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

// Everything below `root`, links followed, in listing order with each
// directory before its contents, each with its place in the copy of `root`
// under its own name in `destination_dir`. A directory that is already one of its own
// ancestors (reached again through a link) fails instead of repeating
// forever. Each path is checked for UTF-8 before anything else is said of
// it, so a name that is not text reads "Invalid path" whatever else is wrong.
CopyResult<Content> collect(const std::string& root, const std::string& destination_dir) {
    auto name = last_component(root);
    if (!name) {
        return fail(std::string(invalid_folder_from));
    }
    const std::string target_root = join_path(destination_dir, *name);
    if (!unicode::is_valid(root)) {
        return fail(std::string(invalid_path));
    }
    Content content;
    TreeWalk tree(root, Links::Followed);
    for (;;) {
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
        if (!unicode::is_valid(e.path)) {
            return fail(std::string(invalid_path));
        }
        std::string target = e.below().empty() ? target_root : join_path(target_root, e.below());
        auto& list = e.kind == TreeEvent::Kind::Enter ? content.directories : content.files;
        list.push_back(Found{std::move(e.path), std::move(target)});
    }
}

CopyResult<void> copy_directory(const std::string& from, const std::string& destination_dir) {
    auto st = status(from);
    if (!st) {
        return fail(folder_missing(from));
    }
    if (st->type != FileType::Directory) {
        return fail(folder_not_directory(from));
    }
    auto content = collect(from, destination_dir);
    if (!content) {
        return std::unexpected(content.error());
    }
    for (const Found& dir : content->directories) {
        const std::string& target = dir.target;
        // A directory already there is reused, but never one reached through
        // a link: that would write outside the output directory. Checking
        // each directory in order covers every file's way, as files go only
        // into these.
        auto there = symlink_status(target);
        if (there && there->type == FileType::Symlink) {
            return std::unexpected(CopyError{written_through_link(target).message, true});
        }
        if (!there) {
            if (auto made = make_directory(target); !made) {
                return fail_io(made.error());
            }
        }
    }
    for (const Found& file : content->files) {
        if (auto copied = copy_file(file.path, file.target); !copied) {
            return copied;
        }
    }
    return {};
}

CopyResult<void> copy_item(const std::string& item, const std::string& destination_dir) {
    if (is_directory(item)) {
        return copy_directory(item, destination_dir);
    }
    auto name = last_component(item);
    if (!name) {
        return fail(std::string(invalid_file_name));
    }
    // A file whose name cannot be shown as text is passed over.
    if (!unicode::is_valid(*name)) {
        return {};
    }
    return copy_file(item, join_path(destination_dir, *name));
}

CopyResult<std::vector<PlannedCopy>> plan_item(const std::string& item,
                                               const std::string& destination_dir) {
    std::vector<PlannedCopy> plan;
    if (auto st = status(item); st && st->type == FileType::Directory) {
        auto content = collect(item, destination_dir);
        if (!content) {
            return std::unexpected(content.error());
        }
        for (Found& file : content->files) {
            plan.push_back({std::move(file.path), std::move(file.target)});
        }
        return plan;
    }
    auto name = last_component(item);
    if (!name) {
        return fail(std::string(invalid_file_name));
    }
    if (unicode::is_valid(*name)) {
        plan.push_back({item, join_path(destination_dir, *name)});
    }
    return plan;
}

} // namespace

Result<std::vector<PlannedCopy>> plan_copy(const std::string& item,
                                           const std::string& destination_dir) {
    auto plan = plan_item(item, destination_dir);
    if (!plan) {
        return std::unexpected(converted(Source::Copy, plan.error().message));
    }
    return std::move(*plan);
}

Result<void> copy_into(const std::string& item, const std::string& destination_dir) {
    if (auto copied = copy_item(item, destination_dir); !copied) {
        if (copied.error().bare) {
            return std::unexpected(bare(std::move(copied.error().message)));
        }
        return std::unexpected(converted(Source::Copy, copied.error().message));
    }
    return {};
}

std::optional<std::string> source_refusal(const std::string& source) {
    auto st = status(source);
    if (!st) {
        return source_missing(source);
    }
    if (st->type != FileType::Regular) {
        return source_not_file(source);
    }
    return std::nullopt;
}

std::optional<std::string> copy_refusal(const PlannedCopy& copy) {
    if (auto refusal = source_refusal(copy.source)) {
        return refusal;
    }
    if (symlink_status(copy.destination)) {
        return destination_exists(copy.destination);
    }
    return std::nullopt;
}

Result<std::string> copied_item(const std::string& project, const std::string& entry) {
    std::string item = join_path(project, entry);
    if (!exists(item)) {
        return std::unexpected(bare(messages::not_processable(item)));
    }
    return item;
}

} // namespace tarvik
