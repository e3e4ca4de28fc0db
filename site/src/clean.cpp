#include "site/clean.hpp"

#include "site/config.hpp"
#include "site/fs.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "site/walk.hpp"

#include <cerrno>
#include <vector>

namespace tarvik {
namespace {

TarvikError does_not_exist(const std::string& output) {
    return bare(messages::output_missing(output));
}

TarvikError refused(const std::string& output) {
    return bare(messages::clean_refused(output));
}

} // namespace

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
    if (d == "/" || d == p) {
        return true;
    }
    return p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/';
}

Result<void> remove_tree(const std::string& path) {
    // Entries go as they are met and each directory once its contents are
    // gone; links are entries of their own and never entered.
    TreeWalk tree(path, Links::Reported);
    for (;;) {
        auto step = tree.next();
        if (!step) {
            return std::unexpected(io_error(step.error().failure));
        }
        if (!*step) {
            return {};
        }
        const TreeEvent& e = **step;
        SystemResult<void> removed;
        switch (e.kind) {
        case TreeEvent::Kind::Enter:
            continue;
        case TreeEvent::Kind::Leave:
            removed = remove_empty_directory(e.path);
            break;
        case TreeEvent::Kind::File:
            // Only a directory can be removed as a tree; anything else fails
            // as listing it would.
            if (e.below().empty()) {
                return std::unexpected(io_error(SystemFailure{ENOTDIR, {}}));
            }
            removed = remove_file(e.path);
            break;
        }
        if (!removed) {
            return std::unexpected(io_error(removed.error()));
        }
    }
}

Result<void> clean_project(const std::string& project) {
    auto config = read_config(project);
    if (!config) {
        return std::unexpected(config.error());
    }
    std::string output = join_path(project, config->dist_dir);
    if (!status(output)) {
        return std::unexpected(does_not_exist(output));
    }
    // What is removed is the entry the path names: written "dist/" or
    // "dist/.", a link is still the link, never the folder it leads to.
    const std::string entry(entry_itself(output));
    auto own = symlink_status(entry);
    if (!own) {
        return std::unexpected(io_error(own.error()));
    }
    if (own->type == FileType::Symlink) {
        if (auto removed = remove_file(entry); !removed) {
            return std::unexpected(io_error(removed.error()));
        }
        return {};
    }
    auto dangerous = is_same_or_ancestor(entry, project);
    if (!dangerous) {
        return std::unexpected(dangerous.error());
    }
    if (*dangerous) {
        return std::unexpected(refused(output));
    }
    return remove_tree(entry);
}

} // namespace tarvik
