/*
 * Masks secrets in log text and metadata, then writes JSON lines through LogSink. Logger::log
 * hands each record to its own sink or the process-wide default, and falls back to stderr when
 * neither exists. LogSink::write masks, stamps and queues the record under the mutex; one writer
 * thread pops records in queue order and appends them outside the lock, moving to a continuation
 * file once a day file passes kFileLimit. flush and the readers wait on m_idle until the queue is
 * empty and no append is running.
 */
#include "setup/Logger.h"

#include "core/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <cstdio>

namespace orvalis {

namespace {

// A destroyed sink clears this only if it still points at that sink.
std::atomic<LogSink*> g_defaultSink{nullptr};

const char* const kRedacted = "***REDACTED***";

// Case-insensitive substring test, so names such as "access_token" or "author" both count as
// secret.
bool isSecretName(const std::string& name)
{
    QString lower = QString::fromStdString(name).toLower();
    for (const char* word : {"apikey", "api_key", "token", "secret", "password", "authorization", "auth"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

Json maskValue(const Json& value);

Json maskObject(const Json& object)
{
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Only string values are replaced by name; an object or list under a secret name is walked
        // instead, and a number under it is kept.
        if (it.value().is_string() && isSecretName(it.key()))
            out[it.key()] = kRedacted;
        else
            out[it.key()] = maskValue(it.value());
    }
    return out;
}

Json maskValue(const Json& value)
{
    if (value.is_object())
        return maskObject(value);
    if (value.is_array()) {
        // Lists inside lists are walked too: a token two levels down is still a token.
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(maskValue(element));
        return out;
    }
    if (value.is_string())
        return maskMessage(value.get<std::string>()); // a key pasted into any text field
    return value;
}

// Exact match against the upper-case names from logLevelName, so "info" gives nullopt.
std::optional<LogLevel> levelFromName(const std::string& name)
{
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error, LogLevel::Fatal})
        if (name == logLevelName(level))
            return level;
    return std::nullopt;
}

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Fatal: return "FATAL";
    }
    return "INFO";
}

std::string maskMessage(const std::string& message)
{
    // The masks run in order on the whole text. Tracing "Authorization: Bearer abc": the bearer
    // mask gives "Authorization: Bearer ***REDACTED***", then the header mask replaces "Bearer"
    // too, leaving "Authorization: ***REDACTED*** ***REDACTED***"; "token=abc&x=1" becomes
    // "token=***REDACTED***&x=1".
    static const auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression keyValue(QStringLiteral(R"((api[_-]?key|token|secret)=[^&\s]+)"),
                                             options | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[A-Za-z0-9\-._~+/]+)"), options);
    static const QRegularExpression authorization(QStringLiteral(R"((Authorization:\s*)[^\s,;]+)"),
                                                  options | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression providerKey(QStringLiteral(R"(\b(sk-[a-zA-Z0-9]{20,})\b)"), options);
    // JSON text carrying a secret field ("access_token": "…"), which the four masks above miss.
    static const QRegularExpression jsonField(
        QStringLiteral(R"(("[^"\\]*(?:api[_-]?key|apikey|token|secret|password|authorization|auth)[^"\\]*"\s*:\s*")(?:[^"\\]|\\.)*")"),
        options | QRegularExpression::CaseInsensitiveOption);

    QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    text.replace(keyValue, QStringLiteral("\\1=***REDACTED***"));
    text.replace(bearer, QStringLiteral("\\1***REDACTED***"));
    text.replace(authorization, QStringLiteral("\\1***REDACTED***"));
    text.replace(providerKey, QStringLiteral("sk-***REDACTED***"));
    // The pattern steps over escaped quotes, so the whole value up to its closing quote is
    // replaced while the field name and colon stay.
    text.replace(jsonField, QStringLiteral("\\1***REDACTED***\""));
    return text.toStdString();
}

Json maskMeta(const Json& meta)
{
    return maskValue(meta);
}

// Counts every byte that is not a continuation byte (10xxxxxx), plus one more for a four-byte
// lead: "é" (C3 A9) gives 1, and a four-byte emoji gives 2, matching its surrogate pair.
qint64 utf16Length(const char* data, qint64 size)
{
    qint64 units = 0;
    for (qint64 i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units; // a four-byte sequence is a surrogate pair
    }
    return units;
}

LogSink::LogSink(QString logsDir, Clock& clock, bool console)
    : m_logsDir(std::move(logsDir))
    , m_clock(clock)
    , m_console(console)
{
    // Started in the body, after every member the writer uses (mutex, queue, flags) is
    // constructed.
    m_thread = std::thread([this] { run(); });
}

LogSink::~LogSink()
{
    {
        // run() exits only once the queue is empty, so join returns after every queued record has
        // been appended.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    LogSink* self = this;
    g_defaultSink.compare_exchange_strong(self, nullptr);
}

void LogSink::setDefault(LogSink* sink)
{
    g_defaultSink.store(sink);
}

LogSink* LogSink::defaultSink()
{
    return g_defaultSink.load();
}

QString LogSink::dayFileName(QDate date)
{
    return QStringLiteral("app-") + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

void LogSink::write(LogLevel level, const std::string& module, const std::string& message, const Json& meta,
                    const std::string& errorCode, const std::string& traceId)
{
    const std::string masked = maskMessage(message);
    Json record = Json::object();
    {
        // Time and queue place are taken together, so the file order is the creation order.
        std::lock_guard lock(m_mutex);
        const qint64 now = m_clock.now();
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
        record["timestamp"] = time.toString(Qt::ISODateWithMs).toStdString();
        record["level"] = logLevelName(level);
        record["module"] = module;
        record["message"] = masked;
        // An errorCode or traceId given with any other level is dropped.
        const bool canCarryCodes = level == LogLevel::Error || level == LogLevel::Fatal;
        if (canCarryCodes && !errorCode.empty())
            record["errorCode"] = errorCode;
        if (canCarryCodes && !traceId.empty())
            record["traceId"] = traceId;
        if (!meta.is_null())
            record["meta"] = maskMeta(meta);
        // The file day is the local date of the same instant, while the timestamp is UTC, so near
        // midnight a record can land in a file whose date differs from its timestamp's date.
        m_queue.push_back({QDateTime::fromMSecsSinceEpoch(now).date(), dumpJson(record) + "\n"});
    }
    m_wake.notify_one();
    if (m_console) {
        const QString text = QStringLiteral("[%1] [%2] %3")
                                 .arg(QLatin1String(logLevelName(level)), QString::fromStdString(module),
                                      QString::fromStdString(masked));
        if (level == LogLevel::Error || level == LogLevel::Fatal)
            qCritical("%s", qUtf8Printable(text));
        else if (level == LogLevel::Warn)
            qWarning("%s", qUtf8Printable(text));
        else
            qInfo("%s", qUtf8Printable(text));
    }
}

void LogSink::flush()
{
    std::unique_lock lock(m_mutex);
    // The writer notifies m_idle when the queue drains after an append and when its thread ends.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void LogSink::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty() && m_stop)
            break;
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        // m_writing keeps flush waiting while the popped record is written with the lock released,
        // so callers of write are not blocked by the disk.
        m_writing = true;
        lock.unlock();
        append(next);
        lock.lock();
        m_writing = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

qint64 LogSink::sizeOf(const QString& path)
{
    // The first look reads the whole file to count UTF-16 units, and append keeps the cached value
    // current after that. A missing or unreadable file gives -1 and is not cached, so it is looked
    // at again next time.
    auto it = m_sizes.find(path);
    if (it != m_sizes.end())
        return it->second;
    qint64 size = -1;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        size = utf16Length(text.constData(), text.size());
    }
    if (size >= 0)
        m_sizes[path] = size;
    return size;
}

void LogSink::append(const Pending& record)
{
    QDir().mkpath(m_logsDir); // a failure shows up as a failed open below
    const QString stem = QDir(m_logsDir).filePath(QStringLiteral("app-") + record.day.toString(QStringLiteral("yyyyMMdd")));
    QString target = stem + QStringLiteral(".log");
    const qint64 daySize = sizeOf(target);
    // The tests differ: the day file is left only when strictly over the limit, while a
    // continuation is taken while strictly under it. A record is never split, so a day file at
    // exactly 10,485,760 units still takes the next record and ends up over kFileLimit.
    if (daySize > kFileLimit) {
        // The day file is full: the first continuation file that is missing or not yet full.
        for (int n = 1;; ++n) {
            target = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".log");
            const qint64 size = sizeOf(target);
            if (size < 0 || size < kFileLimit)
                break;
        }
    }
    const qint64 before = std::max<qint64>(sizeOf(target), 0);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_sizes.erase(target);
        return;
    }
    // One write call per record: a process killed mid-way leaves at most one broken last line.
    const qint64 written = file.write(record.line.data(), static_cast<qint64>(record.line.size()));
    if (written == static_cast<qint64>(record.line.size()))
        m_sizes[target] = before + utf16Length(record.line.data(), written);
    else
        m_sizes.erase(target); // unknown state: look at the file again next time
}

std::vector<Json> LogSink::readDayLogs(QDate date, const std::optional<std::string>& level, int limit)
{
    // Records this process wrote before the call are in the file once this returns.
    flush();
    std::vector<Json> records;
    // Only the base day file is read; continuation files with a -N suffix are not opened here.
    QFile file(QDir(m_logsDir).filePath(dayFileName(date)));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray text = file.readAll();
    for (const QByteArray& raw : text.split('\n')) {
        if (raw.trimmed().isEmpty())
            continue;
        auto record = parseJson(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
        if (!record || !record->is_object())
            continue;
        const auto levelIt = record->find("level");
        if (!record->contains("timestamp") || levelIt == record->end() || !record->contains("message"))
            continue;
        if (level && !(levelIt->is_string() && levelIt->get<std::string>() == *level))
            continue;
        records.push_back(std::move(*record));
    }
    // The file is oldest first; reversing makes the result newest first, so a limit keeps the
    // newest records, and a negative limit keeps all.
    std::reverse(records.begin(), records.end());
    if (limit >= 0 && records.size() > static_cast<std::size_t>(limit))
        records.resize(static_cast<std::size_t>(limit));
    return records;
}

std::vector<Json> LogSink::readRecentLogs(int days, const std::optional<std::string>& level, int limit)
{
    std::vector<Json> collected;
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock.now()).date();
    for (int d = 0; d < days; ++d) {
        // Days are read from today backwards, each with the unfiltered per-day limit, so the
        // combined list stays newest first.
        auto day = readDayLogs(today.addDays(-d), std::nullopt, limit);
        collected.insert(collected.end(), std::make_move_iterator(day.begin()), std::make_move_iterator(day.end()));
        if (limit >= 0 && collected.size() >= static_cast<std::size_t>(limit))
            break;
    }
    // The level applies after the collection stopped, so fewer than `limit` may come back.
    if (level) {
        std::erase_if(collected, [&](const Json& record) {
            // Every collected record has a "level" key, since readDayLogs skips lines without one.
            const auto it = record.find("level");
            return !(it->is_string() && it->get<std::string>() == *level);
        });
    }
    if (limit >= 0 && collected.size() > static_cast<std::size_t>(limit))
        collected.resize(static_cast<std::size_t>(limit));
    return collected;
}

QStringList LogSink::listStaleLogFiles()
{
    QStringList names;
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock.now()).date();
    // Only base day files dated 31 to 60 days before today are checked; each one that opens for
    // reading is listed.
    for (int n = 31; n <= 60; ++n) {
        const QString name = dayFileName(today.addDays(-n));
        QFile file(QDir(m_logsDir).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            names << name;
    }
    return names;
}

Logger::Logger(std::string module, LogSink* sink)
    : m_module(std::move(module))
    , m_sink(sink)
{
}

void Logger::log(LogLevel level, const std::string& message, const Json& meta, const std::string& errorCode,
                 const std::string& traceId) const
{
    try {
        // The default is looked up on each call, so a setDefault made after this Logger was built
        // still applies.
        LogSink* sink = m_sink ? m_sink : LogSink::defaultSink();
        if (sink) {
            sink->write(level, m_module, message, meta, errorCode, traceId);
            return;
        }
        // Without a sink only the masked message reaches stderr; meta, error code and trace id are
        // dropped.
        const std::string text = "[" + std::string(logLevelName(level)) + "] [" + m_module + "] " + maskMessage(message);
        std::fprintf(stderr, "%s\n", text.c_str());
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace orvalis
