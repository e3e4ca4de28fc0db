/*
 * Deletes a project's output directory, but not one that is or holds the project itself.
 * clean_project finds the directory through the configuration, handles an output that is a link,
 * and asks is_same_or_ancestor before calling remove_tree. Removal stops at the first failure, and
 * what was deleted before it stays deleted.
 */
#include "clean.hpp"

#include "config.hpp"
#include "fs.hpp"
#include "paths.hpp"

#include <vector>

namespace tarvik {
namespace {

TarvikError does_not_exist(const std::string& output) {
    return bare(with_shown_path("The path \"", output, "\" does not exist."));
}

TarvikError refused(const std::string& output) {
    return bare(with_shown_path("Refusing to clean \"", output,
                                "\": it is the project directory or contains it."));
}

} // namespace

// Compares resolved paths, so links and ".." cannot hide the relation. A path that cannot be
// resolved is an error, not a "no".
Result<bool> is_same_or_ancestor(const std::string& directory, const std::string& path) {
    // Elsewhere an empty path acts as the working directory; resolving refuses it.
    auto dir_real = canonical_path(directory.empty() ? "." : directory);
    if (!dir_real) {
        return std::unexpected(io_error(dir_real.error()));
    }
    auto path_real = canonical_path(path.empty() ? "." : path);
    if (!path_real) {
        return std::unexpected(io_error(path_real.error()));
    }
    const std::string& d = *dir_real;
    const std::string& p = *path_real;
    // The root needs its own case: it already ends in a slash, so for "/home" the test below would
    // look at 'h' and answer no.
    if (d == "/" || d == p) {
        return true;
    }
    // The slash test keeps "/a/site" from counting as an ancestor of "/a/site2"; the size test
    // keeps the index in range.
    return p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/';
}

Result<void> remove_tree(const std::string& path) {
    // Directories being emptied, the deepest last; each is removed once its
    // listing is used up, so no call stack grows with the tree's depth.
    struct Frame {
        std::string path;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const std::string& dir) -> Result<void> {
        auto entries = read_directory(dir);
        if (!entries) {
            return std::unexpected(io_error(entries.error()));
        }
        stack.push_back(Frame{dir, std::move(*entries), 0});
        return {};
    };
    if (auto r = enter(path); !r) {
        return r;
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            if (auto removed = remove_empty_directory(top.path); !removed) {
                return std::unexpected(io_error(removed.error()));
            }
            stack.pop_back();
            continue;
        }
        // The index moves on before the entry is handled, so the frame resumes at the following
        // entry once a subdirectory is done.
        const DirEntry& entry = top.entries[top.next++];
        FileType type = entry.type;
        if (type == FileType::Unknown) {
            // Asks about the entry itself, so a link to a directory is removed as a link and its
            // target is not entered.
            auto st = symlink_status(entry.path);
            if (!st) {
                return std::unexpected(io_error(st.error()));
            }
            type = st->type;
        }
        if (type == FileType::Directory) {
            std::string dir = entry.path; // `top` may move when the stack grows
            if (auto r = enter(dir); !r) {
                return r;
            }
        } else if (auto removed = remove_file(entry.path); !removed) {
            return std::unexpected(io_error(removed.error()));
        }
    }
    return {};
}

Result<void> clean_project(const std::string& project) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(config.error());
    }
    std::string output = join_path(project, config->dist_dir);
    // This lookup follows links, so an output that is a link leading nowhere is reported as not
    // existing.
    if (!status(output)) {
        return std::unexpected(does_not_exist(output));
    }
    auto own = symlink_status(output);
    if (!own) {
        return std::unexpected(io_error(own.error()));
    }
    // Must come before the ancestor check, which resolves links and would judge the target. Only
    // the link is removed here.
    if (own->type == FileType::Symlink) {
        if (auto removed = remove_file(output); !removed) {
            return std::unexpected(io_error(removed.error()));
        }
        return {};
    }
    auto dangerous = is_same_or_ancestor(output, project);
    if (!dangerous) {
        return std::unexpected(dangerous.error());
    }
    // With dist_dir "." the output resolves to the project directory itself, and with ".." to its
    // parent; both are refused.
    if (*dangerous) {
        return std::unexpected(refused(output));
    }
    return remove_tree(output);
}

} // namespace tarvik
