#pragma once

// The directory walker, and the gathering walk built on it.
//
// A walk yields the root and then, depth first, every entry, each directory
// before its contents, the entries of one directory in byte order of their
// names, whatever order the file system keeps them in. A root that is itself a link is followed;
// what happens with links below it is the walk's link policy. Any depth is walked: the walk keeps
// its own stack instead of recursing.

#include "site/error.hpp"
#include "site/fs.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

enum class Links {
    // A link is an entry of its own, typed as a link, and a link to a
    // directory is not entered, so the walk cannot loop.
    Reported,
    // A link stands for what it leads to: typed by its target, and a linked
    // directory is entered. A link back to a directory being walked ends the
    // walk instead of repeating it forever.
    Followed,
};

struct TreeEvent {
    enum class Kind {
        Enter, // a directory, the root included: its entries follow, then its Leave
        File,  // any other entry, which is not entered
        Leave, // a directory whose entries are all done
    };
    Kind kind = Kind::File;
    std::string path;   // the root as given, joined with the names below it
    FileType type = {}; // of the entry itself (Reported) or what it leads to (Followed)
    std::size_t root_length = 0;
    // Followed: which directory an Enter is (device, inode), however reached.
    std::pair<std::uint64_t, std::uint64_t> id{};

    // The path below the root, "" for the root itself. A view into `path`.
    std::string_view below() const {
        return std::string_view(path).substr(std::min(root_length, path.size()));
    }
};

struct TreeFailure {
    std::string path; // the entry or directory concerned
    SystemFailure failure;
    // Followed: a link led back to a directory being walked (no failure then).
    bool loop = false;
};

// The walk itself, one event at a time, so that each user keeps its own
// errors and its own order of work. A directory's listing is read when the
// event after its Enter is asked for: what the user does on entering comes
// before a failure to read it.
class TreeWalk {
public:
    // `files` answers the walk's questions: the disk, or a simulation that
    // outlives the walk.
    TreeWalk(std::string root, Links links, const Lookup& files = disk());

    // The next event, or nothing once the walk is over. A failure ends it.
    std::expected<std::optional<TreeEvent>, TreeFailure> next();

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    struct Frame {
        std::string path;
        std::vector<DirEntry> entries;
        std::size_t next = 0;
        Identity id;
    };
    struct Pending {
        std::string path;
        Identity id;
    };

    TreeEvent event(TreeEvent::Kind kind, std::string path, FileType type) const;

    std::string root_;
    Links links_;
    const Lookup& files_;
    std::size_t root_length_;
    bool started_ = false;
    std::optional<Pending> pending_; // entered, its listing not yet read
    std::vector<Frame> stack_;
    std::set<Identity> on_path_; // Followed: the directories being walked
};

struct WalkEntry {
    std::string path;          // the root as given, joined with the names below it
    bool is_regular_file;      // following links
    bool is_directory = false; // entered: a directory, not a link to one
};

// The gathering walk: links reported, not entered. Calls `visit` for every
// entry; the first failure, the walker's or the visitor's, ends the walk and
// is returned unchanged. The walker's own failures read "Walk error: IO error
// for operation on <path>: <system text>".
Result<void> walk(const std::string& root,
                  const std::function<Result<void>(const WalkEntry&)>& visit);

} // namespace tarvik
