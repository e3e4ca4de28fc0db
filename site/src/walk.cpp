/*
 * Produces the tree walk as a resumable state machine, and drains it for the gathering. The first
 * call of next() looks at the root; a later call first reads the listing of a directory entered
 * just before, then takes one step in the deepest open directory. A directory therefore passes
 * from `pending_` to `stack_` between two calls, and leaves the stack with its Leave. walk() runs
 * this to the end with links reported and turns what it yields into visits.
 */
#include "site/walk.hpp"

#include "site/messages.hpp"

namespace tarvik {
namespace {

// How far a path below `root` begins: after the root and the separator that
// joining put between them.
std::size_t length_of_root(std::string_view root) {
    // "site/data" gives 10, so "site/data/a.vok" is cut to "a.vok"; "site/" gives 5, its separator
    // being there already.
    if (root.empty() || root.ends_with('/')) {
        return root.size();
    }
    return root.size() + 1;
}

// Needs a system failure to describe. A loop carries none, but walk() reports links rather than
// following them, so it never meets one.
TarvikError walk_error(const TreeFailure& failure) {
    return converted(Source::Walk,
                     messages::walk_failed(failure.path, failure.failure.description()));
}

} // namespace

TreeWalk::TreeWalk(std::string root, Links links, const Lookup& files)
    : root_(std::move(root)), links_(links), files_(files), root_length_(length_of_root(root_)) {}

TreeEvent TreeWalk::event(TreeEvent::Kind kind, std::string path, FileType type) const {
    return TreeEvent{kind, std::move(path), type, root_length_};
}

std::expected<std::optional<TreeEvent>, TreeFailure> TreeWalk::next() {
    if (!started_) {
        started_ = true;
        auto st = files_.status(root_);
        if (!st) {
            return std::unexpected(TreeFailure{root_, st.error()});
        }
        // Nothing is pending and the stack stays empty, so the next call ends the walk.
        if (st->type != FileType::Directory) {
            return event(TreeEvent::Kind::File, root_, st->type);
        }
        pending_ = Pending{root_, {st->device, st->inode}};
        TreeEvent entered = event(TreeEvent::Kind::Enter, root_, st->type);
        entered.id = pending_->id;
        return entered;
    }
    if (pending_) {
        Pending entered = std::move(*pending_);
        pending_.reset();
        // Only directories still open count: two sibling links to one folder are both walked,
        // while a link to an ancestor fails here, after its Enter was handed out.
        if (links_ == Links::Followed && on_path_.contains(entered.id)) {
            return std::unexpected(TreeFailure{std::move(entered.path), {}, true});
        }
        auto entries = files_.read_directory(entered.path);
        if (!entries) {
            return std::unexpected(TreeFailure{std::move(entered.path), entries.error()});
        }
        if (links_ == Links::Followed) {
            on_path_.insert(entered.id);
        }
        stack_.push_back(Frame{std::move(entered.path), std::move(*entries), 0, entered.id});
    }
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        // The path is moved into the event, but the id is still needed from the frame, so the
        // frame is popped last.
        if (top.next == top.entries.size()) {
            TreeEvent left =
                event(TreeEvent::Kind::Leave, std::move(top.path), FileType::Directory);
            if (links_ == Links::Followed) {
                on_path_.erase(top.id);
            }
            stack_.pop_back();
            return left;
        }
        DirEntry entry = std::move(top.entries[top.next++]);
        FileType type = entry.type;
        Identity id{};
        // Costs a status for each entry, and one that cannot be had ends the walk. Reported links
        // skip this and keep a zero id, which is never compared.
        if (links_ == Links::Followed) {
            auto st = files_.status(entry.path);
            if (!st) {
                return std::unexpected(TreeFailure{std::move(entry.path), st.error()});
            }
            type = st->type;
            id = {st->device, st->inode};
        } else if (type == FileType::Unknown) {
            // The listing did not say; only the entry's own status can.
            auto st = files_.symlink_status(entry.path);
            if (!st) {
                return std::unexpected(TreeFailure{std::move(entry.path), st.error()});
            }
            type = st->type;
        }
        if (type == FileType::Directory) {
            // The path is copied here because the event on the next line takes the original.
            pending_ = Pending{entry.path, id};
            TreeEvent entered = event(TreeEvent::Kind::Enter, std::move(entry.path), type);
            entered.id = id;
            return entered;
        }
        return event(TreeEvent::Kind::File, std::move(entry.path), type);
    }
    return std::nullopt;
}

Result<void> walk(const std::string& root,
                  const std::function<Result<void>(const WalkEntry&)>& visit) {
    TreeWalk tree(root, Links::Reported);
    for (;;) {
        auto step = tree.next();
        if (!step) {
            return std::unexpected(walk_error(step.error()));
        }
        if (!*step) {
            return {};
        }
        const TreeEvent& e = **step;
        // A directory was already visited at its Enter.
        if (e.kind == TreeEvent::Kind::Leave) {
            continue;
        }
        // A link that leads nowhere is still an entry; it is just not a file.
        bool regular =
            e.type == FileType::Regular || (e.type == FileType::Symlink && is_regular_file(e.path));
        if (auto r = visit(WalkEntry{e.path, regular, e.kind == TreeEvent::Kind::Enter}); !r) {
            return r;
        }
    }
}

} // namespace tarvik
