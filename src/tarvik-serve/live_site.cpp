#include "live_site.hpp"

#include <utility>

namespace tarvik::serve {

std::shared_ptr<const Snapshot> LiveSite::current() {
    std::lock_guard lock(mutex_);
    return current_;
}

void LiveSite::replace(std::shared_ptr<const Snapshot> next) {
    std::shared_ptr<const Snapshot> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(current_, std::move(next));
    }
    // `previous` (and with it perhaps the old site) is freed here, outside the lock.
}

void LiveSite::publish(SitePlan plan) {
    auto next = std::make_shared<Snapshot>();
    next->generation = current()->generation + 1;
    next->plan = std::make_shared<const SitePlan>(std::move(plan));
    replace(std::move(next));
}

void LiveSite::publish(Failure failure) {
    auto now = current();
    auto next = std::make_shared<Snapshot>();
    next->generation = now->generation + 1;
    next->plan = now->plan;
    next->failure = std::make_shared<const Failure>(std::move(failure));
    replace(std::move(next));
}

std::shared_ptr<void> LiveSite::open_stream() {
    std::lock_guard lock(mutex_);
    if (streams_ >= most_streams_) {
        return nullptr;
    }
    ++streams_;
    // The handle points at the site only to be non-empty; its deleter frees the slot.
    return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) {
        std::lock_guard inner(mutex_);
        --streams_;
    });
}

} // namespace tarvik::serve
