/*
 * Works out what writing pages and files, making directories and copying into an output directory
 * would meet, while leaving the disk as it is. Would-be entries are recorded in written_ under
 * their path relative to the output, and in made_by_path_ for the output itself and directories
 * outside it. Status questions go to these records first and to the disk only when the records
 * can't settle them, so the order of calls matters: what one call records, a later one finds
 * standing. When a page or file write fails, fault_ holds the path to blame.
 */
#include "output.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvik {
namespace {

// Marks a FileStatus that comes from the records and not from the disk. Code below compares the
// device with it to tell whether permissions on disk still count.
constexpr std::uint64_t written_device = ~std::uint64_t{0};

SystemFailure failure(int code) {
    return SystemFailure{code, {}};
}

// A path with a NUL inside would end there once passed on through c_str(), and so name another
// file; such paths are refused before any system call.
bool has_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

// "a/b/c" as "a/b"; a path without "/" as "".
std::string_view parent_of(std::string_view below) {
    std::size_t slash = below.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
}

// The directory that mkdir looks in for `path`.
std::string containing(std::string_view path) {
    // Trailing slashes add no component: "a/b//" is made in "a", just as "a/b" is. A lone "/" is
    // kept.
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // "/a" is made in "/", not in an empty path. "/" contains itself, as "." does, and that is how
    // the climb in make_output_by_path knows it can go no higher.
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// Adding an entry to a directory takes both write and search permission on it.
bool may_write_in(const std::string& directory) {
    return ::access(directory.c_str(), W_OK | X_OK) == 0;
}

// A file on disk, not followed when a link, and whether it may be opened for
// writing: without asking again when its mode says so for this process's
// user, who is its owner or may write anything.
SystemResult<FileStatus> file_on_disk(const std::string& path, bool& may_write) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::unexpected(failure(errno));
    }
    FileStatus found{S_ISREG(st.st_mode)   ? FileType::Regular
                     : S_ISDIR(st.st_mode) ? FileType::Directory
                     : S_ISLNK(st.st_mode) ? FileType::Symlink
                                           : FileType::Other,
                     static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    uid_t user = ::geteuid();
    may_write = user == 0 || (st.st_uid == user && (st.st_mode & S_IWUSR) != 0) ||
                ::access(path.c_str(), W_OK) == 0;
    return found;
}

} // namespace

SimulatedOutput::SimulatedOutput(std::string output, Start start)
    : output_(std::move(output)), start_(start) {}

std::string SimulatedOutput::full(std::string_view below) const {
    return below.empty() ? output_ : join_path(output_, below);
}

// Gives the key of `path` in written_: empty for the output itself, otherwise the components below
// it joined by single slashes. A path outside the output, or one with "." or ".." below it, has no
// key, and callers then mostly turn to the disk.
std::optional<std::string> SimulatedOutput::below_output(const std::string& path) const {
    if (path == output_) {
        return std::string();
    }
    auto below = path_below(path, output_);
    if (!below) {
        return std::nullopt;
    }
    std::string tidy;
    for (std::string_view component : path_components(*below)) {
        if (component == "." || component == "..") {
            return std::nullopt;
        }
        if (!tidy.empty()) {
            tidy += '/';
        }
        tidy += component;
    }
    return tidy;
}

// Answers from the records alone. An empty optional means that they can't tell and the disk must
// be asked; an error inside the optional is a settled answer, such as ENOENT for something that
// can't be there.
std::optional<SystemResult<FileStatus>> SimulatedOutput::known(std::string_view below) const {
    if (below.empty()) {
        if (made_by_path_.contains(output_)) {
            return FileStatus{FileType::Directory, written_device, 0};
        }
        if (output_not_there_) {
            return std::unexpected(failure(ENOENT));
        }
        return std::nullopt;
    }
    if (auto found = written_.find(below); found != written_.end()) {
        return FileStatus{found->second.type, written_device, found->second.id};
    }
    // Below a directory made here the disk has nothing yet.
    bool disk_shows =
        start_ == Start::AsItStands && !made_by_path_.contains(output_) && !output_not_there_;
    // Looks at each directory above the entry, from the top: for "a/b/c" at "a", then "a/b". A
    // recorded file there gives ENOTDIR. A recorded directory ends the search, and since "a/b/c"
    // was not itself found in written_, the answer is ENOENT.
    for (std::size_t slash = below.find('/'); disk_shows && slash != std::string_view::npos;
         slash = below.find('/', slash + 1)) {
        if (auto found = written_.find(below.substr(0, slash)); found != written_.end()) {
            if (found->second.type != FileType::Directory) {
                return std::unexpected(failure(ENOTDIR));
            }
            disk_shows = false;
        }
    }
    if (!disk_shows) {
        return std::unexpected(failure(ENOENT));
    }
    return std::nullopt;
}

// The output directory is followed when it is a link, while an entry below it is reported as the
// link itself.
SystemResult<FileStatus> SimulatedOutput::entry(std::string_view below) const {
    if (auto answer = known(below)) {
        return *answer;
    }
    return below.empty() ? tarvik::status(output_) : tarvik::symlink_status(full(below));
}

// Same question as entry(), but answered from one listing per parent directory, so that many pages
// side by side don't cost a status call each. The kept listing may be older than the records
// without harm, because known() is asked first.
SystemResult<FileStatus> SimulatedOutput::on_the_way(const std::string& below) {
    if (auto answer = known(below); answer || below.empty()) {
        return answer ? *answer : entry(below);
    }
    std::string_view parent = parent_of(below);
    auto [listing, first] = listings_.try_emplace(std::string(parent));
    if (first) {
        if (auto listed = tarvik::read_directory(full(parent))) {
            listing->second.emplace();
            for (DirEntry& one : *listed) {
                listing->second->emplace(std::move(one.name), one.type);
            }
        }
    }
    // The parent could not be listed, so the entry is asked for directly; it may still answer, or
    // give the exact error.
    if (!listing->second) {
        return entry(below);
    }
    // Skips the parent and its slash: "a/b" has parent "a" and is looked up from offset 2 as "b".
    // With no parent the whole of `below` is the name.
    auto found = listing->second->find(below.substr(parent.empty() ? 0 : parent.size() + 1));
    if (found == listing->second->end()) {
        return std::unexpected(failure(ENOENT));
    }
    if (found->second == FileType::Unknown) {
        return entry(below);
    }
    // A listing tells only the type, so device and inode are zero here and callers may rely on the
    // type alone.
    return FileStatus{found->second, 0, 0};
}

SystemResult<FileStatus> SimulatedOutput::symlink_status(const std::string& path) const {
    auto below = below_output(path);
    if (!below) {
        return tarvik::symlink_status(path);
    }
    // entry() would follow the output directory; asked without following, a link standing in its
    // place must be reported as a link.
    if (below->empty() && !made_by_path_.contains(output_) && !output_not_there_) {
        return tarvik::symlink_status(output_);
    }
    return entry(*below);
}

SystemResult<FileStatus> SimulatedOutput::status(const std::string& path) const {
    auto below = below_output(path);
    if (!below) {
        return tarvik::status(path);
    }
    auto there = entry(*below);
    // Only the disk holds links: nothing is written through one.
    if (there && there->type == FileType::Symlink) {
        return tarvik::status(path);
    }
    return there;
}

SystemResult<std::vector<DirEntry>> SimulatedOutput::read_directory(const std::string& path) const {
    auto below = below_output(path);
    if (!below) {
        return tarvik::read_directory(path);
    }
    // Uses status(), so a directory reached through a link can be listed too.
    auto there = status(path);
    if (!there) {
        return std::unexpected(there.error());
    }
    if (there->type != FileType::Directory) {
        return std::unexpected(failure(ENOTDIR));
    }
    std::vector<DirEntry> entries;
    // A directory recorded here has no contents on disk, and unless the start is AsItStands what
    // the disk holds below the output doesn't count. In both cases only recorded entries are
    // listed.
    if (there->device != written_device && start_ == Start::AsItStands) {
        auto listed = tarvik::read_directory(path);
        if (!listed) {
            return listed;
        }
        entries = std::move(*listed);
    }
    const std::string prefix = below->empty() ? std::string() : *below + '/';
    // written_ is sorted by path, so everything below the directory stands in one run from the
    // prefix on. For prefix "a/" the run may hold "a/b" and "a/b/c"; only "b" is a direct entry,
    // as "b/c" still has a slash.
    for (auto it = written_.lower_bound(prefix);
         it != written_.end() && it->first.starts_with(prefix); ++it) {
        std::string_view name = std::string_view(it->first).substr(prefix.size());
        if (name.find('/') == std::string_view::npos) {
            entries.push_back(DirEntry{join_path(path, name), std::string(name), it->second.type});
        }
    }
    // A file on disk that was also written here appears twice. The sort is stable and the disk's
    // entries were put in first, so the disk's entry is the one kept.
    std::ranges::stable_sort(entries, {}, &DirEntry::name);
    auto repeated = std::ranges::unique(entries, {}, &DirEntry::name);
    entries.erase(repeated.begin(), repeated.end());
    return entries;
}

// Recorded directories can be written in without asking. For the others the disk is asked once per
// directory and the answer kept in may_write_.
bool SimulatedOutput::writable(const std::string& below) {
    auto there = entry(below);
    if (there && there->device == written_device) {
        return true;
    }
    auto [answer, first] = may_write_.try_emplace(below);
    if (first) {
        answer->second = may_write_in(full(below));
    }
    return answer->second;
}

SystemResult<void> SimulatedOutput::create(const std::string& below, FileType type) {
    // The directory it goes in: there, followed when a link, and writable.
    std::string_view parent = parent_of(below);
    // status() follows a link in the parent's place, and entry() does so for the output itself, so
    // the type seen is that of the directory the new entry would really land in.
    auto in = parent.empty() ? entry(parent) : status(full(parent));
    if (!in) {
        return std::unexpected(in.error());
    }
    if (in->type != FileType::Directory) {
        return std::unexpected(failure(ENOTDIR));
    }
    if (in->device != written_device && !may_write_in(full(parent))) {
        return std::unexpected(failure(EACCES));
    }
    // Each recorded entry takes a fresh id, which known() reports as its inode, so that two
    // entries don't look like the same file.
    written_.insert_or_assign(below, Node{type, ++next_id_, false});
    return {};
}

// create_directories as the disk would answer it, for an output directory
// that does not stand: each mkdir from the deepest missing one down.
SystemResult<void> SimulatedOutput::make_output_by_path(const std::string& directory) {
    auto is_directory_now = [&](const std::string& path) {
        if (made_by_path_.contains(path)) {
            return true;
        }
        auto below = below_output(path);
        auto st = below ? status(path) : tarvik::status(path);
        return st && st->type == FileType::Directory;
    };
    // Stands in for the system call and fails in the same way: EEXIST for whatever stands at the
    // path, even a link that leads nowhere, then the parent's own error, ENOTDIR or EACCES. A
    // parent made here earlier needs no check.
    auto mkdir = [&](const std::string& path) -> SystemResult<void> {
        auto below = below_output(path);
        if (made_by_path_.contains(path) ||
            (below ? symlink_status(path) : tarvik::symlink_status(path))) {
            return std::unexpected(failure(EEXIST));
        }
        const std::string parent = containing(path);
        if (!made_by_path_.contains(parent)) {
            auto st = below_output(parent) ? status(parent) : tarvik::status(parent);
            if (!st) {
                return std::unexpected(st.error());
            }
            if (st->type != FileType::Directory) {
                return std::unexpected(failure(ENOTDIR));
            }
            if (st->device != written_device && !may_write_in(parent)) {
                return std::unexpected(failure(EACCES));
            }
        }
        if (below && !below->empty()) {
            written_.insert_or_assign(*below, Node{FileType::Directory, ++next_id_, false});
        } else {
            // The output is stored as output_, however `path` spelled it, because known() looks
            // for exactly that string.
            made_by_path_.insert(below ? output_ : path);
        }
        return {};
    };
    auto failed = make_with_parents(directory, mkdir, is_directory_now);
    if (!failed) {
        return {};
    }
    // At fault is what stands nearest: the entry in the way, or the
    // directory that may not be written in.
    fault_ = std::move(failed->first);
    // Climbs from the failed path to the first one that stands. If "x/y/z" failed and only "x" is
    // there, "x" is at fault.
    while (!made_by_path_.contains(fault_) && !tarvik::symlink_status(fault_) &&
           containing(fault_) != fault_) {
        fault_ = containing(fault_);
    }
    return std::unexpected(std::move(failed->second));
}

// Keeps the path at fault beside the error it returns. make_output_by_path sets fault_ itself, so
// its failures are returned without passing through here.
Result<void> SimulatedOutput::fail(TarvikError error, std::string at) {
    fault_ = std::move(at);
    return std::unexpected(std::move(error));
}

Result<void> SimulatedOutput::write_page(std::size_t index, std::string_view below, BelowWriter&) {
    return write_named(index, below, page_file, true);
}

Result<void> SimulatedOutput::write_file(std::size_t index, std::string_view below,
                                         std::string_view name, BelowWriter&) {
    return write_named(index, below, name, false);
}

// Walks `below` one directory at a time, recording those that are missing, then judges the file
// itself. Directories recorded before a failure further down stay recorded.
Result<void> SimulatedOutput::write_named(std::size_t index, std::string_view below,
                                          std::string_view name, bool page) {
    const std::string directory = full(below);
    const std::string file = join_path(directory, name);
    if (has_nul(file)) {
        return fail(io_error(SystemFailure{0, std::string(messages::nul_in_name)}), output_);
    }
    // The output directory is followed, as the user named it; one that does
    // not stand is made by path, with the page's directories.
    if (auto base = entry(""); !base || base->type != FileType::Directory) {
        if (auto made = make_output_by_path(directory); !made) {
            return std::unexpected(io_error(made.error()));
        }
    }
    // Below it each directory is made, or entered when it is one and no link.
    std::string shown = output_;
    // `at` grows as the key into written_, and `shown` as the path used in messages; both skip
    // empty parts, so "a//b" is walked as "a", "b".
    std::string at;
    std::size_t from = 0;
    while (from < below.size()) {
        std::size_t end = std::min(below.find('/', from), below.size());
        std::string_view part = below.substr(from, end - from);
        from = end + 1;
        if (part.empty()) {
            continue;
        }
        shown = join_path(shown, part);
        if (part == "." || part == "..") {
            return fail(bare(messages::outside_output(shown)), shown);
        }
        const std::string parent = at;
        at = at.empty() ? std::string(part) : at + '/' + std::string(part);
        auto there = on_the_way(at);
        if (!there) {
            // A missing directory can be made only if the one above it may be written in, and that
            // one is then at fault.
            if (!writable(parent)) {
                return fail(io_error(failure(EACCES)), full(parent));
            }
            written_.insert_or_assign(at, Node{FileType::Directory, ++next_id_, false});
            continue;
        }
        if (there->type == FileType::Symlink) {
            return fail(written_through_link(shown), shown);
        }
        if (there->type != FileType::Directory) {
            // Something other than a directory is in the way. As the last part it is what mkdir
            // would find (EEXIST); with parts still to come it is a path through a file (ENOTDIR).
            // For "a/b", a file at "a" gives ENOTDIR and one at "a/b" gives EEXIST. `from` may
            // have gone one past the end, hence the min.
            bool last = below.find_first_not_of('/', std::min(from, below.size())) ==
                        std::string_view::npos;
            return fail(io_error(failure(last ? EEXIST : ENOTDIR)), shown);
        }
    }
    std::string place = at.empty() ? std::string(name) : at + '/' + std::string(name);
    bool may_write = true;
    std::optional<SystemResult<FileStatus>> answer = known(place);
    // `may_write` is filled in only when the disk is asked and has the file. For a recorded file
    // it isn't read.
    SystemResult<FileStatus> there = answer ? *answer : file_on_disk(file, may_write);
    if (!there) {
        // A new file needs a directory that may be written in, while one already on disk needs
        // only its own write permission, checked further down.
        if (!writable(at)) {
            return fail(io_error(failure(EACCES)), full(at));
        }
    } else if (there->type == FileType::Symlink) {
        return fail(written_through_link(file), file);
    } else if (there->type == FileType::Directory) {
        return fail(io_error(failure(EISDIR)), file);
    } else if (there->type != FileType::Regular) {
        return fail(bare(messages::write_refused(file)), file);
    } else if (there->device != written_device) {
        if (!may_write) {
            return fail(io_error(failure(EACCES)), file);
        }
    } else if (page && written_.at(place).page && !first_rewrite_) {
        // Only a page written over a page counts, and only the first time: the index kept is that
        // of the later of the two pages.
        first_rewrite_ = index;
    }
    // The new node replaces the old one, so a plain file written over a page also clears its page
    // mark. This must come before the next line, which moves `place` away.
    written_.insert_or_assign(place, Node{FileType::Regular, ++next_id_, page});
    (page ? pages_ : files_).emplace_back(std::move(place), index);
    return {};
}

// Links aren't followed, so a link that leads nowhere takes the destination too. Each destination
// found taken is remembered in taken_.
bool SimulatedOutput::taken(const std::string& destination) {
    if (!symlink_status(destination)) {
        return false;
    }
    taken_.push_back(destination);
    return true;
}

SystemResult<void> SimulatedOutput::make_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(SystemFailure{0, std::string(messages::nul_in_name)});
    }
    auto below = below_output(path);
    // The output itself and directories outside it have no key in written_, so they are made by
    // path, along with missing parents. Below the output only the last directory is made, and its
    // parent must stand.
    if (!below || below->empty()) {
        return make_output_by_path(path);
    }
    if (symlink_status(path)) {
        return std::unexpected(failure(EEXIST));
    }
    return create(*below, FileType::Directory);
}

SystemResult<void> SimulatedOutput::copy_file(const std::string& source,
                                              const std::string& destination,
                                              const std::string& copied_directory) {
    if (has_nul(source) || has_nul(destination)) {
        return std::unexpected(SystemFailure{0, std::string(messages::nul_in_name)});
    }
    // A source the plan wrote can be read; one on disk is opened as the
    // copier would, to meet what it would (a file that may not be read).
    auto from = below_output(source);
    if (!from || !written_.contains(*from)) {
        // The descriptor is closed at once; only the outcome matters. O_NONBLOCK keeps the open
        // from waiting for a writer when the source is a FIFO.
        int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return std::unexpected(failure(errno));
        }
        ::close(fd);
    }
    auto below = below_output(destination);
    if (!below || below->empty()) {
        return std::unexpected(failure(EEXIST));
    }
    // Unlike a page or file write, a copy doesn't replace what stands at its destination.
    if (symlink_status(destination)) {
        return std::unexpected(failure(EEXIST));
    }
    if (auto made = create(*below, FileType::Regular); !made) {
        return made;
    }
    // Listed only once create() has succeeded, so copies_ holds no copy that would have failed.
    copies_.push_back(Copy{source, *below, copied_directory});
    return {};
}

// Goes by the records and doesn't ask the disk: true means that nothing was recorded at the path.
// A file on disk that has since been written over here therefore gives false.
bool SimulatedOutput::was_there(const std::string& path) const {
    auto below = below_output(path);
    if (!below) {
        return true;
    }
    if (below->empty()) {
        return !made_by_path_.contains(output_);
    }
    return !written_.contains(*below);
}

} // namespace tarvik
