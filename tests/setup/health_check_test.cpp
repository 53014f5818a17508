// The start-up health check and clean-up, in-process and against the real `orvalis --serve`.
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "setup/HealthCheck.h"
#include "setup/Logger.h"
#include "support/ServeProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utime.h>

using namespace orvalis;

namespace {

// Each test gets a temporary data directory with tmp/downloads and logs, a clock fixed at a local
// date and time, a LogSink writing into logs and a HealthCheck rooted at that directory.
struct HealthFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0)).toMSecsSinceEpoch()};
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<LogSink> logs;
    std::unique_ptr<HealthCheck> check;

    void SetUp() override
    {
        QDir().mkpath(dir.filePath("tmp/downloads"));
        QDir().mkpath(dir.filePath("logs"));
        store = std::move(LocalStore::open(dir.filePath("store.db")).value());
        logs = std::make_unique<LogSink>(dir.filePath("logs"), clock, false);
        check = std::make_unique<HealthCheck>(*store, clock, *logs, dir.path());
    }
    // Creates an empty file and sets its access and modification times ageMs before the manual
    // clock's now, so a file's age is measured against that clock rather than real time.
    void touch(const QString& relative, qint64 ageMs)
    {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Dividing by 1000 drops the milliseconds, since utime takes whole seconds.
        const time_t when = static_cast<time_t>((clock.now() - ageMs) / 1000);
        utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(relative)).constData(), &times), 0);
    }
    // The day-log file name for the date daysAgo before the clock's date, relative to dir.
    QString logName(int daysAgo) const
    {
        return "logs/" + LogSink::dayFileName(QDateTime::fromMSecsSinceEpoch(clock.now()).date().addDays(-daysAgo));
    }
};

// Opens its own connection to the data directory's store so the server's record can be read while
// it runs or after it exits. It returns nullopt if the open fails, the key is missing or the text
// does not parse.
std::optional<Json> storedRecord(const QString& dataDir)
{
    auto store = LocalStore::open(QDir(dataDir).filePath("store.db"));
    if (!store)
        return std::nullopt;
    auto text = store.value()->get(HealthCheck::kRecordKey);
    return text ? parseJson(*text) : std::nullopt;
}

} // namespace

// Each start stores "true" under the abnormal-exit key, and markOrderlyShutdown clears it. The
// next start reports an abnormal exit unless the key reads exactly "false"; a first start with no
// key reports none.
TEST_F(HealthFixture, AbnormalExitFlagAcrossStarts)
{
    Json first = check->runHealthCheck();
    EXPECT_FALSE(first["abnormalExit"].get<bool>()); // first start ever
    EXPECT_TRUE(first["healthy"].get<bool>());
    EXPECT_EQ(store->get(HealthCheck::kAbnormalExitKey), "true");
    // a run that ended without the orderly mark
    EXPECT_TRUE(check->runHealthCheck()["abnormalExit"].get<bool>());
    check->markOrderlyShutdown();
    Json orderly = check->runHealthCheck();
    EXPECT_FALSE(orderly["abnormalExit"].get<bool>());
    // The comparison is exact and case-sensitive, so "False" still counts as an abnormal exit.
    store->set(HealthCheck::kAbnormalExitKey, "False");
    EXPECT_TRUE(check->runHealthCheck()["abnormalExit"].get<bool>()); // only exactly "false"
}

TEST_F(HealthFixture, CleanupDecisionAndMarker)
{
    // The cut-off is now minus 7 × 86,400,000 ms. Files older than that are clean-up candidates.
    const TmpStatus first = check->checkCleanup();
    EXPECT_TRUE(first.needsCleanup);
    EXPECT_EQ(first.lastCleanup, 0);
    EXPECT_EQ(first.cutoffTimestamp, clock.now() - 7 * 86'400'000LL);
    // The first check recorded its own time as the last clean-up. 86,399,999 ms later the clean-up
    // is not due; one more millisecond makes it due.
    clock.advance(86'400'000 - 1);
    const TmpStatus second = check->checkCleanup();
    EXPECT_FALSE(second.needsCleanup); // within 24 hours
    EXPECT_EQ(second.lastCleanup, clock.now() - (86'400'000 - 1));
    clock.advance(1);
    EXPECT_TRUE(check->checkCleanup().needsCleanup);

    // Marker text that is not a plain whole number reads as never cleaned, so clean-up is due with
    // lastCleanup 0. This covers words, trailing letters, empty text and exponent form.
    for (const QByteArray& marker : {QByteArray("soon"), QByteArray("12abc"), QByteArray(""), QByteArray("1.5e12")}) {
        QFile file(dir.filePath("tmp/.last-cleanup"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(marker);
        file.close();
        const TmpStatus status = check->checkCleanup();
        EXPECT_TRUE(status.needsCleanup) << marker.constData();
        EXPECT_EQ(status.lastCleanup, 0) << marker.constData();
    }
}

TEST_F(HealthFixture, DueCleanupRemovesOldTemporaryFilesAndOldLogs)
{
    const qint64 day = 86'400'000;
    // With the 7-day cut-off, old.bin (8 days) and stale.txt (30 days) are removed and new.bin (1
    // day) stays.
    touch("tmp/downloads/old.bin", 8 * day);
    touch("tmp/downloads/new.bin", 1 * day);
    touch("tmp/stale.txt", 30 * day);
    // Log files are created with age 0. Their age is judged from the date in the name, not the
    // file time: day 31 and the day-45 continuation go, day 30 stays.
    touch(logName(31), 0);
    // replace() changes the temporary name in place, producing the day-45 continuation name with
    // -1 before .log.
    touch(logName(45).replace(".log", "-1.log"), 0);
    touch(logName(30), 0);
    touch("logs/notes.txt", 90 * day);
    Json record = check->runHealthCheck();
    EXPECT_TRUE(record["tmpStatus"]["needsCleanup"].get<bool>());
    EXPECT_FALSE(QFile::exists(dir.filePath("tmp/downloads/old.bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath("tmp/stale.txt")));
    EXPECT_TRUE(QFile::exists(dir.filePath("tmp/downloads/new.bin")));
    EXPECT_TRUE(QFile::exists(dir.filePath("tmp/.last-cleanup")));
    EXPECT_FALSE(QFile::exists(dir.filePath(logName(31))));
    EXPECT_TRUE(QFile::exists(dir.filePath(logName(30))));
    // notes.txt is 90 days old but does not match the day-file pattern, so it stays.
    EXPECT_TRUE(QFile::exists(dir.filePath("logs/notes.txt"))); // not a day file
    EXPECT_TRUE(record["staleLogFiles"].empty()); // counted after the clean-up

    // Not due: nothing is removed.
    touch("tmp/downloads/old2.bin", 8 * day);
    touch(logName(40), 0);
    record = check->runHealthCheck();
    EXPECT_FALSE(record["tmpStatus"]["needsCleanup"].get<bool>());
    EXPECT_TRUE(QFile::exists(dir.filePath("tmp/downloads/old2.bin")));
    EXPECT_EQ(record["staleLogFiles"], Json::array({LogSink::dayFileName(QDateTime::fromMSecsSinceEpoch(clock.now()).date().addDays(-40)).toStdString()}));
}

TEST_F(HealthFixture, CheckpointsFromTheManifestMakeItUnhealthy)
{
    QFile manifest(dir.filePath("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The entry counts as an unresolved checkpoint even though createdAt is not a date.
    manifest.write(R"({"version":"1.0","checkpoints":{"queue-start":{"id":"queue-start","createdAt":"x","componentName":"installer-queue","phase":"queue-start","data":{}}}})");
    manifest.close();
    // runAtStart runs the check and stores its record, which readLastHealthCheck then reads back.
    check->runAtStart();
    auto record = check->readLastHealthCheck();
    ASSERT_TRUE(record);
    EXPECT_FALSE((*record)["healthy"].get<bool>());
    EXPECT_TRUE((*record)["hasStaleCheckpoints"].get<bool>());
    EXPECT_EQ((*record)["staleCheckpoints"][0]["id"], "queue-start");
    logs->flush();
    // Reads only today's WARN records, where the checkpoint warning has to appear.
    const auto warnings = logs->readDayLogs(QDateTime::fromMSecsSinceEpoch(clock.now()).date(), "WARN");
    ASSERT_FALSE(warnings.empty());
    bool sawCheckpoints = false;
    for (const auto& w : warnings)
        sawCheckpoints |= w["message"] == "Found 1 unresolved checkpoint(s): queue-start (installer-queue/queue-start)";
    EXPECT_TRUE(sawCheckpoints);

    // A broken manifest or record reads as none.
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{not json");
    manifest.close();
    EXPECT_TRUE(check->listActiveCheckpoints().empty());
    store->set(HealthCheck::kRecordKey, "[broken");
    EXPECT_FALSE(check->readLastHealthCheck());
}

// Starts the real server three times on one data directory. SIGTERM leaves an orderly mark for the
// next start; SIGKILL leaves none, so the third start reports an abnormal exit and an unhealthy
// record.
TEST(HealthCheckProcess, OrderlyShutdownAndKillOfTheRealServer)
{
    QTemporaryDir dataDir;
    {
        test::ServeProcess first({}, dataDir.path());
        ASSERT_TRUE(first.started());
        EXPECT_EQ(first.terminate(), 0); // SIGTERM: orderly
    }
    auto afterFirst = storedRecord(dataDir.path());
    ASSERT_TRUE(afterFirst);
    EXPECT_FALSE((*afterFirst)["abnormalExit"].get<bool>()); // first start ever
    {
        test::ServeProcess second({}, dataDir.path());
        ASSERT_TRUE(second.started());
        // Read while the second server runs: the record is written during start-up.
        auto record = storedRecord(dataDir.path());
        ASSERT_TRUE(record);
        EXPECT_FALSE((*record)["abnormalExit"].get<bool>()); // the previous run ended in order
        // The first run recorded a clean-up less than a day ago, so none is due.
        EXPECT_FALSE((*record)["tmpStatus"]["needsCleanup"].get<bool>()); // within 24 hours
        second.process().kill(); // SIGKILL
        second.process().waitForFinished();
    }
    {
        test::ServeProcess third({}, dataDir.path());
        ASSERT_TRUE(third.started());
        auto record = storedRecord(dataDir.path());
        ASSERT_TRUE(record);
        EXPECT_TRUE((*record)["abnormalExit"].get<bool>());
        EXPECT_FALSE((*record)["healthy"].get<bool>());
        third.terminate();
    }
}
