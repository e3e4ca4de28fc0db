/*
 * Keeps the newest build result in one immutable Snapshot that readers take by shared pointer, so
 * a request keeps its view while a later build replaces it. Each publish reads the current
 * snapshot, makes a new one with the next generation and swaps it in. The read and the swap lock
 * separately, so publishes must come from one thread at a time.
 */
#include "live_site.hpp"

#include "layout_engine/formatters.hpp"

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

namespace {

void add_place(std::string& list, const std::string& place) {
    if (!list.empty()) {
        list += ' ';
    }
    // A space inside a place is encoded, so the bare space stays a separator.
    layout::append_percent_encoded(place, list, "/");
}

} // namespace

std::optional<std::string> changed_pages(const SitePlan& before, const SitePlan& after) {
    if (before.files != after.files) {
        return std::nullopt;
    }
    std::string changed;
    auto old = before.pages.begin();
    auto now = after.pages.begin();
    // A merge walk that needs both page lists in ascending order of place. With a and c before, b
    // and c after, it adds a, then b, and compares c by content.
    while (old != before.pages.end() || now != after.pages.end()) {
        if (now == after.pages.end() || (old != before.pages.end() && old->first < now->first)) {
            add_place(changed, (old++)->first);
        } else if (old == before.pages.end() || now->first < old->first) {
            add_place(changed, (now++)->first);
        } else {
            if (old->second != now->second) {
                add_place(changed, now->first);
            }
            ++old;
            ++now;
        }
    }
    return changed;
}

void LiveSite::publish(SitePlan plan, bool files_changed) {
    publish(std::make_shared<const SitePlan>(std::move(plan)), files_changed);
}

void LiveSite::publish(std::shared_ptr<const SitePlan> plan, bool files_changed) {
    auto now = current();
    std::optional<std::string> changed;
    // After a failure the open pages may show the error, so comparing plans would miss pages that
    // need a reload.
    if (now->plan && !now->failure && !files_changed) {
        changed = changed_pages(*now->plan, *plan);
    }
    publish_changed(std::move(plan), std::move(changed));
}

void LiveSite::publish(std::shared_ptr<const SitePlan> plan,
                       const std::vector<std::string>* changed) {
    std::optional<std::string> list;
    if (changed != nullptr) {
        // An empty vector still yields a set, empty list: no page changed, unlike null, which
        // means any may have.
        list.emplace();
        for (const std::string& place : *changed) {
            add_place(*list, place);
        }
    }
    publish_changed(std::move(plan), std::move(list));
}

void LiveSite::publish_changed(std::shared_ptr<const SitePlan> plan,
                               std::optional<std::string> changed) {
    auto now = current();
    auto next = std::make_shared<Snapshot>();
    next->generation = now->generation + 1;
    // Checked here too, as the caller's list says nothing of a failure in between.
    if (changed && now->plan && !now->failure) {
        next->changed = std::make_shared<const std::string>(std::move(*changed));
    }
    next->plan = std::move(plan);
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

// Returns null once the limit is reached. The handle's deleter locks the mutex and uses this
// object, so it must go before the LiveSite does.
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
