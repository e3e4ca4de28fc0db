#pragma once

// Turns a burst of file events into one rebuild: the rebuild is due once the
// events have been quiet for a while, or, under a stream that never pauses,
// once the first of them has waited long enough. A burst whose last event
// says a file is complete (closed after writing, renamed into place) is due
// at once: an editor's save ends with one of those.

#include <algorithm>
#include <chrono>
#include <optional>

namespace tarvik::serve {

class Debounce {
public:
    using Clock = std::chrono::steady_clock;

    Debounce(Clock::duration quiet, Clock::duration longest) : quiet_(quiet), longest_(longest) {}

    void event(Clock::time_point now, bool settled = false) {
        if (!pending_) {
            first_ = now;
            pending_ = true;
        }
        last_ = now;
        settled_ = settled;
    }

    // When the pending rebuild is due, nothing when none is pending.
    std::optional<Clock::time_point> due() const {
        if (!pending_) {
            return std::nullopt;
        }
        if (settled_) {
            return last_;
        }
        return std::min(last_ + quiet_, first_ + longest_);
    }

    // True, once, when a rebuild is due at `now`; it is then no longer pending.
    bool take(Clock::time_point now) {
        auto at = due();
        if (!at || now < *at) {
            return false;
        }
        pending_ = false;
        return true;
    }

private:
    Clock::duration quiet_;
    Clock::duration longest_;
    bool pending_ = false;
    bool settled_ = false;
    Clock::time_point first_{};
    Clock::time_point last_{};
};

} // namespace tarvik::serve
