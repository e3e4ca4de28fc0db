#pragma once

// The file-system operations of the site build, on paths held as byte
// strings (names that are not UTF-8 are kept as they are). The
// Result-returning functions give failures already converted to "I/O error:
// ..."; the System* ones leave the failure raw for callers that report it
// with another prefix (the walker, the copier).

#include "site/error.hpp"

#include <cerrno>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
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

// Makes `path` and every directory missing above it, the deepest missing one
// first, each by `mkdir` (SystemResult<void> of a path), a directory that
// stands already (`is_directory` of a path) taken as made. On a failure, the
// path whose making failed and its failure. `parent_made` marks a directory
// whose parent was just made, so that a second "missing" cannot loop.
template <class Mkdir, class IsDirectory>
std::optional<std::pair<std::string, SystemFailure>>
make_with_parents(const std::string& path, Mkdir&& mkdir, IsDirectory&& is_directory) {
    struct Pending {
        std::string path;
        bool parent_made;
    };
    std::vector<Pending> pending{{path, false}};
    while (!pending.empty()) {
        Pending& p = pending.back();
        SystemResult<void> made = mkdir(p.path);
        if (made || (made.error().code == EEXIST && is_directory(p.path))) {
            pending.pop_back();
            if (!pending.empty()) {
                pending.back().parent_made = true;
            }
            continue;
        }
        if (made.error().code == ENOENT && !p.parent_made) {
            std::string_view parent = p.path;
            while (parent.size() > 1 && parent.ends_with('/')) {
                parent.remove_suffix(1);
            }
            std::size_t slash = parent.rfind('/');
            if (slash != std::string_view::npos && slash > 0) {
                pending.push_back({std::string(parent.substr(0, slash)), false});
                continue;
            }
        }
        return std::pair(std::move(p.path), std::move(made.error()));
    }
    return std::nullopt;
}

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

// One directory's entries in byte order of their names, without "." and
// "..".
SystemResult<std::vector<DirEntry>> read_directory(const std::string& path);
Result<std::vector<DirEntry>> list_directory(const std::string& path);

// The questions a walk and the copier ask of the file system: the disk's
// answers (disk()), or those of the writing of a site tried without writing,
// which lays the files it would write over the disk.
class Lookup {
public:
    virtual ~Lookup() = default;
    virtual SystemResult<FileStatus> status(const std::string& path) const = 0;
    virtual SystemResult<FileStatus> symlink_status(const std::string& path) const = 0;
    virtual SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) const = 0;
};

const Lookup& disk();

// The whole file as UTF-8 text. Text that is not UTF-8 is refused at the
// first byte that is not, located in the file at `path` as given.
Result<std::string> read_text_file(const std::string& path);
// The same bytes unchecked, for a caller that checks the part it reads.
Result<std::string> read_file_bytes(const std::string& path);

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

// Resolves every link and "." or ".." component into an absolute path.
SystemResult<std::string> canonical_path(const std::string& path);

// openat2 below `directory`, refusing every link on the way; ENOSYS where
// the system or its headers do not have it.
int open_without_links(int directory, const char* path, int flags, mode_t mode = 0);

} // namespace tarvik
