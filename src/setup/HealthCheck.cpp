/*
 * Runs the start-up checks and stores their result. runAtStart calls runHealthCheck, which reads
 * and re-arms the abnormal-exit flag, lists manifest checkpoints, decides whether the tmp folder
 * is due for clean-up and cleans it when due, then lists stale day logs; the resulting JSON is
 * saved under kRecordKey. The abnormal-exit flag depends on call order: checkAbnormalExit sets it
 * to "true" at start, and only markOrderlyShutdown sets it back to "false".
 */
#include "setup/HealthCheck.h"

#include "core/Clock.h"
#include "core/LocalStore.h"
#include "setup/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace orvalis {

HealthCheck::HealthCheck(LocalStore& store, Clock& clock, LogSink& logs, QString appDataDir)
    : m_store(store)
    , m_clock(clock)
    , m_logs(logs)
    , m_appDataDir(std::move(appDataDir))
{
}

bool HealthCheck::checkAbnormalExit()
{
    // Any stored value other than "false" counts as abnormal; because the flag is re-armed right
    // away, a second call in the same run also returns true.
    const auto stored = m_store.get(kAbnormalExitKey);
    m_store.set(kAbnormalExitKey, "true");
    if (!stored)
        return false; // first run
    return *stored != "false";
}

TmpStatus HealthCheck::checkCleanup(int retentionDays)
{
    // The marker holds the millisecond time of the last clean-up; a missing file or text that is
    // not a number leaves 0, which makes a clean-up due.
    const QString marker = QDir(m_appDataDir).filePath(QStringLiteral("tmp/.last-cleanup"));
    qint64 last = 0;
    QFile file(marker);
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 value = QString::fromUtf8(file.readAll()).trimmed().toLongLong(&ok);
        if (ok)
            last = value;
    }
    const qint64 now = m_clock.now();
    TmpStatus status;
    // With retentionDays 7 the cutoff is now minus 604,800,000 ms.
    status.cutoffTimestamp = now - static_cast<qint64>(retentionDays) * 86'400'000;
    status.lastCleanup = last;
    // A marker written 23 hours ago gives 82,800,000 < 86,400,000, so nothing is due; the marker
    // is rewritten only when a clean-up is due, so the interval counts from the last clean-up.
    if (now - last < kCleanupIntervalMs)
        return status;
    status.needsCleanup = true;
    QDir().mkpath(QFileInfo(marker).path());
    // QSaveFile writes to a temporary file and replaces the marker only on commit, so a failed
    // write keeps the old time.
    QSaveFile out(marker);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray::number(now));
        out.commit();
    }
    return status;
}

Json HealthCheck::listActiveCheckpoints() const
{
    Json list = Json::array();
    QFile file(QDir(m_appDataDir).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QByteArray text = file.readAll();
    auto manifest = parseJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!manifest || !manifest->is_object())
        return list;
    // Checkpoints are the values of the "checkpoints" object; their keys are dropped and
    // non-object values skipped.
    auto it = manifest->find("checkpoints");
    if (it == manifest->end() || !it->is_object())
        return list;
    for (const auto& checkpoint : *it)
        if (checkpoint.is_object())
            list.push_back(checkpoint);
    return list;
}

void HealthCheck::removeOldFiles(qint64 cutoff)
{
    Logger log("app", &m_logs);
    int removed = 0;
    const QString tmp = QDir(m_appDataDir).filePath(QStringLiteral("tmp"));
    // Links are removed as links and never followed out of the folder.
    QDirIterator it(tmp, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Only the marker at the top of tmp is spared; a file with the same name in a subfolder is
        // judged like any other.
        if (info.fileName() == QLatin1String(".last-cleanup") && info.path() == tmp)
            continue;
        const QDateTime modified = info.isSymLink() ? info.birthTime() : info.lastModified();
        // Only files are removed, never folders; a file whose time is invalid, for instance when
        // the platform gives no birth time, is kept.
        if (modified.isValid() && modified.toMSecsSinceEpoch() < cutoff && QFile::remove(path))
            ++removed;
    }
    static const QRegularExpression dayFile(QStringLiteral(R"(^app-(\d{8})(-\d+)?\.log$)"));
    // The date comes from the file name, not the file time: with kLogRetentionDays 30, a file
    // dated 31 days before today is removed and one dated 30 days before is kept.
    const QDate oldest = QDateTime::fromMSecsSinceEpoch(m_clock.now()).date().addDays(-kLogRetentionDays);
    int removedLogs = 0;
    const QDir logs(m_logs.logsDir());
    for (const QString& name : logs.entryList(QDir::Files)) {
        const auto match = dayFile.match(name);
        if (!match.hasMatch())
            continue;
        const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyyMMdd"));
        if (date.isValid() && date < oldest && QFile::remove(logs.filePath(name)))
            ++removedLogs;
    }
    if (removed || removedLogs)
        log.info("Cleaned up old files", Json{{"tmpFiles", removed}, {"logFiles", removedLogs}});
}

Json HealthCheck::runHealthCheck()
{
    Logger log("app", &m_logs);
    log.info("Running startup health check...");
    const bool abnormalExit = checkAbnormalExit();
    if (abnormalExit)
        log.warn("Previous application exit was abnormal");
    const Json checkpoints = listActiveCheckpoints();
    if (!checkpoints.empty()) {
        std::string text = "Found " + std::to_string(checkpoints.size()) + " unresolved checkpoint(s): ";
        bool first = true;
        for (const auto& checkpoint : checkpoints) {
            const auto field = [&](const char* name) {
                auto it = checkpoint.find(name);
                return it != checkpoint.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            text += (first ? "" : ", ") + field("id") + " (" + field("componentName") + "/" + field("phase") + ")";
            first = false;
        }
        log.warn(text);
    }
    TmpStatus tmp = checkCleanup(7);
    if (tmp.needsCleanup)
        removeOldFiles(tmp.cutoffTimestamp);
    // Taken after any removal, so on a clean-up day the files removed above are not listed.
    const QStringList stale = m_logs.listStaleLogFiles();
    Json staleNames = Json::array();
    for (const QString& name : stale)
        staleNames.push_back(name.toStdString());
    // Stale log files and the tmp status are reported but never make the check unhealthy.
    const bool healthy = !abnormalExit && checkpoints.empty();
    Json record{{"checkedAt", QDateTime::fromMSecsSinceEpoch(m_clock.now(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
                {"abnormalExit", abnormalExit},
                {"staleCheckpoints", checkpoints},
                {"hasStaleCheckpoints", !checkpoints.empty()},
                {"tmpStatus", {{"needsCleanup", tmp.needsCleanup}, {"cutoffTimestamp", tmp.cutoffTimestamp}, {"lastCleanup", tmp.lastCleanup}}},
                {"staleLogFiles", staleNames},
                {"healthy", healthy}};
    log.info(std::string("Health check complete: ") + (healthy ? "healthy" : "issues found"),
             Json{{"abnormalExit", abnormalExit}, {"checkpoints", checkpoints.size()}, {"staleLogFiles", stale.size()}});
    return record;
}

std::optional<Json> HealthCheck::readLastHealthCheck() const
{
    const auto text = m_store.get(kRecordKey);
    if (!text)
        return std::nullopt;
    auto record = parseJson(*text);
    if (!record || !record->is_object())
        return std::nullopt;
    return record;
}

void HealthCheck::saveHealthCheck(const Json& record)
{
    m_store.set(kRecordKey, dumpJson(record));
}

void HealthCheck::runAtStart()
{
    Logger console("HealthCheck", &m_logs);
    // Any std::exception from the check is logged and swallowed so start-up goes on; no record is
    // saved then, and readLastHealthCheck still returns the previous one.
    try {
        const Json record = runHealthCheck();
        saveHealthCheck(record);
        if (!record["healthy"].get<bool>())
            console.warn("Issues found: " + dumpJson(Json{{"abnormalExit", record["abnormalExit"]},
                                                          {"staleCheckpoints", record["staleCheckpoints"].size()}}));
    } catch (const std::exception& error) {
        console.error(std::string("Failed: ") + error.what());
    }
}

void HealthCheck::markOrderlyShutdown()
{
    m_store.set(kAbnormalExitKey, "false");
}

} // namespace orvalis
