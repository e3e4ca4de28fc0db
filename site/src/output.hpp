#pragma once

// The writing of a site, described once and carried out by one executor:
// every page in gathered order, as index.html in its directory below the
// output directory, then the files the extensions add (outputs.hpp), then
// every `copy_files` entry by the copier's rules.
// What it is carried out against is an OutputFiles: the disk (DiskOutput,
// writer.hpp), or the same requests answered without writing
// (SimulatedOutput), as the build, tarvik-check and the preview need. So the
// three cannot disagree about what writing a site meets.

#include "site/config.hpp"
#include "site/error.hpp"
#include "site/fs.hpp"
#include "site/gather.hpp"
#include "site/outputs.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvik {

class BelowWriter;

// The requests of the writing of a site. A path below the output directory
// is given in full (the output directory joined with the names below it), as
// messages name it.
class OutputFiles : public Lookup {
public:
    // Page `index` of the plan as the file index.html in the directory
    // `below` of the output directory (relative, names separated by "/"),
    // nothing below it followed when it is a link. `writer` is the calling
    // thread's own.
    virtual Result<void> write_page(std::size_t index, std::string_view below,
                                    BelowWriter& writer) = 0;
    // File `index` of the plan's files as `name` in the directory `below`,
    // as a page is written.
    virtual Result<void> write_file(std::size_t index, std::string_view below,
                                    std::string_view name, BelowWriter& writer) = 0;
    // Whether anything, a link included, stands at `destination`, which the
    // copier then leaves alone.
    virtual bool taken(const std::string& destination) = 0;
    // One directory whose parent must exist.
    virtual SystemResult<void> make_directory(const std::string& path) = 0;
    // A new file `destination` with the bytes and permission bits of
    // `source`; never over anything. `copied_directory`: the entry copied,
    // when the file lies in a copied directory, else empty.
    virtual SystemResult<void> copy_file(const std::string& source, const std::string& destination,
                                         const std::string& copied_directory) = 0;
};

// The plan: what a site writes, in order.
struct SiteWriting {
    std::string project;
    std::string output; // the project joined with dist_dir
    // Each page's directory (RenderedPage::output_dir), in gathered order.
    std::vector<std::string_view> pages;
    // The `copy_files` entries as configured, copied after every page.
    std::vector<std::string> copies;
    // The files the extensions add, each its directory below the output
    // directory and its name (OutputFile), written after the pages.
    std::vector<std::pair<std::string_view, std::string_view>> files = {};
};

// The plan of a site whose pages are `pages`, and the files `outputs` beside
// them, under `config`.
SiteWriting site_writing(const std::string& project, const ProjectConfig& config,
                         const std::vector<RenderedPage>& pages,
                         const std::vector<OutputFile>* outputs = nullptr);

// A step that failed: a page by its index, a file of the extensions by its
// index, or a `copy_files` entry.
struct FailedStep {
    TarvikError error;
    std::optional<std::size_t> page;
    std::optional<std::size_t> entry;
    std::optional<std::size_t> file = std::nullopt;
};

struct Carrying {
    // Pages below this index are written on up to `jobs` threads, the others
    // one after another: a page whose writing could meet another's is written
    // only after every page before it.
    std::size_t jobs = 1;
    std::size_t side_by_side = std::numeric_limits<std::size_t>::max();
    // Given, each failing step is handed to it and the writing goes on with
    // the next step, on one thread; a copy entry goes on past a file it
    // cannot copy, and its first failure is handed on.
    // Otherwise the first failure ends the writing, and nothing of a later
    // step is done.
    std::function<void(const FailedStep&)> each_failure;
    // Set, the copies stop between entries and between the paths an entry
    // collects, with messages::cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// Carries out `plan` against `files`.
std::expected<void, FailedStep> carry_out(const SiteWriting& plan, OutputFiles& files,
                                          const Carrying& how);

// The writing laid over the output directory instead of done: every answer is
// the one the disk would give after the steps so far, failures included
// (exists, not a directory, is a directory, permission, a link refused, a NUL
// byte, a missing parent). Nothing is written.
class SimulatedOutput final : public OutputFiles {
public:
    enum class Start {
        AsItStands,        // the output directory and what is in it, as on disk
        ContentsUnwritten, // the output directory as on disk, but nothing below it
    };
    SimulatedOutput(std::string output, Start start);

    // Takes the output directory as not there, whatever stands there now:
    // it was not when the writing was planned, and what has been made in it
    // since is only what the pages make. Before any request.
    void output_not_there() { output_not_there_ = true; }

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

    // The path at fault in the last failure of a page: what stands in the
    // way, or the directory that may not be written.
    const std::string& fault() const { return fault_; }
    // Whether `path` (below the output directory) was on disk before the
    // writing, rather than written by it.
    bool was_there(const std::string& path) const;

    struct Copy {
        std::string source;
        std::string below; // the destination below the output directory
        std::string copied_directory;
    };
    // The files written, by their path below the output directory: a page's
    // index, in the order written; and the copies, in order.
    const std::vector<std::pair<std::string, std::size_t>>& pages() const { return pages_; }
    // The files of the extensions written, the same way.
    const std::vector<std::pair<std::string, std::size_t>>& files() const { return files_; }
    const std::vector<Copy>& copies() const { return copies_; }
    // The destinations a copy found taken, as the copier names them: the site
    // holds them too.
    const std::vector<std::string>& taken_destinations() const { return taken_; }
    // The first page written where an earlier page was written.
    std::optional<std::size_t> first_rewrite() const { return first_rewrite_; }

private:
    struct Node {
        FileType type = FileType::Unknown;
        std::uint64_t id = 0;
        bool page = false; // a page's file
    };
    // What stands at `below` ("" for the output directory): written here,
    // on disk, or nothing (ENOENT); not followed when a link.
    SystemResult<FileStatus> entry(std::string_view below) const;
    // The same when it is not the disk's to say; nothing when it is.
    std::optional<SystemResult<FileStatus>> known(std::string_view below) const;
    // entry() for a directory on the way to a page, from the listing of its
    // parent, read once for all the pages in it (the type alone).
    SystemResult<FileStatus> on_the_way(const std::string& below);
    // The full path below the output directory, tidied; nothing outside it.
    std::optional<std::string> below_output(const std::string& path) const;
    std::string full(std::string_view below) const;
    // A new entry at `below`, failing as the disk would when its directory
    // does not stand or may not be written in.
    SystemResult<void> create(const std::string& below, FileType type);
    // Whether the directory at `below`, known to stand, may be written in.
    bool writable(const std::string& below);
    SystemResult<void> make_output_by_path(const std::string& directory);
    Result<void> fail(TarvikError error, std::string at);
    // A page's file (`page`) or an extension's, as `name` in `below`.
    Result<void> write_named(std::size_t index, std::string_view below, std::string_view name,
                             bool page);

    std::string output_;
    Start start_;
    bool output_not_there_ = false;
    std::map<std::string, Node, std::less<>> written_;
    std::set<std::string, std::less<>> made_by_path_; // above or at the output directory
    std::uint64_t next_id_ = 0;
    std::string fault_;
    std::vector<std::pair<std::string, std::size_t>> pages_;
    std::vector<std::pair<std::string, std::size_t>> files_;
    std::vector<Copy> copies_;
    std::vector<std::string> taken_;
    // Of directories on disk, by their path below the output directory:
    // their entries (nothing when they cannot be listed), and whether they
    // may be written in.
    std::unordered_map<std::string, std::optional<std::unordered_map<std::string, FileType>>>
        listings_;
    std::unordered_map<std::string, bool> may_write_;
    std::optional<std::size_t> first_rewrite_;
};

} // namespace tarvik
