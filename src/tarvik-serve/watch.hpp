#pragma once

// Watching a project for changes with inotify: every directory of the
// project except its output directory, and every directory a build reads
// from outside it (copied items, iterable content), new directories
// included once they are scanned in.

#include "debounce.hpp"
#include "site/config.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvik::serve {

// What one drain of the event queue saw.
struct Changes {
    bool any = false;
    // Directories came or went, or the configuration changed: the set of
    // watched directories needs a new scan.
    bool rescan = false;
    // The project directory itself was removed or renamed.
    bool project_gone = false;
    // What the last event said of a file (not a directory).
    Debounce::Last last = Debounce::Last::Other;
    // The files the events named, as directory joined with name; those of
    // directories whose watch is unknown are not listed.
    std::vector<std::string> paths;
};

class Watcher {
public:
    Watcher();
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The descriptor to poll for readability; -1 when inotify is unavailable.
    int fd() const { return fd_; }

    // Adds watches for every directory that `project` (read under `config`,
    // when it could be read) consists of. Directories already watched are
    // kept. False when the system's limit of watches was reached.
    bool scan(const std::string& project, const std::optional<ProjectConfig>& config);

    // Drops every watch, for a project that is back after being removed.
    void reset();

    // Reads every pending event without waiting.
    Changes drain();

private:
    // Watches `directory`: its watch id, or -1 when it is not watched. `all`
    // turns false when the system's limit of watches was reached.
    int add(const std::string& directory, bool& all);

    int fd_ = -1;
    int project_watch_ = -1;
    std::unordered_map<int, std::string> directories_; // watch id -> directory
};

} // namespace tarvik::serve
