#pragma once

// The page writer on the disk: the writing of a site (output.hpp) carried
// out for real, below the output directory and never through a link, and
// the pages' directories made ahead of their writing while they render.

#include "output.hpp"
#include "site/config.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarvik {

// Writes the file `name` in the directory `below` (relative, names separated
// by "/") of `base`, creating or truncating it (0666 less the file-creation
// mask), making the missing directories on the way as create_directories
// does. `base` is followed when it is a link, as the user
// named it; nothing below it ever is: a link there, or anything but a regular
// file at the file's place, is refused with a message naming it, and nothing
// is written through it. `only_new`: a file already at the place is not
// replaced but refused (EEXIST).
Result<void> write_file_below(const std::string& base, std::string_view below,
                              std::string_view name, std::string_view bytes, bool only_new = false);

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
                       std::string_view bytes, bool fresh = false, bool only_new = false);

private:
    // The descriptor of `parent` of `base`, opened unless open already; -1
    // when anything is in the way.
    int enter_parent(const std::string& base, std::string_view parent);
    void close_parents();

    std::string base_;
    // Kept open, by their path below the base: pages claimed from both ends
    // of the list alternate between a few directories, and every descriptor
    // opened or closed takes the process's one lock of its descriptor table.
    std::unordered_map<std::string, int> parents_;
};

// The directories of the pages made ahead of their writing, one after
// another on a thread of its own, while the pages are still being rendered.
// Writers side by side would each make their directory in the same parent
// and wait on each other for its lock; one thread making them all does not
// wait, and the writers then only create their files. They are made in the
// order the pages are rendered in (rendering_claims): in any other, writers
// soon reach pages whose directories are still to come, make those
// themselves, and the thread then waits on them for the lock.
//
// Only what is plainly new is made: missing directories, below the output
// directory, entered without following any link, by the rule of
// directory_ahead. Whatever is in the way, or a name that is not a plain
// one, is left for the writer, which meets it as it always would. Every
// directory made is remembered, so that undo() can remove again those still
// empty: a build that fails leaves no more behind than it would have without
// this, pages after a failing one included. Beside it, on another thread,
// the writing of the pages is tried (SimulatedOutput), for how many of them
// can be written side by side.
class DirectoriesAhead {
public:
    DirectoriesAhead() = default;
    DirectoriesAhead(const DirectoriesAhead&) = delete;
    DirectoriesAhead& operator=(const DirectoriesAhead&) = delete;
    ~DirectoriesAhead();

    // Starts on the pages of `documents`, in gathered order, of `project`
    // under `config`, which outlive this. At most one start. `into`: the
    // directory the site is built in before it becomes the output directory
    // (the writing is then not tried), when not that one itself. The
    // directories of the pages `as_read` covers are made first, in the
    // order they are read.
    void start(const std::string& project, const ProjectConfig& config,
               std::vector<std::string> documents, std::string into = {},
               ListedAsRead as_read = {});

    // Stops making (what is not made yet is left to the writers) and waits
    // for the thread. Before made(), side_by_side() and undo().
    void finish();

    // Whether the directory of the page at `at` was made here, asked once
    // by the page's writer from any thread while making: one not made yet
    // is left to the writer from then on, so that no directory is made
    // twice over.
    bool made(RenderedAt at);

    // How many of the first pages can be written side by side; nothing when
    // not found out.
    std::optional<std::size_t> side_by_side() const;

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
    void make_all();
    void try_writing(bool output_there);
    int open_base();

    const std::string* project_ = nullptr;
    const ProjectConfig* config_ = nullptr;
    std::string output_;
    std::string base_; // where the directories are made: the output directory, or `into`
    std::vector<std::string> items_;
    ListedAsRead as_read_;
    // Where each page's directory stands.
    enum class Place : unsigned char { pending, making, made, left };
    std::vector<std::atomic<Place>> made_;         // by item
    std::vector<std::atomic<Place>> made_as_read_; // by listed path
    std::vector<Made> all_made_;                   // in the order made
    bool base_made_ = false;
    std::optional<std::size_t> side_by_side_;
    std::atomic<bool> started_{false}; // the items above are set
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread trying_;
};

// How many of the first pages of `plan` can be written side by side with the
// result of one thread, tried on `simulated` (the disk as it stands when not
// given).
std::size_t side_by_side(const SiteWriting& plan, SimulatedOutput& simulated);
std::size_t side_by_side(const SiteWriting& plan);

// The directory below the output directory that may be made ahead for a
// page whose directory is `below` there, or nothing for a page left to its
// writer: the output directory itself; a place with a component named as
// the page file, since there the order of writing decides what fails (one
// page's index.html where another's directory goes); and one named as a
// layout file, which would stand where a layout not read yet may be looked
// for, should the output directory hold the layouts.
std::optional<std::string_view> directory_ahead(std::string_view below);

class DiskOutput final : public OutputFiles {
public:
    // `pages`: what the plan's pages hold, each freed once written; none for
    // a writer of copies alone. `ahead`: the directories made ahead, by page.
    // `files`: what the plan's files of the extensions hold.
    DiskOutput(std::string output, std::vector<RenderedPage>* pages, DirectoriesAhead* ahead,
               const std::vector<OutputFile>* files = nullptr);

    SystemResult<FileStatus> status(const std::string& path) const override;
    SystemResult<FileStatus> symlink_status(const std::string& path) const override;
    SystemResult<std::vector<DirEntry>> read_directory(const std::string& path) const override;
    Result<void> write_page(std::size_t index, std::string_view below,
                            BelowWriter& writer) override;
    Result<void> write_file(std::size_t index, std::string_view below, std::string_view name,
                            BelowWriter& writer) override;
    bool taken(const std::string& destination) override;
    SystemResult<void> make_directory(const std::string& path) override;
    SystemResult<void> copy_file(const std::string& source, const std::string& destination,
                                 const std::string& copied_directory) override;

private:
    std::string output_;
    std::vector<RenderedPage>* pages_;
    DirectoriesAhead* ahead_;
    const std::vector<OutputFile>* files_;
};

} // namespace tarvik
