#pragma once
// The single door to the machine for the services: files, programs, downloads, links and the
// relaunch, each checked against the Grants before anything is done. The seven guarded file
// wrappers run the safety policy's file guard first.
//
// File operations are synchronous (they are small and fast; a service with much to read calls
// them from the thread pool); runProgram and hostFetch complete on the calling thread's event
// loop. The guarded wrappers read the policy from the store: call them on the main thread.
#include "core/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orvalis {

class Clock;
class Grants;
class SafetyPolicy;

struct DirEntry {
    QString name;
    bool isDirectory = false;
    bool isFile = false;
    bool isSymlink = false;
};

struct FileInfo {
    bool isFile = false;
    bool isDirectory = false;
    bool isSymlink = false;
    qint64 size = 0;
    std::optional<qint64> mtime, atime, birthtime; // ms since 1970
    bool readonly = false;
};

struct WatchEvent {
    QString type; // "create", "modify", "delete" or "any"
    QStringList paths;
};

struct WatchOptions {
    bool recursive = false;
    qint64 delayMs = 2000;
};

struct ProgramOutput {
    std::optional<int> code;
    std::optional<int> signal;
    QString stdoutText;
    QString stderrText;
};

struct FetchRequest {
    QByteArray method = "GET";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct FetchHead {
    int status = 0;
    QString statusText;
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    bool ok() const { return status >= 200 && status <= 299; }
    QByteArray header(const QByteArray& name) const;
};

struct FetchCallbacks {
    std::function<void(const FetchHead&)> onHead;
    std::function<void(const QByteArray&)> onChunk;
    // Unit when the body ended; an error for a refused redirect, a broken connection or abort.
    std::function<void(const Result<Unit>&)> onEnd;
};

class FetchHandle {
public:
    virtual ~FetchHandle() = default;
    virtual void abort() = 0;
};

// Stops watching when stop() is called or the handle is destroyed.
class WatchHandle {
public:
    virtual ~WatchHandle() = default;
    virtual void stop() = 0;
};

class HostServices {
public:
    using Observer = std::function<void(const char* operation, const QString& target)>;

    HostServices(Grants& grants, SafetyPolicy* policy, Clock& clock, QNetworkAccessManager& network);
    ~HostServices();

    QString appDataDir() const;
    static QString joinPath(const QStringList& pieces);

    Result<QByteArray> readBytes(const QString& path);
    Result<QString> readText(const QString& path);
    Result<Unit> writeText(const QString& path, const QString& text, bool append = false);
    Result<Unit> writeBytes(const QString& path, const QByteArray& bytes);
    Result<std::vector<DirEntry>> listDir(const QString& path);
    Result<Unit> makeDir(const QString& path, bool recursive = false);
    Result<bool> pathExists(const QString& path);
    Result<FileInfo> statPath(const QString& path);
    Result<std::unique_ptr<WatchHandle>> watchPaths(const QString& folder, std::function<void(const WatchEvent&)> handler,
                                                    WatchOptions options = {});

    // Arguments go to the program one by one, never through a shell; stdin is closed at once.
    // A program that ran gives a ProgramOutput whatever its code; one that cannot start, an error.
    void runProgram(const QString& program, const QStringList& arguments,
                    std::function<void(const Result<ProgramOutput>&)> done);

    Result<std::shared_ptr<FetchHandle>> hostFetch(const QUrl& url, const FetchRequest& request, FetchCallbacks callbacks);

    Result<Unit> openExternal(const QString& target);
    void setExternalOpener(std::function<bool(const QUrl&)> opener) { m_opener = std::move(opener); }
    Result<Unit> relaunchApp();
    void setRelauncher(std::function<bool()> relauncher) { m_relauncher = std::move(relauncher); }

    Result<QByteArray> guardedReadBytes(const QString& path);
    Result<QString> guardedReadText(const QString& path);
    Result<Unit> guardedWriteText(const QString& path, const QString& text);
    Result<std::vector<DirEntry>> guardedListDir(const QString& path);
    Result<Unit> guardedMakeDir(const QString& path);
    Result<bool> guardedExists(const QString& path);
    Result<FileInfo> guardedStat(const QString& path);

    // Called for every operation that passed its checks and reaches the machine.
    void setObserver(Observer observer) { m_observer = std::move(observer); }

private:
    std::optional<ErrorValue> guard(const QString& path);
    void reached(const char* operation, const QString& target) const;

    Grants& m_grants;
    SafetyPolicy* m_policy;
    Clock& m_clock;
    QNetworkAccessManager& m_network;
    std::function<bool(const QUrl&)> m_opener;
    std::function<bool()> m_relauncher;
    Observer m_observer;
};

} // namespace orvalis
