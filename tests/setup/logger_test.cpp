// Logging: masking, record shape, day and continuation files, readers, concurrency, kill -9.
#include "core/Clock.h"
#include "setup/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace orvalis;

namespace {

// Splits the UTF-8 text on newlines and drops the empty piece after the last newline, so the count
// equals the number of records. An unreadable file gives an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A line that does not parse becomes a null Json, so later field checks fail instead of aborting
// the loop.
Json parseLine(const QString& line)
{
    return parseJson(line.toStdString()).value_or(Json());
}

// The clock sits at local noon so records land on one date. dayPath builds app-yyyyMMdd.log, or
// app-yyyyMMdd-n.log for continuation n.
struct LogFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 12, 13), QTime(12, 0)).toMSecsSinceEpoch()};
    QString logs() const { return dir.filePath("logs"); }
    QString dayPath(QDate date, int n = 0) const
    {
        const QString stem = QDir(logs()).filePath("app-" + date.toString("yyyyMMdd"));
        return n == 0 ? stem + ".log" : stem + "-" + QString::number(n) + ".log";
    }
    QDate today() const { return QDateTime::fromMSecsSinceEpoch(clock.now()).date(); }
};

} // namespace

// The order is visible in "Authorization: Bearer abc.def". The Bearer pattern runs first and masks
// abc.def; the authorization pattern then masks the word after the colon, so both parts end up
// redacted. The sk- pattern keeps the prefix, and a short sk- value stays untouched.
TEST(LogMasking, MessageTextPatternsInOrder)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET /v1?api_key=abc123&page=2 done", "GET /v1?api_key=***REDACTED***&page=2 done"},
        {"apiKey=XYZ token=t1 secret=s2", "apiKey=***REDACTED*** token=***REDACTED*** secret=***REDACTED***"},
        {"header Bearer eyJhbGciOi.J9-x_y~z+/ end", "header Bearer ***REDACTED*** end"},
        {"authorization: Basic dXNlcg==, next", "authorization: ***REDACTED*** dXNlcg==, next"},
        {"Authorization: Bearer abc.def", "Authorization: ***REDACTED*** ***REDACTED***"},
        {"key sk-abcdefghijklmnopqrstuv1234 used", "key sk-***REDACTED*** used"},
        {"short sk-abc stays", "short sk-abc stays"},
        {"nothing secret here", "nothing secret here"},
        // JSON text: the four patterns miss it, the secret must not reach the file
        {R"(reply {"access_token":"eyJ0eXAi","user":"ann"})", R"(reply {"access_token":"***REDACTED***","user":"ann"})"},
        {R"({"password" : "a\"b", "n": 1})", R"({"password" : "***REDACTED***", "n": 1})"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(maskMessage(input), expected) << input;
}

// maskMeta walks objects and arrays at any depth. Keys match case-insensitively as substrings, so
// "author" matches through "auth" and "API_KEY" is caught. Only string values are replaced;
// numbers and null stay as they are.
TEST(LogMasking, MetaFieldsAtEveryDepth)
{
    const Json meta = Json::parse(R"({
        "user": {"name": "ann", "refreshToken": "r1", "nested": {"API_KEY": "k"}},
        "author": "bob", "token": 42, "password": null,
        "items": [{"secret": "s", "keep": "v"}, "plain", 7, [{"authorization": "x"}]],
        "count": 3})");
    const Json masked = maskMeta(meta);
    EXPECT_EQ(masked["user"]["name"], "ann");
    EXPECT_EQ(masked["user"]["refreshToken"], "***REDACTED***");
    EXPECT_EQ(masked["user"]["nested"]["API_KEY"], "***REDACTED***");
    EXPECT_EQ(masked["author"], "***REDACTED***"); // contains "auth"
    EXPECT_EQ(masked["token"], 42);                // not text: unchanged
    EXPECT_TRUE(masked["password"].is_null());
    EXPECT_EQ(masked["items"][0]["secret"], "***REDACTED***");
    EXPECT_EQ(masked["items"][0]["keep"], "v");
    EXPECT_EQ(masked["items"][1], "plain");
    EXPECT_EQ(masked["items"][2], 7);
    EXPECT_EQ(masked["items"][3][0]["authorization"], "***REDACTED***");
    EXPECT_EQ(masked["count"], 3);
    // field order is kept
    EXPECT_EQ(masked.begin().key(), "user");
}

// Every record has its keys in a fixed order. errorCode and traceId appear only from error and
// fatal, and log() at info drops them. meta is left out when none is given.
TEST_F(LogFixture, RecordFieldsInOrderAndLevels)
{
    {
        LogSink sink(logs(), clock, false);
        Logger log("detector", &sink);
        log.debug("d");
        log.info("i", Json{{"a", 1}});
        log.warn("w");
        // Both the message and the meta are masked before being written.
        log.error("e token=abc", Json{{"apiKey", "sk-secret"}}, "E42", "trace-1");
        log.fatal("f", Json(), "F1");
        log.log(LogLevel::Info, "codes ignored", Json(), "X", "Y");
        sink.flush();
    }
    // All six calls produce a line, debug included.
    const QStringList lines = readLines(dayPath(today()));
    ASSERT_EQ(lines.size(), 6);
    const Json error = parseLine(lines[3]);
    std::vector<std::string> keys;
    for (auto it = error.begin(); it != error.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "module", "message", "errorCode", "traceId", "meta"}));
    // A UTC ISO timestamp with milliseconds and a trailing Z.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                    .match(QString::fromStdString(error["timestamp"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(error["message"], "e token=***REDACTED***");
    EXPECT_EQ(error["meta"]["apiKey"], "***REDACTED***");
    std::vector<std::string> levels;
    for (const QString& line : lines)
        levels.push_back(parseLine(line)["level"]);
    EXPECT_EQ(levels, (std::vector<std::string>{"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "INFO"}));
    EXPECT_FALSE(parseLine(lines[5]).contains("errorCode"));
    EXPECT_FALSE(parseLine(lines[0]).contains("meta"));
}

// Each record must stay a single parseable JSON line. A 2 MiB message is kept whole, invalid bytes
// become U+FFFD, control characters and newlines are escaped, and JSON-shaped message text is
// still masked.
TEST_F(LogFixture, HostileMessagesStayOneParseableLine)
{
    const std::string longLine(2 * 1024 * 1024, 'a');
    const std::string invalidUtf8 = std::string("bad \xff\xfe bytes \xc3");
    {
        LogSink sink(logs(), clock, false);
        Logger log("app", &sink);
        log.info(longLine);
        log.info(invalidUtf8, Json{{"k", "\xff"}});
        log.info("line one\nline two\r\n\"quoted\" \u0001");
        log.info(R"({"token": "abc", "nested": {"apiKey": "sk-zzzzzzzzzzzzzzzzzzzzzzzz"}})");
        sink.flush();
    }
    const QStringList lines = readLines(dayPath(today()));
    ASSERT_EQ(lines.size(), 4);
    for (const QString& line : lines)
        ASSERT_TRUE(parseJson(line.toStdString())) << line.left(80).toStdString();
    EXPECT_EQ(parseLine(lines[0])["message"].get<std::string>().size(), longLine.size());
    // Each invalid byte becomes one U+FFFD: \xff and \xfe give two, and the lone trailing \xc3
    // gives one.
    EXPECT_EQ(parseLine(lines[1])["message"], "bad \uFFFD\uFFFD bytes \uFFFD");
    EXPECT_EQ(parseLine(lines[2])["message"], "line one\nline two\r\n\"quoted\" \u0001");
    const std::string json = parseLine(lines[3])["message"];
    EXPECT_EQ(json.find("abc"), std::string::npos) << json;
    EXPECT_EQ(json.find("zzzz"), std::string::npos) << json;
}

TEST_F(LogFixture, FullDayFileMovesOnToContinuationFilesOneAndTwo)
{
    QDir().mkpath(logs());
    // Writes characters−1 'x' and a newline, so the file holds exactly `characters` ASCII
    // characters, and as many bytes.
    const auto fill = [](const QString& path, qint64 characters) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(characters - 1, 'x') + "\n");
    };
    // Exactly at the limit the day file still takes records; one character more and it is full.
    fill(dayPath(today()), LogSink::kFileLimit);
    {
        LogSink sink(logs(), clock, false);
        // A day file at exactly kFileLimit still takes this record, giving two lines and no
        // continuation file.
        Logger("app", &sink).info("at the limit");
        sink.flush();
    }
    EXPECT_FALSE(QFile::exists(dayPath(today(), 1)));
    EXPECT_EQ(readLines(dayPath(today())).size(), 2);

    {
        LogSink sink(logs(), clock, false);
        Logger log("app", &sink);
        log.info("first continuation");
        sink.flush();
        // The day file is now past the limit, so this record opened continuation 1.
        EXPECT_EQ(readLines(dayPath(today(), 1)).size(), 1);
        // continuation 1 is taken while shorter than the limit; at the limit, 2 starts
        fill(dayPath(today(), 1), LogSink::kFileLimit);
    }
    {
        // A new sink looks at the files afresh (the running one tracks what it wrote itself).
        LogSink sink(logs(), clock, false);
        // A fresh sink measures the existing files and, with the day file and continuation 1 both
        // full, writes to continuation 2.
        Logger("app", &sink).info("second continuation");
        sink.flush();
    }
    const QStringList second = readLines(dayPath(today(), 2));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(parseLine(second[0])["message"], "second continuation");
}

TEST_F(LogFixture, TrackedSizeGivesTheSameFilesAsRereading)
{
    // Multi-byte text: the limit counts characters, not bytes.
    QDir().mkpath(logs());
    {
        // Each CJK character is three bytes, so the byte size is already three times the limit.
        // The day file still takes records only because the limit counts characters.
        QFile file(dayPath(today()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray han = QString(QChar(0x4E2D)).toUtf8(); // 3 bytes, 1 character
        file.write(han.repeated(LogSink::kFileLimit - 200));
    }
    LogSink sink(logs(), clock, false);
    Logger log("app", &sink);
    int inDay = 0;
    // Each record line is well over 100 characters once the JSON fields are added. The first
    // record fits in the 200 characters of room, the second carries the file past the limit, and
    // the last three go to continuation 1.
    for (int i = 0; i < 5; ++i)
        log.info(std::string(60, 'm'));
    sink.flush();
    // 200 characters of room: records go to the day file until it is past the limit, then on.
    for (const QString& line : readLines(dayPath(today())))
        inDay += line.contains("mmmm") ? 1 : 0;
    EXPECT_EQ(inDay, 2);
    EXPECT_EQ(readLines(dayPath(today(), 1)).size(), 3);
}

TEST_F(LogFixture, ReadersOrderLimitsAndLevels)
{
    LogSink sink(logs(), clock, false);
    Logger log("app", &sink);
    const QDate day0 = today();
    // Moving the clock two days back, then forward a day at a time, writes 3 errors, then 4 infos,
    // then 5 infos and one error, each group on its own date.
    clock.setNow(clock.now() - 2 * 86'400'000);
    for (int i = 0; i < 3; ++i)
        log.error("old error " + std::to_string(i));
    clock.setNow(clock.now() + 86'400'000);
    for (int i = 0; i < 4; ++i)
        log.info("yesterday " + std::to_string(i));
    clock.setNow(clock.now() + 86'400'000);
    for (int i = 0; i < 5; ++i)
        log.info("today " + std::to_string(i));
    log.error("today error");
    sink.flush();
    {
        QFile file(dayPath(day0));
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Adds junk to today's file: text, a blank line, an object without a timestamp and an
        // array. None of them is returned, so the day still reads as 6 records.
        file.write("not json\n\n{\"level\":\"INFO\",\"message\":\"no timestamp\"}\n[1,2]\n");
    }

    auto day = sink.readDayLogs(day0);
    ASSERT_EQ(day.size(), 6u);
    EXPECT_EQ(day[0]["message"], "today error"); // newest first
    EXPECT_EQ(day[5]["message"], "today 0");
    // The level filter runs before the limit here: INFO with a limit of 2 gives the two newest
    // infos, "today 4" first.
    EXPECT_EQ(sink.readDayLogs(day0, "INFO", 2).size(), 2u);
    EXPECT_EQ(sink.readDayLogs(day0, "INFO", 2)[0]["message"], "today 4");
    EXPECT_TRUE(sink.readDayLogs(day0.addDays(-10)).empty());

    // Three days, newest first: 6 from today, then 4 from yesterday, then 3 from the oldest day,
    // 13 in all. Position 6 is yesterday's newest, "yesterday 3".
    auto recent = sink.readRecentLogs(3, std::nullopt, 1000);
    ASSERT_EQ(recent.size(), 13u);
    EXPECT_EQ(recent[6]["message"], "yesterday 3");
    EXPECT_EQ(recent[12]["message"], "old error 0");
    // The level applies after collection stopped: 8 records fill the limit from the first two
    // days, so only today's one error comes back although three more exist.
    auto errors = sink.readRecentLogs(3, "ERROR", 8);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], "today error");
    EXPECT_EQ(sink.readRecentLogs(3, "ERROR", 500).size(), 4u);
    // One day covers only today's 6 records.
    EXPECT_EQ(sink.readRecentLogs(1).size(), 6u);
}

TEST_F(LogFixture, StaleFilesAreThoseThirtyOneToSixtyDaysOld)
{
    QDir().mkpath(logs());
    // Stale means 31 to 60 days old inclusive. Ages 1, 30 and 61 are left out, and the list runs
    // from the youngest stale day to the oldest.
    for (int age : {1, 30, 31, 45, 60, 61}) {
        QFile file(dayPath(today().addDays(-age)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LogSink sink(logs(), clock, false);
    EXPECT_EQ(sink.listStaleLogFiles(),
              (QStringList{LogSink::dayFileName(today().addDays(-31)), LogSink::dayFileName(today().addDays(-45)),
                           LogSink::dayFileName(today().addDays(-60))}));
}

TEST_F(LogFixture, ConcurrentLoggersLoseNothingAndKeepEachThreadsOrder)
{
    // A real clock, since the order check relies on meta.i, not on timestamps.
    RealClock real;
    constexpr int kThreads = 4, kEach = 400;
    {
        LogSink sink(logs(), real, false);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&sink, t] {
                Logger log("worker" + std::to_string(t), &sink);
                for (int i = 0; i < kEach; ++i)
                    log.info("n", Json{{"i", i}});
            });
        for (auto& thread : threads)
            thread.join();
    } // the destructor writes what is queued
    QStringList lines;
    // Reading every app-*.log file in name order covers any continuation files the 1600 records
    // spilled into.
    for (const QString& name : QDir(logs()).entryList({"app-*.log"}, QDir::Files, QDir::Name))
        lines += readLines(QDir(logs()).filePath(name));
    ASSERT_EQ(lines.size(), kThreads * kEach);
    std::map<std::string, int> next;
    for (const QString& line : lines) {
        const Json record = parseLine(line);
        ASSERT_TRUE(record.is_object());
        // next starts at 0 for each module and must match each record's i in turn, so a lost or
        // reordered record within a thread fails.
        EXPECT_EQ(record["meta"]["i"].get<int>(), next[record["module"]]++);
    }
}

TEST_F(LogFixture, KilledWhileLoggingLeavesEveryCompleteLineParseable)
{
    QProcess writer;
    // Runs the helper program at ORVALIS_LOG_LOOP with the log folder as its argument. It keeps
    // logging until killed, and each record's meta holds a token.
    writer.start(QStringLiteral(ORVALIS_LOG_LOOP), {logs()});
    ASSERT_TRUE(writer.waitForStarted());
    const auto totalSize = [&] {
        qint64 size = 0;
        for (const QFileInfo& info : QDir(logs()).entryInfoList({"app-*.log"}, QDir::Files))
            size += info.size();
        return size;
    };
    QDeadlineTimer deadline(20000);
    // Waits until at least 400,000 bytes are on disk, giving up after 20 s.
    while (totalSize() < 400'000 && !deadline.hasExpired())
        QThread::msleep(20);
    writer.kill(); // SIGKILL: no destructor, no flush
    writer.waitForFinished();
    ASSERT_GE(totalSize(), 400'000);
    int complete = 0;
    for (const QString& name : QDir(logs()).entryList({"app-*.log"}, QDir::Files)) {
        QFile file(QDir(logs()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        // Text after the last newline may be a record cut off by the kill, so only the text before
        // it is checked. Every complete line must be a JSON object whose token is masked.
        const qsizetype end = text.lastIndexOf('\n');
        for (const QByteArray& line : text.left(end).split('\n')) {
            const auto record = parseJson(line.toStdString());
            ASSERT_TRUE(record && record->is_object()) << line.left(80).toStdString();
            EXPECT_EQ((*record)["meta"]["token"], "***REDACTED***");
            ++complete;
        }
    }
    EXPECT_GT(complete, 400);
}
