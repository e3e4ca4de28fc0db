#pragma once

// Turns a burst of file events into one rebuild: the rebuild is due once the
// events have been quiet for a while, or, under a stream that never pauses,
// once the first of them has waited long enough. A burst whose last event
// says a file is complete is due sooner: at once for a file renamed into
// place, and shortly after a file closed from writing, which may be the
// new file an editor is about to rename over the old one.

#include <algorithm>
#include <chrono>
#include <optional>

namespace tarvik::serve {

class Debounce {
public:
    using Clock = std::chrono::steady_clock;
    enum class Last { Other, Closed, Renamed };
    // How long a burst ending in a closed file waits for its rename.
    static constexpr auto rename_wait = std::chrono::milliseconds(5);

    Debounce(Clock::duration quiet, Clock::duration longest) : quiet_(quiet), longest_(longest) {}

    void event(Clock::time_point now, Last last = Last::Other) {
        if (!pending_) {
            first_ = now;
            pending_ = true;
        }
        last_ = now;
        last_kind_ = last;
    }

    // When the pending rebuild is due, nothing when none is pending.
    std::optional<Clock::time_point> due() const {
        if (!pending_) {
            return std::nullopt;
        }
        auto at = std::min(last_ + quiet_, first_ + longest_);
        switch (last_kind_) {
        case Last::Renamed:
            return last_;
        case Last::Closed:
            return std::min<Clock::time_point>(at, last_ + rename_wait);
        default:
            return at;
        }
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
    Last last_kind_ = Last::Other;
    Clock::time_point first_{};
    Clock::time_point last_{};
};

} // namespace tarvik::serve
