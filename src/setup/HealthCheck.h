#pragma once
// The start-up health check: an abnormal previous exit, unfinished installation checkpoints,
// old log files, and whether the temporary folder is due for clean-up (done when it is).
#include "core/Json.h"

#include <QString>
#include <optional>

namespace orvalis {

class Clock;
class LocalStore;
class LogSink;

struct TmpStatus {
    bool needsCleanup = false;
    qint64 cutoffTimestamp = 0;
    qint64 lastCleanup = 0;
};

class HealthCheck {
public:
    static constexpr const char* kRecordKey = "orvalis-last-health-check";
    static constexpr const char* kAbnormalExitKey = "orvalis-abnormal-exit";
    static constexpr qint64 kCleanupIntervalMs = 86'400'000;
    static constexpr int kLogRetentionDays = 30;

    HealthCheck(LocalStore& store, Clock& clock, LogSink& logs, QString appDataDir);

    bool checkAbnormalExit();
    TmpStatus checkCleanup(int retentionDays = 7);
    Json listActiveCheckpoints() const;
    Json runHealthCheck();
    std::optional<Json> readLastHealthCheck() const;
    void saveHealthCheck(const Json& record);

    // What the application root does at every start: run, store, and report on the console.
    void runAtStart();
    // Written on an orderly end (window closed, SIGTERM/SIGINT); a crash or kill leaves "true".
    void markOrderlyShutdown();

private:
    void removeOldFiles(qint64 cutoff);

    LocalStore& m_store;
    Clock& m_clock;
    LogSink& m_logs;
    QString m_appDataDir;
};

} // namespace orvalis
