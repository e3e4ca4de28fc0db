/*
 * Keeps a set of inotify watches in step with a project's directory tree and condenses the raw
 * events into one Changes summary. An inotify watch covers a single directory, so scan walks the
 * tree and add records the path behind each watch id in directories_. drain looks ids up in that
 * map to rebuild full paths, and compares them with project_watch_ to notice that the project
 * itself is gone. When drain reports rescan, another scan picks up directories that have appeared
 * since.
 */
#include "watch.hpp"

#include "site/fs.hpp"
#include "site/paths.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvik::serve {
namespace {

// Everything an editor's save can look like: writes in place, a new file
// renamed over the old one, a deletion, a change of permissions.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;

using Identity = std::pair<std::uint64_t, std::uint64_t>;

} // namespace

// Non-blocking mode is what lets drain read until the queue is empty without hanging.
Watcher::Watcher() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

Watcher::~Watcher() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Closing the descriptor discards its watches and any queued events. The new descriptor may have
// another number, so a poller must ask fd() again, and nothing is watched until the next scan.
void Watcher::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    project_watch_ = -1;
    directories_.clear();
}

int Watcher::add(const std::string& directory, bool& all) {
    if (fd_ < 0) {
        return -1;
    }
    int wd = inotify_add_watch(fd_, directory.c_str(), watch_mask);
    // Other failures, such as a directory deleted since it was listed, leave `all` untouched.
    if (wd < 0 && (errno == ENOSPC || errno == ENOMEM)) {
        all = false;
    }
    if (wd >= 0) {
        // inotify returns the same id for a directory already watched, so a rescan after a rename
        // replaces the old path here.
        directories_.insert_or_assign(wd, directory);
    }
    return wd;
}

bool Watcher::scan(const std::string& project, const std::optional<ProjectConfig>& config) {
    bool all = true;
    std::set<Identity> seen;
    // The output directory holds what a build writes, not what it reads.
    std::optional<Identity> output;
    if (config) {
        if (auto st = status(join_path(project, config->dist_dir))) {
            output = Identity{st->device, st->inode};
        }
    }
    // Directories still to enter, and whether links below them are followed:
    // the build's own walk does not follow them, the copier does.
    std::vector<std::pair<std::string, bool>> pending{{project, false}};
    // Holds "/" for a file "/a.md" and "/site" for "/site/a.md".
    std::vector<std::string> parents;
    if (config) {
        for (const auto* list : {&config->copy_files, &config->iter_content}) {
            if (!*list) {
                continue;
            }
            for (const std::string& entry : **list) {
                std::string item = join_path(project, entry);
                if (is_directory(item)) {
                    pending.emplace_back(std::move(item), true);
                } else if (auto slash = item.rfind('/'); slash != std::string::npos) {
                    // A single file is watched through its directory, which
                    // also sees it replaced by a rename.
                    parents.push_back(item.substr(0, slash == 0 ? 1 : slash));
                }
            }
        }
    }
    // Entered in order, the project first, so that its watch is known.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Copied, because emplace_back below may reallocate `pending`.
        std::string directory = pending[i].first;
        bool follow = pending[i].second;
        auto st = status(directory);
        if (!st || st->type != FileType::Directory) {
            continue;
        }
        Identity id{st->device, st->inode};
        // Device and inode identify a directory whatever path led to it, so links that form a loop
        // end here.
        if ((output && id == *output) || !seen.insert(id).second) {
            continue;
        }
        if (int wd = add(directory, all); i == 0 && wd >= 0) {
            project_watch_ = wd;
        }
        auto entries = read_directory(directory);
        if (!entries) {
            continue;
        }
        for (DirEntry& entry : *entries) {
            bool is_dir = entry.type == FileType::Directory;
            // Some file systems list entries without a type, which then has to be looked up.
            if (entry.type == FileType::Unknown || (follow && entry.type == FileType::Symlink)) {
                auto own = follow ? status(entry.path) : symlink_status(entry.path);
                is_dir = own && own->type == FileType::Directory;
            }
            if (is_dir) {
                pending.emplace_back(std::move(entry.path), follow);
            }
        }
    }
    // These come after the walk: marked as seen earlier, they would keep it from entering their
    // subdirectories.
    for (const std::string& parent : parents) {
        if (auto st = status(parent); st && seen.insert({st->device, st->inode}).second) {
            add(parent, all);
        }
    }
    return all;
}

Changes Watcher::drain() {
    Changes changes;
    if (fd_ < 0) {
        return changes;
    }
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        // An empty queue makes read fail with EAGAIN, the normal way out.
        if (n <= 0) {
            break;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            std::string_view name;
            if (event.len > 0) {
                // The name is padded with NUL bytes up to event.len, and the view stops at the
                // first one.
                name = std::string_view(buffer.data() + at + sizeof event);
            }
            // A 16-byte header with len 16 moves `at` by 32, however short the name is.
            at += sizeof event + event.len;
            changes.any = true;
            // Each event overwrites the previous verdict, so a modify followed by a close after
            // writing ends as Closed.
            changes.last = (event.mask & IN_ISDIR) != 0         ? Debounce::Last::Other
                           : (event.mask & IN_MOVED_TO) != 0    ? Debounce::Last::Renamed
                           : (event.mask & IN_CLOSE_WRITE) != 0 ? Debounce::Last::Closed
                                                                : Debounce::Last::Other;
            if (!name.empty()) {
                if (auto dir = directories_.find(event.wd); dir != directories_.end()) {
                    changes.paths.push_back(join_path(dir->second, name));
                }
            }
            // The kernel dropped events, so directories may have changed unreported.
            if (event.mask & IN_Q_OVERFLOW) {
                changes.rescan = true;
                continue;
            }
            if ((event.mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF)) || name == config_file) {
                changes.rescan = true;
            }
            // The kernel sends IN_IGNORED by itself when a watch ends, for instance on unmount.
            if (event.wd == project_watch_ &&
                (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                changes.project_gone = true;
            }
        }
    }
    return changes;
}

} // namespace tarvik::serve
