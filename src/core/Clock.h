#pragma once
// Every delay, time-out and poll goes through a Clock, so tests run in virtual time.
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace orvalis {

using TimerId = quint64;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch.
    virtual qint64 now() const = 0;
    // Runs fn once after delayMs on the owning thread; the id can cancel it.
    virtual TimerId singleShot(qint64 delayMs, std::function<void()> fn) = 0;
    // Cancelling an id that already fired or was never issued is harmless.
    virtual void cancel(TimerId id) = 0;
};

class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;
    qint64 now() const override;
    TimerId singleShot(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    std::map<TimerId, QTimer*> m_timers;
    TimerId m_next = 1;
};

// A clock that moves only when told. Timers fire in due order inside advance().
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 start = 1'700'000'000'000);
    qint64 now() const override { return m_now; }
    TimerId singleShot(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(qint64 ms) { m_now = ms; }
    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Pending {
        qint64 due;
        std::function<void()> fn;
    };
    std::map<TimerId, Pending> m_timers;
    qint64 m_now;
    TimerId m_next = 1;
};

} // namespace orvalis
