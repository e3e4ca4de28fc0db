#pragma once

// The file-system operations of the site build, on paths held as byte
// strings (names that are not UTF-8 are kept as they are). The
// Result-returning functions give failures already converted to "I/O error:
// ..."; the System* ones leave the failure raw for callers that report it
// with another prefix (the walker, the copier).

#include "site/error.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tarvik {

// A failed operating-system request before it gets a prefix: an error number,
// or (code 0) a failure with a text of its own.
struct SystemFailure {
    int code = 0;
    std::string own_text;
    // "<system text> (os error N)", or the own text.
    std::string description() const;
};

template <typename T> using SystemResult = std::expected<T, SystemFailure>;

// "I/O error: " and the failure's description.
TarvikError io_error(const SystemFailure& failure);

enum class FileType { Unknown, Regular, Directory, Symlink, Other };

struct FileStatus {
    FileType type = FileType::Unknown;
    // Identify a directory when looking for a way back to one already entered.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

SystemResult<FileStatus> status(const std::string& path); // following links
// Of the entry itself, so of a link rather than its target, however the path
// is spelled: "dist/" and "dist/." name the entry "dist" (see entry_itself).
SystemResult<FileStatus> symlink_status(const std::string& path);

// The path of the entry that `path` names, without trailing separators and
// "." components: "dist/", "dist/." and "dist/./" all name "dist", which is
// what a check or a removal that must not follow a link has to look at (the
// system follows a link written with a trailing "/"). "/" and "." stay.
std::string_view entry_itself(std::string_view path);

bool is_directory(const std::string& path);    // following links; missing = false
bool is_regular_file(const std::string& path); // following links; missing = false
bool exists(const std::string& path);          // following links

struct DirEntry {
    std::string path; // the listed directory joined with the name
    std::string name;
    // The entry itself (a link is Symlink), when the listing says; Unknown
    // when it does not, and then only a status call can tell.
    FileType type = FileType::Unknown;
};

// One directory's entries in the order the system lists them, without "."
// and "..".
SystemResult<std::vector<DirEntry>> read_directory(const std::string& path);
Result<std::vector<DirEntry>> list_directory(const std::string& path);

// The whole file as UTF-8 text. Text that is not UTF-8 is refused at the
// first byte that is not, located in the file at `path` as given.
Result<std::string> read_text_file(const std::string& path);

// Writes the file `name` in the directory `below` (relative, names separated
// by "/") of `base`, creating or truncating it (0666 less the file-creation
// mask), making the missing directories on the way as create_directories
// does. `base` is followed when it is a link, as the user
// named it; nothing below it ever is: a link there, or anything but a regular
// file at the file's place, is refused with a message naming it, and nothing
// is written through it.
Result<void> write_file_below(const std::string& base, std::string_view below,
                              std::string_view name, std::string_view bytes);

// write_file_below for a thread that writes many files, each in a directory
// of its own below a common one, as pages are: the common directory stays
// open from one file to the next, so that a file costs one directory made,
// one file opened, its writes and a close. The outcome, failures included,
// is write_file_below's.
class BelowWriter {
public:
    BelowWriter() = default;
    BelowWriter(const BelowWriter&) = delete;
    BelowWriter& operator=(const BelowWriter&) = delete;
    ~BelowWriter();

    // `fresh`: the directory `below` was made by this build and nothing has
    // been written into it yet (DirectoriesAhead::made), so the file is only
    // created there.
    Result<void> write(const std::string& base, std::string_view below, std::string_view name,
                       std::string_view bytes, bool fresh = false);

private:
    // Opens `parent` of `base` unless it is the one open already; false when
    // anything is in the way.
    bool enter_parent(const std::string& base, std::string_view parent);

    std::string base_;
    std::string parent_;
    int parent_fd_ = -1;
};

// The directories of many files made ahead of their writing, one after
// another on a thread of its own, while the files' contents are still being
// made. Writers side by side would each make their directory in the same
// parent and wait on each other for its lock; one thread making them all does
// not wait, and the writers then only create their files.
//
// Only what is plainly new is made: missing directories, below `base`,
// entered without following any link. Whatever is in the way, or a name
// that is not a plain one, is left for the writer, which meets it as it
// always would. Every directory made is remembered, so that undo() can
// remove again those still empty: a build that fails leaves no more behind
// than it would have without this.
class DirectoriesAhead {
public:
    DirectoriesAhead() = default;
    DirectoriesAhead(const DirectoriesAhead&) = delete;
    DirectoriesAhead& operator=(const DirectoriesAhead&) = delete;
    ~DirectoriesAhead();

    // Starts making, for each i in order, the directory place(items[i])
    // below `base`: a path relative to it, names separated by "/", or
    // nothing for an item whose directory is left to its writer. At most
    // one start.
    void start(std::string base, std::vector<std::string> items,
               std::function<std::optional<std::string>(const std::string&)> place);

    // Stops making (what is not made yet is left to the writers) and waits
    // for the thread. Before made() and undo().
    void finish();

    // Whether the directory of item `index` was made here.
    bool made(std::size_t index) const;

    // Removes the directories made here that are still empty, the last made
    // first, and the base when it was made here and is empty.
    void undo();

    // A directory made: its parent below the base ("" for the base itself)
    // and its name.
    struct Made {
        std::string parent;
        std::string name;
    };

private:
    void run();
    int open_base();

    std::string base_;
    std::vector<std::string> items_;
    std::function<std::optional<std::string>(const std::string&)> place_;
    std::vector<char> made_;     // by item
    std::vector<Made> all_made_; // in the order made
    bool base_made_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// "Refusing to write through "<path>": it is a symbolic link.", the refusal
// of every writer below the output directory.
TarvikError written_through_link(const std::string& path);

// Creates the directory and its missing parents (0777 less the mask); an
// existing directory is fine.
Result<void> create_directories(const std::string& path);

// Copies the bytes and permission bits of `source` into a new file
// `destination`. It is created exclusively, so nothing is ever overwritten,
// not even through a link that appeared at the destination.
SystemResult<void> copy_new_file(const std::string& source, const std::string& destination);

// Single steps: one directory whose parent must exist (0777 less the mask),
// unlinking a non-directory, removing an empty directory.
SystemResult<void> make_directory(const std::string& path);
SystemResult<void> remove_file(const std::string& path);
SystemResult<void> remove_empty_directory(const std::string& path);

// openat2 below `directory`, refusing every link on the way; ENOSYS where
// the system or its headers do not have it.
int open_without_links(int directory, const char* path, int flags, mode_t mode = 0);

// Resolves every link and "." or ".." component into an absolute path.
SystemResult<std::string> canonical_path(const std::string& path);

} // namespace tarvik
