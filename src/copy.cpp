#include "copy.hpp"

#include "fs.hpp"
#include "paths.hpp"
#include "unicode/utf8.hpp"

#include <cerrno>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

// The copier's texts. A path appears only when it is valid UTF-8; otherwise
// the message goes without it.
constexpr std::string_view invalid_path = "Invalid path";
constexpr std::string_view invalid_file_name = "Invalid file name";
constexpr std::string_view invalid_folder_from = "Invalid folder from";
constexpr std::string_view other_io_kind = "Io error. Look inside err_kind for more details.";

std::string with_path(std::string_view before, const std::string& path, std::string_view after,
                      std::string_view without_path) {
    if (!unicode::is_valid(path)) {
        return std::string(without_path);
    }
    std::string text(before);
    text += path;
    text += after;
    return text;
}

std::string source_missing(const std::string& s) {
    return with_path("Path \"", s, "\" does not exist or you don't have access!",
                     "Path does not exist or you don't have access!");
}
std::string source_not_file(const std::string& s) {
    return with_path("Path \"", s, "\" is not a file!", "Path is not a file!");
}
std::string folder_missing(const std::string& f) {
    return with_path("Path \"", f, "\" does not exist or you don't have access!",
                     "Path does not exist Or you don't have access!");
}
std::string folder_not_directory(const std::string& f) {
    return with_path("Path \"", f, "\" is not a directory!", "Path is not a directory!");
}
// A destination that is not UTF-8 can only come from the project path or the
// output directory; it is shown lossy rather than dropped.
std::string destination_exists(const std::string& d) {
    return with_shown_path("Path \"", d, "\" exists");
}
std::string link_loop(const std::string& path) {
    return with_shown_path("Symbolic link loop at \"", path, "\"");
}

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
    auto st = status(source);
    if (!st) {
        return fail(source_missing(source));
    }
    if (st->type != FileType::Regular) {
        return fail(source_not_file(source));
    }
    if (symlink_status(destination)) {
        return fail(destination_exists(destination));
    }
    if (auto copied = copy_new_file(source, destination); !copied) {
        return fail_io(copied.error());
    }
    return {};
}

// A path found below the copied directory and its place relative to it.
struct Found {
    std::string path;
    std::string relative;
};

struct Content {
    std::vector<Found> directories; // the copied directory first
    std::vector<Found> files;
};

// Everything below `root`, links followed, in listing order with each
// directory before its contents. Walked with an explicit stack, so depth is
// not bounded by the call stack; a directory that is already one of its own
// ancestors (reached again through a link) fails instead of repeating forever.
CopyResult<Content> collect(const std::string& root, const FileStatus& root_status) {
    if (!unicode::is_valid(root)) {
        return fail(std::string(invalid_path));
    }
    struct Frame {
        std::string relative;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        std::pair<std::uint64_t, std::uint64_t> id;
    };
    Content content;
    std::vector<Frame> stack;
    std::set<std::pair<std::uint64_t, std::uint64_t>> on_path;

    auto enter = [&](const std::string& path, std::string relative,
                     const FileStatus& st) -> CopyResult<void> {
        std::pair id{st.device, st.inode};
        if (on_path.contains(id)) {
            return fail(link_loop(path));
        }
        auto entries = read_directory(path);
        if (!entries) {
            return fail_io(entries.error());
        }
        on_path.insert(id);
        stack.push_back(Frame{std::move(relative), std::move(*entries), 0, id});
        return {};
    };

    content.directories.push_back({root, ""});
    if (auto r = enter(root, "", root_status); !r) {
        return std::unexpected(r.error());
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            on_path.erase(top.id);
            stack.pop_back();
            continue;
        }
        DirEntry entry = std::move(top.entries[top.next++]);
        std::string relative = top.relative.empty() ? entry.name : top.relative + "/" + entry.name;
        if (!unicode::is_valid(entry.path)) {
            return fail(std::string(invalid_path));
        }
        auto st = status(entry.path);
        if (!st) {
            return fail_io(st.error());
        }
        if (st->type == FileType::Directory) {
            content.directories.push_back({entry.path, relative});
            // `top` is not used past this point: entering may move the stack.
            if (auto r = enter(entry.path, std::move(relative), *st); !r) {
                return std::unexpected(r.error());
            }
        } else {
            content.files.push_back({std::move(entry.path), std::move(relative)});
        }
    }
    return content;
}

CopyResult<void> copy_directory(const std::string& from, const std::string& destination_dir) {
    auto st = status(from);
    if (!st) {
        return fail(folder_missing(from));
    }
    if (st->type != FileType::Directory) {
        return fail(folder_not_directory(from));
    }
    auto name = last_component(from);
    if (!name) {
        return fail(std::string(invalid_folder_from));
    }
    std::string target_root = join_path(destination_dir, *name);
    auto content = collect(from, *st);
    if (!content) {
        return std::unexpected(content.error());
    }
    auto place = [&](const Found& f) {
        return f.relative.empty() ? target_root : join_path(target_root, f.relative);
    };
    for (const Found& dir : content->directories) {
        std::string target = place(dir);
        if (!exists(target)) {
            if (auto made = make_directory(target); !made) {
                return fail_io(made.error());
            }
        }
    }
    for (const Found& file : content->files) {
        if (auto copied = copy_file(file.path, place(file)); !copied) {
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

} // namespace

Result<void> copy_into(const std::string& item, const std::string& destination_dir) {
    if (auto copied = copy_item(item, destination_dir); !copied) {
        return std::unexpected(converted(Source::Copy, copied.error().message));
    }
    return {};
}

} // namespace tarvik
