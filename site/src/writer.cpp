#include "writer.hpp"

#include "descriptors.hpp"
#include "site/copy.hpp"
#include "site/document.hpp"
#include "site/paths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <system_error>
#include <utility>

namespace tarvik {

using namespace descriptors;

namespace {

// Enters each directory of `below` from `dir`, making those missing, by its
// descriptor and never by a path, so that no link on the way is followed.
// `dir` is left on the last one; `base` is what failures name the way from.
Result<void> enter_below(FdCloser& dir, const std::string& base, std::string_view below) {
    std::string shown_path = base;
    std::size_t at = 0;
    while (at < below.size()) {
        std::size_t end = std::min(below.find('/', at), below.size());
        const std::string part(below.substr(at, end - at));
        at = end + 1;
        if (part.empty()) {
            continue;
        }
        shown_path = join_path(shown_path, part);
        if (part == "." || part == "..") {
            return std::unexpected(not_below(shown_path));
        }
        if (::mkdirat(dir.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(io_error(last_error()));
        }
        int next =
            open_retrying_at(dir.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            if (is_link_at(dir.fd, part)) {
                return std::unexpected(written_through_link(shown_path));
            }
            // Something else is in the way. Making the directories by path
            // would have met it as "exists" when it is the last one to make,
            // and as "not a directory" on the way to a deeper one.
            if (error == ENOTDIR) {
                bool last = below.find_first_not_of('/', std::min(at, below.size())) ==
                            std::string_view::npos;
                error = last ? EEXIST : ENOTDIR;
            }
            return std::unexpected(io_error(SystemFailure{error, {}}));
        }
        ::close(dir.fd);
        dir.fd = next;
    }
    return {};
}

} // namespace

int open_without_links(int directory, const char* path, int flags, mode_t mode) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<unsigned int>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
#else
    errno = ENOSYS;
    return -1;
#endif
}

Result<void> write_file_below(const std::string& base, std::string_view below,
                              std::string_view name, std::string_view bytes, bool only_new) {
    const std::string directory = below.empty() ? base : join_path(base, below);
    const std::string file = join_path(directory, name);
    if (has_nul(file)) {
        return std::unexpected(io_error(own(messages::nul_in_name)));
    }
    // The base is the user's own choice and is followed like any path.
    // When it cannot be opened, the directories are made as any path's
    // would be, so that a missing or blocked base fails as it always has;
    // what that makes is new, so no link can be inside it.
    int base_fd = open_directory(base);
    if (base_fd < 0) {
        if (auto made = create_directories(directory); !made) {
            return made;
        }
        base_fd = open_directory(base);
        if (base_fd < 0) {
            return std::unexpected(io_error(last_error()));
        }
    }
    FdCloser dir{base_fd};
    if (auto entered = enter_below(dir, base, below); !entered) {
        return entered;
    }

    const std::string leaf(name);
    struct stat st {};
    if (::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return std::unexpected(written_through_link(file));
        }
        // A directory fails to open with the system's own text.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return std::unexpected(not_written(file));
        }
    }
    // Not following and not blocking, should a link or a FIFO have taken
    // the name since it was looked at.
    int fd = open_retrying_at(dir.fd, leaf.c_str(),
                              O_WRONLY | O_CREAT | (only_new ? O_EXCL : O_TRUNC) | O_NOFOLLOW |
                                  O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            return std::unexpected(written_through_link(file));
        }
        return std::unexpected(io_error(last_error()));
    }
    FdCloser out{fd};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected(io_error(last_error()));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(not_written(file));
    }
    return fill_and_close(out, bytes);
}

BelowWriter::~BelowWriter() {
    close_parents();
}

void BelowWriter::close_parents() {
    for (const auto& [below, fd] : parents_) {
        ::close(fd);
    }
    parents_.clear();
}

int BelowWriter::enter_parent(const std::string& base, std::string_view parent) {
    // Enough for the directories a site's pages share; past it a writer
    // starts over rather than holding a descriptor per page.
    constexpr std::size_t most_kept = 64;
    if (base != base_ || parents_.size() >= most_kept) {
        close_parents();
        base_ = base;
    }
    const std::string key(parent);
    if (auto found = parents_.find(key); found != parents_.end()) {
        return found->second;
    }
    FdCloser dir{open_directory(base)};
    if (dir.fd < 0 || !enter_below(dir, base, parent)) {
        return -1;
    }
    int fd = std::exchange(dir.fd, -1);
    parents_.emplace(key, fd);
    return fd;
}

Result<void> BelowWriter::write(const std::string& base, std::string_view below,
                                std::string_view name, std::string_view bytes, bool fresh,
                                bool only_new) {
    auto [parent, last_name] = split_last(below);
    const std::string last(last_name);
    std::string path = last + '/';
    path += name;
    // The quick way, for a directory that is made here and a name that
    // cannot step out of it: the directory is new, so the file cannot be
    // there yet, and it is created exclusively to be sure of that. What
    // fails the quick way is done the careful way, which then meets it as
    // it always would.
    bool plain =
        plain_name(last) && plain_name(name) && parent.find('\0') == std::string_view::npos;
    int fd = -1;
    int parent_fd = plain ? enter_parent(base, parent) : -1;
    if (parent_fd >= 0 && (fresh || ::mkdirat(parent_fd, last.c_str(), 0777) == 0)) {
        fd = open_without_links(parent_fd, path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                0666);
    }
    if (fd < 0) {
        return write_file_below(base, below, name, bytes, only_new);
    }
    FdCloser out{fd};
    return fill_and_close(out, bytes);
}

namespace {

// Opens the directory `below` of the open directory `from`, following no link
// on the way; each missing directory is made first when `made` is given, and
// named there (its parent below the base, and its name). -1 when anything
// is in the way.
int open_below(int from, std::string_view below, std::vector<DirectoriesAhead::Made>* made) {
    int dir = ::fcntl(from, F_DUPFD_CLOEXEC, 0);
    std::size_t at = 0;
    while (dir >= 0 && at < below.size()) {
        std::size_t end = std::min(below.find('/', at), below.size());
        const std::string part(below.substr(at, end - at));
        if (!plain_name(part)) {
            ::close(dir);
            return -1;
        }
        if (made != nullptr && ::mkdirat(dir, part.c_str(), 0777) == 0) {
            made->push_back({std::string(below.substr(0, at == 0 ? 0 : at - 1)), part});
        }
        int next =
            open_retrying_at(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
        at = end + 1;
    }
    return dir;
}

} // namespace

DirectoriesAhead::~DirectoriesAhead() {
    finish();
}

void DirectoriesAhead::start(const std::string& project, const ProjectConfig& config,
                             std::vector<std::string> documents, std::string into,
                             ListedAsRead as_read) {
    project_ = &project;
    config_ = &config;
    output_ = join_path(project, config.dist_dir);
    const bool beside = !into.empty();
    base_ = beside ? std::move(into) : output_;
    items_ = std::move(documents);
    as_read_ = std::move(as_read);
    made_as_read_ = std::vector<std::atomic<Place>>(as_read_.paths ? as_read_.paths->size() : 0);
    made_ = std::vector<std::atomic<Place>>(items_.size());
    started_.store(true, std::memory_order_release);
    try {
        if (!beside) {
            // Looked at before anything is made.
            const bool output_there = tarvik::symlink_status(base_).has_value();
            trying_ = std::thread([this, output_there] { try_writing(output_there); });
        }
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a thread every directory is left to its writer, and the
        // build tries the writing itself.
    }
}

void DirectoriesAhead::finish() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread* thread : {&thread_, &trying_}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}

bool DirectoriesAhead::made(RenderedAt at) {
    // Pages rendered as they are read may be written before the start.
    if (!started_.load(std::memory_order_acquire)) {
        return false;
    }
    std::vector<std::atomic<Place>>& places = at.as_read ? made_as_read_ : made_;
    if (at.index >= places.size()) {
        return false;
    }
    Place place = Place::pending;
    if (places[at.index].compare_exchange_strong(place, Place::left, std::memory_order_acq_rel)) {
        return false;
    }
    return place == Place::made;
}

// Opens the base, making it when it is missing and its parent is there.
int DirectoriesAhead::open_base() {
    int fd = open_directory(base_);
    if (fd < 0 && errno == ENOENT && !has_nul(base_) && ::mkdir(base_.c_str(), 0777) == 0) {
        base_made_ = true;
        fd = open_directory(base_);
    }
    return fd;
}

// Those before the first page that fails as the disk stands, or that takes
// the place of an earlier one: writers side by side would write pages after
// a failing one, or leave the wrong one of two in a place.
std::size_t side_by_side(const SiteWriting& plan, SimulatedOutput& simulated) {
    const SiteWriting pages{plan.project, plan.output, plan.pages, {}};
    auto tried = carry_out(pages, simulated, {});
    std::size_t together = tried ? pages.pages.size() : *tried.error().page;
    return std::min(together, simulated.first_rewrite().value_or(together));
}

std::size_t side_by_side(const SiteWriting& plan) {
    SimulatedOutput simulated(plan.output, SimulatedOutput::Start::AsItStands);
    return side_by_side(plan, simulated);
}

// Beside the making, on a thread of its own. Whether a page's directory was
// made yet makes no difference to what the pages meet, as only directories
// that the pages would make are made; an output directory that was not
// there is taken as not there, which spares asking the disk about anything
// in it.
void DirectoriesAhead::try_writing(bool output_there) {
    try {
        std::vector<std::string> places;
        places.reserve(items_.size());
        for (const std::string& document : items_) {
            auto place = page_place(config_->dist_dir, document, *project_);
            if (!place) {
                // The gathering fails there.
                break;
            }
            places.push_back(std::move(place->output_dir));
        }
        SimulatedOutput simulated(output_, SimulatedOutput::Start::AsItStands);
        if (!output_there) {
            simulated.output_not_there();
        }
        side_by_side_ = tarvik::side_by_side(
            SiteWriting{*project_, output_, {places.begin(), places.end()}, {}}, simulated);
    } catch (const std::bad_alloc&) {
        // The build finds out itself.
    }
}

void DirectoriesAhead::run() {
    try {
        make_all();
    } catch (const std::bad_alloc&) {
        // What is not made yet is left to the writers.
    }
}

void DirectoriesAhead::make_all() {
    // The base is opened (and made) for the first directory below it, so
    // that a site without any leaves no trace.
    FdCloser base{-1};
    // The parent last entered at each end of the list, as the pages are
    // taken up from both.
    struct Entered {
        FdCloser parent{-1};
        std::string below;
        bool tried = false;
    };
    std::array<Entered, 2> ends;
    // Makes the directory of the page of `document` unless anything is in
    // the way; false when nothing more is to be made.
    auto make = [&](const std::string& document, Entered& end, std::atomic<Place>& made) {
        auto place = page_place(config_->dist_dir, document, *project_);
        if (!place) {
            return false;
        }
        auto below = path_below(place->output_dir, output_);
        std::optional<std::string_view> ahead = below ? directory_ahead(*below) : std::nullopt;
        if (!ahead) {
            return true;
        }
        auto [parent_part, last_name] = split_last(*ahead);
        const std::string last(last_name);
        if (!plain_name(last)) {
            return true;
        }
        if (base.fd < 0) {
            base.fd = open_base();
            if (base.fd < 0) {
                return false;
            }
        }
        if (!end.tried || parent_part != end.below) {
            if (end.parent.fd >= 0) {
                ::close(end.parent.fd);
            }
            end.parent.fd = open_below(base.fd, parent_part, &all_made_);
            end.below = parent_part;
            end.tried = true;
        }
        // One its writer has asked for already is left to the writer.
        Place pending = Place::pending;
        if (end.parent.fd < 0 ||
            !made.compare_exchange_strong(pending, Place::making, std::memory_order_acq_rel)) {
            return true;
        }
        if (::mkdirat(end.parent.fd, last.c_str(), 0777) == 0) {
            all_made_.push_back({std::string(parent_part), last});
            made.store(Place::made, std::memory_order_release);
        } else {
            made.store(Place::left, std::memory_order_release);
        }
        return true;
    };
    // The pages of the listed directories covered come first, in the order
    // they are read, as those past the kept texts are rendered.
    const std::vector<std::string> no_paths;
    const std::vector<std::string>& listed = as_read_.paths ? *as_read_.paths : no_paths;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (stop_.load(std::memory_order_relaxed)) {
            return;
        }
        if (as_read_.covers(listed[i]) && !make(listed[i], ends[0], made_as_read_[i])) {
            return;
        }
    }
    const std::size_t count = items_.size();
    for (std::size_t turn = 0; turn < count; ++turn) {
        if (stop_.load(std::memory_order_relaxed)) {
            return;
        }
        const std::size_t i = claimed_at(turn, count, rendering_claims);
        if (!as_read_.directories.empty() && as_read_.covers(items_[i])) {
            continue;
        }
        if (!make(items_[i], ends[turn % 2], made_[i])) {
            return;
        }
    }
}

std::optional<std::size_t> DirectoriesAhead::side_by_side() const {
    return side_by_side_;
}

void DirectoriesAhead::undo() {
    finish();
    int base_fd = open_directory(base_);
    if (base_fd >= 0) {
        FdCloser base{base_fd};
        for (auto made = all_made_.rbegin(); made != all_made_.rend(); ++made) {
            FdCloser parent{open_below(base.fd, made->parent, nullptr)};
            if (parent.fd >= 0) {
                ::unlinkat(parent.fd, made->name.c_str(), AT_REMOVEDIR);
            }
        }
    }
    all_made_.clear();
    made_ = std::vector<std::atomic<Place>>(made_.size());
    made_as_read_ = std::vector<std::atomic<Place>>(made_as_read_.size());
    if (base_made_) {
        ::rmdir(base_.c_str());
        base_made_ = false;
    }
}

std::optional<std::string_view> directory_ahead(std::string_view below) {
    if (below.empty() || below.ends_with(layout_extension)) {
        return std::nullopt;
    }
    for (std::string_view component : path_components(below)) {
        if (component == page_file) {
            return std::nullopt;
        }
    }
    return below;
}

DiskOutput::DiskOutput(std::string output, std::vector<RenderedPage>* pages,
                       DirectoriesAhead* ahead, const std::vector<OutputFile>* files)
    : output_(std::move(output)), pages_(pages), ahead_(ahead), files_(files) {}

SystemResult<FileStatus> DiskOutput::status(const std::string& path) const {
    return tarvik::status(path);
}

SystemResult<FileStatus> DiskOutput::symlink_status(const std::string& path) const {
    return tarvik::symlink_status(path);
}

SystemResult<std::vector<DirEntry>> DiskOutput::read_directory(const std::string& path) const {
    return tarvik::read_directory(path);
}

Result<void> DiskOutput::write_page(std::size_t index, std::string_view below,
                                    BelowWriter& writer) {
    // Freed once written, by its writer. The place stays: `below` is part
    // of it.
    const std::string html = std::move((*pages_)[index].html);
    return writer.write(output_, below, page_file, html,
                        ahead_ != nullptr && ahead_->made({index}));
}

Result<void> DiskOutput::write_file(std::size_t index, std::string_view below,
                                    std::string_view name, BelowWriter& writer) {
    return writer.write(output_, below, name, (*files_)[index].content);
}

bool DiskOutput::taken(const std::string& destination) {
    return tarvik::symlink_status(destination).has_value();
}

SystemResult<void> DiskOutput::make_directory(const std::string& path) {
    return tarvik::make_directory(path);
}

SystemResult<void> DiskOutput::copy_file(const std::string& source, const std::string& destination,
                                         const std::string&) {
    return copy_new_file(source, destination);
}

Result<void> copy_into(const std::string& item, const std::string& destination_dir) {
    DiskOutput files(destination_dir, nullptr, nullptr);
    return copy_into(item, destination_dir, files);
}

} // namespace tarvik
