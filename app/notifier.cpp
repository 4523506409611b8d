/*
 * Keeps callbacks in a map keyed by a rising number, so a notification runs them in the order they
 * were added. The notifier owns the map through a shared_ptr and a subscription holds only a
 * weak_ptr, so either may be destroyed first.
 */
#include "notifier.h"

#include <vector>

Notifier::Subscription& Notifier::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The listener held so far goes first: once id_ is overwritten, nothing could remove it.
        reset();
        listeners_ = std::move(other.listeners_);
        id_ = other.id_;
        other.listeners_.reset();
    }
    return *this;
}

void Notifier::Subscription::reset() {
    if (auto listeners = listeners_.lock()) listeners->byId.erase(id_);
    listeners_.reset();
}

Notifier::Notifier() : listeners_(std::make_shared<Subscription::Listeners>()) {}

Notifier::Subscription Notifier::listen(std::function<void()> listener) {
    auto id = listeners_->nextId++;
    listeners_->byId.emplace(id, std::move(listener));
    return Subscription(listeners_, id);
}

void Notifier::attach(std::function<void()> listener) {
    listeners_->byId.emplace(listeners_->nextId++, std::move(listener));
}

// nextId is not rewound, so a subscription that outlives this erases nothing, not a newer
// listener.
void Notifier::removeAll() {
    listeners_->byId.clear();
}

void Notifier::notify() const {
    // Call a snapshot, and keep the list alive, so that listeners may change it or even destroy
    // this notifier.
    auto keep = listeners_;
    // A listener removed during the round is still called in it; one added waits for the next.
    std::vector<std::function<void()>> snapshot;
    snapshot.reserve(keep->byId.size());
    for (const auto& entry : keep->byId) snapshot.push_back(entry.second);
    for (const auto& listener : snapshot) listener();
}
