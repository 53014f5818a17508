#pragma once
// The application log: one JSON record per line in day files below the app data folder's
// "logs", secrets masked before anything is written, mirrored to the console.
#include "core/Json.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis {

class Clock;

enum class LogLevel { Debug, Info, Warn, Error, Fatal };
const char* logLevelName(LogLevel level);

// The four text masks, in order (and one for JSON text, which they miss).
std::string maskMessage(const std::string& message);
// Text fields whose name suggests a secret become "***REDACTED***", at every depth.
Json maskMeta(const Json& meta);

// Owns the day files of one logs folder. Records are written by one background thread in the
// order they were made; callers never wait for the disk and never see a write failure.
class LogSink {
public:
    static constexpr qint64 kFileLimit = 10 * 1024 * 1024; // characters

    LogSink(QString logsDir, Clock& clock, bool console = true);
    ~LogSink(); // writes what is queued, then stops
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    void write(LogLevel level, const std::string& module, const std::string& message, const Json& meta,
               const std::string& errorCode, const std::string& traceId);
    // Returns once every record made before the call is on disk (or its write has failed).
    void flush();

    std::vector<Json> readDayLogs(QDate date, const std::optional<std::string>& level = std::nullopt, int limit = 500);
    std::vector<Json> readRecentLogs(int days = 1, const std::optional<std::string>& level = std::nullopt,
                                     int limit = 1000);
    QStringList listStaleLogFiles();

    const QString& logsDir() const { return m_logsDir; }
    Clock& clock() const { return m_clock; }
    static QString dayFileName(QDate date);

    // The sink every Logger without an explicit one writes to (nullptr: console only).
    static void setDefault(LogSink* sink);
    static LogSink* defaultSink();

private:
    struct Pending {
        QDate day;
        std::string line;
    };
    void run();
    void append(const Pending& record);
    qint64 sizeOf(const QString& path); // characters, tracked after the first look

    QString m_logsDir;
    Clock& m_clock;
    bool m_console;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Pending> m_queue;
    bool m_writing = false;
    bool m_stop = false;
    std::map<QString, qint64> m_sizes; // writer thread only
    std::thread m_thread;
};

// One per module name; holds only the name (and the sink it writes to).
class Logger {
public:
    explicit Logger(std::string module, LogSink* sink = nullptr);

    void debug(const std::string& message, const Json& meta = Json()) const { log(LogLevel::Debug, message, meta); }
    void info(const std::string& message, const Json& meta = Json()) const { log(LogLevel::Info, message, meta); }
    void warn(const std::string& message, const Json& meta = Json()) const { log(LogLevel::Warn, message, meta); }
    void error(const std::string& message, const Json& meta = Json(), const std::string& errorCode = {},
               const std::string& traceId = {}) const
    {
        log(LogLevel::Error, message, meta, errorCode, traceId);
    }
    void fatal(const std::string& message, const Json& meta = Json(), const std::string& errorCode = {},
               const std::string& traceId = {}) const
    {
        log(LogLevel::Fatal, message, meta, errorCode, traceId);
    }
    void log(LogLevel level, const std::string& message, const Json& meta = Json(), const std::string& errorCode = {},
             const std::string& traceId = {}) const;

    const std::string& module() const { return m_module; }

private:
    std::string m_module;
    LogSink* m_sink;
};

// Length of UTF-8 text in UTF-16 code units, the "characters" the file limit counts.
qint64 utf16Length(const char* data, qint64 size);

} // namespace orvalis
