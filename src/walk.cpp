/*
 * Walks a tree with an explicit stack of directory listings. An entry goes to the visitor before
 * its own listing is read, so a refusal stops the walk before the system is asked about anything
 * below it. System failures are wrapped by one helper that adds the path, while a visitor's
 * failure is passed on untouched.
 */
#include "walk.hpp"

#include "fs.hpp"

#include <vector>

namespace tarvik {
namespace {

TarvikError walk_error(const std::string& path, const SystemFailure& failure) {
    std::string after = ": ";
    after += failure.description();
    return converted(Source::Walk, with_shown_path("IO error for operation on ", path, after));
}

// A link that leads nowhere is still an entry; it is just not a file.
bool regular_following_links(const DirEntry& entry) {
    if (entry.type == FileType::Regular) {
        return true;
    }
    if (entry.type == FileType::Symlink) {
        return is_regular_file(entry.path);
    }
    return false;
}

// One directory being walked: its listing and how far the walk has got.
struct Frame {
    std::vector<DirEntry> entries;
    std::size_t next = 0;
};

} // namespace

Result<void> walk(const std::string& root,
                  const std::function<Result<void>(const WalkEntry&)>& visit) {
    auto root_status = status(root);
    if (!root_status) {
        return std::unexpected(walk_error(root, root_status.error()));
    }
    if (auto r = visit(WalkEntry{root, root_status->type == FileType::Regular}); !r) {
        return r;
    }
    // A root that is not a directory has had its one visit, and there is nothing to list.
    if (root_status->type != FileType::Directory) {
        return {};
    }

    std::vector<Frame> stack;
    auto enter = [&](const std::string& dir) -> Result<void> {
        auto entries = read_directory(dir);
        if (!entries) {
            return std::unexpected(walk_error(dir, entries.error()));
        }
        stack.push_back(Frame{std::move(*entries), 0});
        return {};
    };
    if (auto r = enter(root); !r) {
        return r;
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The entry is moved out and `next` advanced first, so `entry` stays valid when entering a
        // directory reallocates the stack.
        DirEntry entry = std::move(top.entries[top.next++]);
        // The listing may leave the type open. It is asked for without following links, so a link
        // stays a link and is not entered below.
        if (entry.type == FileType::Unknown) {
            auto st = symlink_status(entry.path);
            if (!st) {
                return std::unexpected(walk_error(entry.path, st.error()));
            }
            entry.type = st->type;
        }
        if (auto r = visit(WalkEntry{entry.path, regular_following_links(entry)}); !r) {
            return r;
        }
        // `top` may dangle once a frame is pushed; nothing below uses it.
        if (entry.type == FileType::Directory) {
            if (auto r = enter(entry.path); !r) {
                return r;
            }
        }
    }
    return {};
}

} // namespace tarvik
