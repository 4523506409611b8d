#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// A list of listeners called on every notification, in the order they were added. A
// Subscription removes its listener when it goes, whichever of the two goes first.
class Notifier {
public:
    // Keeps a listener attached for its own lifetime.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription() { reset(); }
        void reset();

    private:
        friend class Notifier;
        struct Listeners;
        Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
            : listeners_(std::move(listeners)), id_(id) {}
        std::weak_ptr<Listeners> listeners_;
        std::uint64_t id_ = 0;
    };

    Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // The listener stays until the returned subscription is reset or destroyed.
    [[nodiscard]] Subscription listen(std::function<void()> listener);
    // The listener stays until removeAll().
    void attach(std::function<void()> listener);
    void removeAll();
    // Calls every listener; listeners may add or remove listeners meanwhile.
    void notify() const;

private:
    std::shared_ptr<Subscription::Listeners> listeners_;
};

struct Notifier::Subscription::Listeners {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> byId;
};
