#include "site/fs.hpp"

#include "descriptors.hpp"
#include "site/messages.hpp"
#include "site/paths.hpp"
#include "unicode/position.hpp"
#include "unicode/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tarvik {
namespace {

using namespace descriptors;
using messages::not_utf8;
using messages::nul_in_name;

// Read size beyond what a file's size promised: for files that grew, and
// those under /proc, which tell no size; others are read in one request of
// their size.
constexpr std::size_t unsized_read_chunk = 64 * 1024;

// Buffer of a file copy: large enough that a typical asset goes in a few requests.
constexpr std::size_t copy_chunk = 128 * 1024;

TarvikError not_read(const std::string& path) {
    return bare(messages::read_refused(path));
}

FileType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileType::Directory;
    }
    if (S_ISLNK(mode)) {
        return FileType::Symlink;
    }
    return FileType::Other;
}

FileType type_of_dirent(unsigned char d_type) {
    switch (d_type) {
    case DT_REG:
        return FileType::Regular;
    case DT_DIR:
        return FileType::Directory;
    case DT_LNK:
        return FileType::Symlink;
    case DT_UNKNOWN:
        return FileType::Unknown;
    default:
        return FileType::Other;
    }
}

FileStatus from_stat(const struct stat& st) {
    return FileStatus{type_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

// The rest of an open regular file of `size` bytes (as it was when opened),
// appended to nothing. Every byte kept is one read() wrote: the reads happen
// inside resize_and_overwrite, which keeps the count the callback returns.
SystemResult<std::string> read_regular(int fd, std::size_t size) {
    std::string text;
    // One byte beyond the known size, so that a single read both fills the
    // text and shows that the file has not grown.
    std::size_t room = size + 1;
    int error = 0;
    bool done = false;
    while (!done && error == 0) {
        std::size_t kept = text.size();
        text.resize_and_overwrite(kept + room, [&](char* data, std::size_t capacity) {
            std::size_t have = kept;
            while (have < capacity) {
                ssize_t n = ::read(fd, data + have, capacity - have);
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    error = errno;
                    break;
                }
                if (n == 0) {
                    done = true;
                    break;
                }
                have += static_cast<std::size_t>(n);
                // Once the size the file had when opened is in, a short answer
                // means its end, which saves the extra read. A short answer
                // before that (a signal, a network file system) only means
                // "read again".
                if (have >= size && have < capacity) {
                    done = true;
                    break;
                }
            }
            return have;
        });
        // The file grew (or, like those under /proc, tells no size): go on
        // in chunks.
        room = unsized_read_chunk;
    }
    if (error != 0) {
        return std::unexpected(SystemFailure{error, {}});
    }
    return text;
}

} // namespace

std::string SystemFailure::description() const {
    if (code == 0) {
        return own_text;
    }
    return os_error_text(std::error_code(code, std::generic_category()));
}

TarvikError written_through_link(const std::string& path) {
    return bare(messages::written_through_link(path));
}

TarvikError io_error(const SystemFailure& failure) {
    return converted(Source::Io, failure.description());
}

SystemResult<FileStatus> status(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return from_stat(st);
}

std::string_view entry_itself(std::string_view path) {
    for (;;) {
        if (path.size() > 1 && path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path.size() > 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else if (path == "/.") {
            return path.substr(0, 1);
        } else {
            return path;
        }
    }
}

SystemResult<FileStatus> symlink_status(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    struct stat st {};
    if (::lstat(std::string(entry_itself(path)).c_str(), &st) != 0) {
        return std::unexpected(last_error());
    }
    return from_stat(st);
}

bool is_directory(const std::string& path) {
    auto st = status(path);
    return st && st->type == FileType::Directory;
}

bool is_regular_file(const std::string& path) {
    auto st = status(path);
    return st && st->type == FileType::Regular;
}

bool exists(const std::string& path) {
    return status(path).has_value();
}

SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) {
        return std::unexpected(last_error());
    }
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) {
                return std::unexpected(last_error());
            }
            break;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        entries.push_back(
            DirEntry{join_path(path, name), std::string(name), type_of_dirent(e->d_type)});
    }
    // The order a file system lists in differs from one to the next; byte
    // order of the names is the same everywhere.
    std::ranges::sort(entries, {}, &DirEntry::name);
    return entries;
}

namespace {

class Disk final : public Lookup {
public:
    SystemResult<FileStatus> status(const std::string& path) const override {
        return tarvik::status(path);
    }
    SystemResult<FileStatus> symlink_status(const std::string& path) const override {
        return tarvik::symlink_status(path);
    }
    SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) const override {
        return tarvik::read_directory(path);
    }
};

} // namespace

const Lookup& disk() {
    static const Disk the_disk;
    return the_disk;
}

Result<std::vector<DirEntry>> list_directory(const std::string& path) {
    auto entries = read_directory(path);
    if (!entries) {
        return std::unexpected(io_error(entries.error()));
    }
    return std::move(*entries);
}

Result<std::string> read_file_bytes(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    // Not blocking: a FIFO opened for reading would wait for a writer
    // forever. What is not a regular file (a FIFO, a device that never ends,
    // a socket) is refused once it is open and can be looked at.
    int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(io_error(last_error()));
    }
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(io_error(last_error()));
    }
    // A directory opens and fails at its first read, with the system's own
    // text, as it always has.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return std::unexpected(not_read(path));
    }
    // O_NONBLOCK may stay: it does not change how a regular file is read.
    auto text = read_regular(fd, static_cast<std::size_t>(st.st_size));
    if (!text) {
        return std::unexpected(io_error(text.error()));
    }
    return std::move(*text);
}

Result<std::string> read_text_file(const std::string& path) {
    auto text = read_file_bytes(path);
    if (!text) {
        return text;
    }
    if (std::size_t valid = unicode::valid_prefix(*text); valid != text->size()) {
        // At the first byte that is not UTF-8.
        TarvikError error = io_error(own(not_utf8));
        error.location = Location{path, unicode::position_at(*text, valid)};
        return std::unexpected(std::move(error));
    }
    return std::move(*text);
}

SystemResult<void> copy_new_file(const std::string& source, const std::string& destination) {
    if (has_nul(source) || has_nul(destination)) {
        return std::unexpected(own(nul_in_name));
    }
    int in = open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return std::unexpected(last_error());
    }
    FdCloser in_closer{in};
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        return std::unexpected(last_error());
    }
    mode_t permissions = st.st_mode & 07777;
    int out =
        open_retrying(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (out < 0) {
        return std::unexpected(last_error());
    }
    FdCloser out_closer{out};
    // Unfilled: only what read() wrote is ever looked at.
    const auto buffer = std::make_unique_for_overwrite<char[]>(copy_chunk);
    for (;;) {
        ssize_t got = ::read(in, buffer.get(), copy_chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (got == 0) {
            break;
        }
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
        if (auto written = write_all(out, chunk); !written) {
            return written;
        }
    }
    // The creation mask has trimmed the bits given to open; the copy keeps
    // the source's exactly.
    if (::fchmod(out, permissions) != 0) {
        return std::unexpected(last_error());
    }
    return close_written(out_closer);
}

SystemResult<void> make_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

Result<void> create_directories(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(io_error(own(nul_in_name)));
    }
    auto mkdir = [](const std::string& directory) -> SystemResult<void> {
        if (::mkdir(directory.c_str(), 0777) != 0) {
            return std::unexpected(SystemFailure{errno, {}});
        }
        return {};
    };
    auto stands = [](const std::string& directory) { return is_directory(directory); };
    if (auto failed = make_with_parents(path, mkdir, stands)) {
        return std::unexpected(io_error(failed->second));
    }
    return {};
}

SystemResult<void> remove_file(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::unlink(path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SystemResult<void> remove_empty_directory(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    if (::rmdir(path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SystemResult<std::string> canonical_path(const std::string& path) {
    if (has_nul(path)) {
        return std::unexpected(own(nul_in_name));
    }
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) {
        return std::unexpected(last_error());
    }
    return std::string(resolved.get());
}

} // namespace tarvik
