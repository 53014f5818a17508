/*
 * Implements Clock twice. RealClock runs callbacks from single-shot Qt timers kept in a map by id.
 * ManualClock stores each callback with its due time and runs it only inside advance.
 */
#include "core/Clock.h"

#include <QDateTime>
#include <QTimer>

namespace orvalis {

RealClock::RealClock() = default;

RealClock::~RealClock()
{
    for (auto& [id, timer] : m_timers)
        delete timer;
}

qint64 RealClock::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

TimerId RealClock::singleShot(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = m_next++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer is the connection context, so deleting it drops this slot. The entry is erased
    // before fn runs, so fn may add or cancel timers, and a later cancel of this id does nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->deleteLater();
        m_timers.erase(it);
        fn();
    });
    m_timers.emplace(id, timer);
    // QTimer takes int milliseconds: negative delays become 0 and longer ones stop at the int
    // maximum.
    timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return id;
}

void RealClock::cancel(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

ManualClock::ManualClock(qint64 start)
    : m_now(start)
{
}

TimerId ManualClock::singleShot(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = m_next++;
    m_timers.emplace(id, Pending{m_now + std::max<qint64>(0, delayMs), std::move(fn)});
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_timers.erase(id);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    // The search restarts after each callback, so timers that fn adds and that fall due by the
    // target fire too. E.g. now 1000, timers due at 1050 and 1200, advance(100): the first fires
    // and now ends at 1100.
    for (;;) {
        // Earliest due timer at or before the target; ties fire in creation order.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        m_now = std::max(m_now, next->second.due);
        auto fn = std::move(next->second.fn);
        m_timers.erase(next);
        fn();
    }
    m_now = target;
}

} // namespace orvalis
