/*
 * Gives the services their only access to files, programs, downloads, external links and relaunch.
 * Each operation first asks Grants for permission, and file operations then use the path Grants
 * returns. Only after that does it tell the observer through reached() and touch the machine, with
 * failures returned as Result errors. watchPaths builds a PathWatch, which keeps a name→(folder,
 * mtime) snapshot per watched folder, compares it with a fresh scan on each change notice, and
 * delivers the merged changes in one batch per type once the Clock's quiet period passes.
 * runProgram and hostFetch report later through callbacks driven by Qt signals, and the guarded
 * wrappers add the SafetyPolicy file check in front of the plain calls.
 */
#include "host/HostServices.h"

#include "core/Clock.h"
#include "host/Grants.h"
#include "host/LinkRule.h"
#include "safety/SafetyPolicy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <map>

namespace orvalis {

namespace {

// The message carries the caller's path rather than the checked one, e.g. "reading failed for
// notes/a.txt: No such file or directory".
ErrorValue ioError(const QString& what, const QString& path, const QString& detail)
{
    return hostError("IO", (what + QStringLiteral(" failed for ") + path + QStringLiteral(": ") + detail).toStdString());
}

// An invalid time, such as a birth time the file system does not record, becomes nullopt instead
// of a meaningless number.
std::optional<qint64> msOf(const QDateTime& time)
{
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

// Polls nothing: reacts to the system's change notices, then waits for the quiet period.
class PathWatch final : public WatchHandle {
public:
    // addTree runs with report=false, so entries that already exist are watched without being
    // reported as created. Both connections use the watcher as context, so resetting m_watcher in
    // stop() also drops them.
    PathWatch(QString root, bool recursive, qint64 delayMs, Clock& clock, std::function<void(const WatchEvent&)> handler)
        : m_root(std::move(root))
        , m_recursive(recursive)
        , m_delay(delayMs)
        , m_clock(clock)
        , m_handler(std::move(handler))
        , m_watcher(std::make_unique<QFileSystemWatcher>())
    {
        addTree(m_root, false);
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                         [this](const QString& dir) { onDirectory(dir); });
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                         [this](const QString& file) { onFile(file); });
    }
    ~PathWatch() override { stop(); }

    // Cancelling the timer drops any pending batch, so the handler never runs after stop(). With
    // m_watcher null, later notices and addTree calls return at once.
    void stop() override
    {
        if (m_timer)
            m_clock.cancel(m_timer);
        m_timer = 0;
        m_watcher.reset();
    }

private:
    using Snapshot = std::map<QString, std::pair<bool, qint64>>; // name → (is folder, mtime)

    // Hidden and system entries count as well. A symlink to a folder is recorded as a non-folder,
    // so it is watched like a file and never recursed into.
    Snapshot scan(const QString& dir)
    {
        Snapshot snapshot;
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& info : entries)
            snapshot[info.fileName()] = {info.isDir() && !info.isSymLink(), info.lastModified().toMSecsSinceEpoch()};
        return snapshot;
    }

    // Watches a folder, its files and (recursively) its subfolders; `report` marks them created.
    void addTree(const QString& dir, bool report)
    {
        if (!m_watcher)
            return;
        // The folder itself is watched so that additions and removals in it raise
        // directoryChanged.
        m_watcher->addPath(dir);
        Snapshot snapshot = scan(dir);
        for (const auto& [name, entry] : snapshot) {
            const QString path = dir + QLatin1Char('/') + name;
            if (report)
                note(path, QStringLiteral("create"));
            // Subfolders are neither watched nor snapshotted unless recursive is set; files are
            // always watched so that edits raise fileChanged.
            if (entry.first) {
                if (m_recursive)
                    addTree(path, report);
            } else {
                m_watcher->addPath(path);
            }
        }
        // Stored under the folder's full path, which onDirectory uses as its key and which
        // deletions erase.
        m_snapshots[dir] = std::move(snapshot);
    }

    // Compares the stored snapshot with a fresh scan. For example, before {a.txt:(file,100)} and
    // after {a.txt:(file,200), b:(folder)} gives "modify" for a.txt and "create" for b, plus
    // "create" for b's contents when recursive.
    void onDirectory(const QString& dir)
    {
        if (!m_watcher)
            return;
        // Copied, not referenced, because the next lines overwrite the stored entry. For a folder
        // never scanned, operator[] yields an empty snapshot, so every entry is reported as
        // created.
        const Snapshot before = m_snapshots[dir];
        const Snapshot after = scan(dir);
        m_snapshots[dir] = after;
        for (const auto& [name, entry] : after) {
            const QString path = dir + QLatin1Char('/') + name;
            auto old = before.find(name);
            if (old == before.end()) {
                note(path, QStringLiteral("create"));
                if (entry.first && m_recursive)
                    addTree(path, true);
                else if (!entry.first)
                    m_watcher->addPath(path);
            } else if (old->second.second != entry.second && !entry.first) {
                // Only files report modify. A folder's own mtime change is ignored because its
                // contents are reported through its own watch.
                note(path, QStringLiteral("modify"));
            }
        }
        for (const auto& [name, entry] : before)
            if (!after.count(name)) {
                const QString path = dir + QLatin1Char('/') + name;
                note(path, QStringLiteral("delete"));
                // Drops the snapshot of a removed subfolder, which is keyed by its full path.
                m_snapshots.erase(path);
            }
        // A folder that vanished itself is reported as deleted in addition to its entries.
        if (!QFileInfo::exists(dir))
            note(dir, QStringLiteral("delete"));
    }

    void onFile(const QString& file)
    {
        if (!m_watcher)
            return;
        // A missing file is not reported here, because its folder's diff reports the deletion.
        if (QFileInfo::exists(file)) {
            note(file, QStringLiteral("modify"));
            m_watcher->addPath(file); // replaced files (save by rename) drop out of the watch
        }
    }

    // Merges repeated changes to one path. A create followed by a modify stays create; otherwise
    // the latest type wins, so a create then a delete reports only delete. With delayMs 2000 and
    // changes at 0 and 1500 ms, the batch fires at 3500 ms.
    void note(const QString& path, const QString& type)
    {
        auto it = m_pending.find(path);
        if (it == m_pending.end())
            m_pending[path] = type;
        else if (!(it->second == QLatin1String("create") && type == QLatin1String("modify")))
            it->second = type;
        // Every change restarts the quiet period.
        if (m_timer)
            m_clock.cancel(m_timer);
        m_timer = m_clock.singleShot(m_delay, [this] { fire(); });
    }

    // Clearing the timer id first lets a note() raised inside the handler start a fresh timer
    // instead of cancelling a spent one.
    void fire()
    {
        m_timer = 0;
        std::map<QString, QStringList> byType;
        // Paths come out of m_pending in map order, so each type's list is sorted.
        for (const auto& [path, type] : m_pending)
            byType[type] << path;
        // Cleared before the handler runs, so changes noted during the handler go to the next
        // batch.
        m_pending.clear();
        // The handler is called once per type that has paths, always in the order create, modify,
        // delete.
        for (const char* type : {"create", "modify", "delete"}) {
            auto it = byType.find(QString::fromLatin1(type));
            if (it != byType.end())
                m_handler(WatchEvent{it->first, it->second});
        }
    }

    QString m_root;
    bool m_recursive;
    qint64 m_delay;
    Clock& m_clock;
    std::function<void(const WatchEvent&)> m_handler;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    // Keyed by folder path; each value is that folder's last scan.
    std::map<QString, Snapshot> m_snapshots;
    // Path to its merged change type, waiting for fire().
    std::map<QString, QString> m_pending;
    // 0 means no quiet-period timer is scheduled.
    TimerId m_timer = 0;
};

// Shared by the caller and the reply's lambdas, so it outlives whichever lets go first. The
// QPointer turns null once the reply is deleted, so abort() after completion does not touch a
// freed reply.
class Fetch final : public FetchHandle {
public:
    void abort() override
    {
        m_aborted = true;
        if (m_reply)
            m_reply->abort();
    }
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
    // Makes onHead fire at most once, from metadata, the first chunk or the finish, whichever
    // comes first.
    bool m_headSent = false;
    // Set when a redirect hop is refused; the finished handler reports it in place of the generic
    // abort.
    std::optional<ErrorValue> m_refusal;
};

} // namespace

// A case-insensitive linear search that returns the first match. A missing header and an empty
// value both give an empty array.
QByteArray FetchHead::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// policy may be null, in which case guard() lets every path through.
HostServices::HostServices(Grants& grants, SafetyPolicy* policy, Clock& clock, QNetworkAccessManager& network)
    : m_grants(grants)
    , m_policy(policy)
    , m_clock(clock)
    , m_network(network)
{
}

HostServices::~HostServices() = default;

void HostServices::reached(const char* operation, const QString& target) const
{
    if (m_observer)
        m_observer(operation, target);
}

QString HostServices::appDataDir() const
{
    return m_grants.appDataDir();
}

// Skips empty pieces and adds the native separator only when neither side already has one.
// ["a","b/","c"] gives a/b/c, but ["a/","/b"] gives a//b because doubled separators are kept.
QString HostServices::joinPath(const QStringList& pieces)
{
    QString joined;
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (joined.isEmpty() || joined.endsWith(QDir::separator()) || piece.startsWith(QDir::separator()))
            joined += piece;
        else
            joined += QDir::separator() + piece;
    }
    return joined;
}

// Grants returns the path actually opened, and the error keeps the caller's form. The whole file
// is read into memory.
Result<QByteArray> HostServices::readBytes(const QString& path)
{
    auto checked = m_grants.checkPath(path, FileAccess::Read);
    if (!checked)
        return checked.error();
    reached("readBytes", checked.value());
    QFile file(checked.value());
    if (!file.open(QIODevice::ReadOnly))
        return ioError(QStringLiteral("reading"), path, file.errorString());
    return file.readAll();
}

Result<QString> HostServices::readText(const QString& path)
{
    auto bytes = readBytes(path);
    if (!bytes)
        return bytes.error();
    // Invalid UTF-8 sequences are decoded as replacement characters rather than failing.
    return QString::fromUtf8(bytes.value());
}

Result<Unit> HostServices::writeText(const QString& path, const QString& text, bool append)
{
    auto checked = m_grants.checkPath(path, FileAccess::Write);
    if (!checked)
        return checked.error();
    reached("writeText", checked.value());
    const QByteArray bytes = text.toUtf8();
    // Appending writes in place and creates the file if it is missing, so an interrupted append
    // can leave a partial tail.
    if (append) {
        QFile file(checked.value());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
            return ioError(QStringLiteral("writing"), path, file.errorString());
        return Unit{};
    }
    // Replaced atomically: a crash never leaves half a file.
    QSaveFile file(checked.value());
    // A short write or a failed commit leaves the existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return ioError(QStringLiteral("writing"), path, file.errorString());
    return Unit{};
}

// Always replaces the whole file through QSaveFile; there is no append mode.
Result<Unit> HostServices::writeBytes(const QString& path, const QByteArray& bytes)
{
    auto checked = m_grants.checkPath(path, FileAccess::Write);
    if (!checked)
        return checked.error();
    reached("writeBytes", checked.value());
    QSaveFile file(checked.value());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return ioError(QStringLiteral("writing"), path, file.errorString());
    return Unit{};
}

Result<std::vector<DirEntry>> HostServices::listDir(const QString& path)
{
    auto checked = m_grants.checkPath(path, FileAccess::Read);
    if (!checked)
        return checked.error();
    reached("listDir", checked.value());
    const QFileInfo folder(checked.value());
    if (!folder.isDir())
        return hostError("NOT_FOUND", "not a folder: " + path.toStdString());
    std::vector<DirEntry> entries;
    // Order follows the directory iterator and is not sorted. "." and ".." are left out; hidden
    // and system entries are included.
    QDirIterator it(checked.value(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isDir and isFile follow symlinks, so a link to a folder shows both isDirectory and
        // isSymlink.
        entries.push_back({info.fileName(), info.isDir(), info.isFile(), info.isSymLink()});
    }
    return entries;
}

Result<Unit> HostServices::makeDir(const QString& path, bool recursive)
{
    auto checked = m_grants.checkPath(path, FileAccess::Write);
    if (!checked)
        return checked.error();
    reached("makeDir", checked.value());
    QDir dir;
    if (recursive) {
        // mkpath also succeeds when the folder already exists, so the recursive form never fails
        // with "exists".
        if (!dir.mkpath(checked.value()))
            return ioError(QStringLiteral("creating a folder"), path, QStringLiteral("cannot create"));
        return Unit{};
    }
    if (!dir.mkdir(checked.value()))
        return ioError(QStringLiteral("creating a folder"), path,
                       QFileInfo::exists(checked.value()) ? QStringLiteral("exists") : QStringLiteral("cannot create"));
    return Unit{};
}

Result<bool> HostServices::pathExists(const QString& path)
{
    auto checked = m_grants.checkPath(path, FileAccess::Read);
    if (!checked)
        return checked.error();
    reached("pathExists", checked.value());
    return QFileInfo::exists(checked.value());
}

Result<FileInfo> HostServices::statPath(const QString& path)
{
    auto checked = m_grants.checkPath(path, FileAccess::Read);
    if (!checked)
        return checked.error();
    reached("statPath", checked.value());
    // The symlink flag comes from the path as the caller gave it; everything else comes from the
    // checked path.
    const QFileInfo link(path);
    const QFileInfo info(checked.value());
    if (!info.exists())
        return hostError("NOT_FOUND", "no such file: " + path.toStdString());
    FileInfo result;
    result.isFile = info.isFile();
    result.isDirectory = info.isDir();
    result.isSymlink = link.isSymLink();
    result.size = info.size();
    result.mtime = msOf(info.lastModified());
    result.atime = msOf(info.lastRead());
    result.birthtime = msOf(info.birthTime());
    // Reflects whether this process can write the file, not only its permission bits.
    result.readonly = !info.isWritable();
    return result;
}

Result<std::unique_ptr<WatchHandle>> HostServices::watchPaths(const QString& folder,
                                                             std::function<void(const WatchEvent&)> handler,
                                                             WatchOptions options)
{
    auto checked = m_grants.checkPath(folder, FileAccess::Read);
    if (!checked)
        return checked.error();
    // Unlike listDir, the folder test runs before reached(), so a missing folder is never reported
    // to the observer.
    if (!QFileInfo(checked.value()).isDir())
        return hostError("NOT_FOUND", "not a folder: " + folder.toStdString());
    reached("watchPaths", checked.value());
    // The returned handle owns the watch, and dropping it stops watching.
    std::unique_ptr<WatchHandle> watch = std::make_unique<PathWatch>(checked.value(), options.recursive,
                                                                     options.delayMs, m_clock, std::move(handler));
    return watch;
}

void HostServices::runProgram(const QString& program, const QStringList& arguments,
                              std::function<void(const Result<ProgramOutput>&)> done)
{
    auto checked = m_grants.checkProgram(program);
    if (!checked) {
        // A refusal is still delivered through the event loop, so done never runs before
        // runProgram returns.
        QMetaObject::invokeMethod(
            &m_network, [done, error = checked.error()] { done(error); }, Qt::QueuedConnection);
        return;
    }
    reached("runProgram", checked.value());
    auto* process = new QProcess();
    process->setProgram(checked.value());
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Shared by both handlers so done runs exactly once, whether the process fails to start or
    // finishes.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done, finished, program](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to the finished handler, which reports them as a
        // signal.
        if (error != QProcess::FailedToStart || *finished)
            return;
        *finished = true;
        done(hostError("SPAWN_FAILED", "could not start " + program.toStdString() + ": "
                                           + process->errorString().toStdString()));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, done, finished](int exitCode, QProcess::ExitStatus status) {
        if (*finished)
            return;
        *finished = true;
        ProgramOutput output;
        if (status == QProcess::NormalExit)
            output.code = exitCode;
        else
            output.signal = exitCode; // on a crash the system reports the signal number here
        output.stdoutText = QString::fromUtf8(process->readAllStandardOutput());
        output.stderrText = QString::fromUtf8(process->readAllStandardError());
        done(output);
        process->deleteLater();
    });
    // The process deletes itself through deleteLater in whichever handler reports first.
    process->start();
}

Result<std::shared_ptr<FetchHandle>> HostServices::hostFetch(const QUrl& url, const FetchRequest& request,
                                                             FetchCallbacks callbacks)
{
    // checkFetch returns a refusal, or nothing when the URL is granted.
    if (auto refusal = m_grants.checkFetch(url))
        return *refusal;
    reached("hostFetch", url.toString());
    QNetworkRequest networkRequest(url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // With this policy every redirect stops at redirected() and goes on only after
    // redirectAllowed() is emitted below.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    auto fetch = std::make_shared<Fetch>();
    QNetworkReply* reply = m_network.sendCustomRequest(networkRequest, request.method, request.body);
    fetch->m_reply = reply;
    // Does nothing until an HTTP status is known, and builds the head at most once with
    // lower-cased header names.
    auto sendHead = [fetch, reply, callbacks] {
        if (fetch->m_headSent || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        fetch->m_headSent = true;
        FetchHead head;
        head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        head.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        head.url = reply->url();
        for (const auto& pair : reply->rawHeaderPairs())
            head.headers.emplace_back(pair.first.toLower(), pair.second);
        if (callbacks.onHead)
            callbacks.onHead(head);
    };
    // Every hop of a redirect must be granted too.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, fetch, reply](const QUrl& next) {
        // The refusal is stored before abort() so the finished handler reports it instead of
        // "ABORTED".
        if (auto refusal = m_grants.checkFetch(next)) {
            fetch->m_refusal = refusal;
            reply->abort();
            return;
        }
        Q_EMIT reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, sendHead);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sendHead, callbacks, fetch] {
        // A redirect response's own body is skipped; only the final hop's bytes reach onChunk.
        if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        sendHead();
        const QByteArray chunk = reply->readAll();
        // After abort(), chunks that are still arriving are dropped.
        if (!chunk.isEmpty() && callbacks.onChunk && !fetch->m_aborted)
            callbacks.onChunk(chunk);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, sendHead, callbacks, fetch] {
        // Deferred deletion keeps the reply usable for the rest of this handler.
        reply->deleteLater();
        // Checked before m_aborted because a refused redirect also aborts the reply.
        if (fetch->m_refusal) {
            if (callbacks.onEnd)
                callbacks.onEnd(*fetch->m_refusal);
            return;
        }
        if (fetch->m_aborted) {
            if (callbacks.onEnd)
                callbacks.onEnd(hostError("ABORTED", "the download was cancelled"));
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const bool httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // HTTP error statuses are normal responses; only transport failures fail the body.
        const bool transport = error != QNetworkReply::NoError
                               && !(httpStatus && ((error >= 201 && error <= 299) || (error >= 401 && error <= 499)));
        if (!transport) {
            sendHead();
            const QByteArray rest = reply->readAll();
            if (!rest.isEmpty() && callbacks.onChunk)
                callbacks.onChunk(rest);
        }
        if (callbacks.onEnd) {
            if (transport)
                callbacks.onEnd(hostError("NETWORK", reply->errorString().toStdString()));
            else
                callbacks.onEnd(Unit{});
        }
    });
    // The lambdas also hold the Fetch, so callbacks keep firing even if the caller drops the
    // handle.
    return std::shared_ptr<FetchHandle>(fetch);
}

Result<Unit> HostServices::openExternal(const QString& target)
{
    // The link rule is checked before the opener's presence, so a refused link reports NOT_GRANTED
    // even in serve mode. Targets in messages are cut to 200 characters.
    if (!isAllowedExternalLink(target))
        return hostError("NOT_GRANTED", "opening " + target.left(200).toStdString() + " is not granted");
    if (!m_opener)
        return hostError("NOT_AVAILABLE", "no system handler in this mode");
    reached("openExternal", target);
    if (!m_opener(QUrl(target)))
        return hostError("IO", "the system could not open " + target.left(200).toStdString());
    return Unit{};
}

Result<Unit> HostServices::relaunchApp()
{
    if (!m_relauncher)
        return hostError("NOT_AVAILABLE", "relaunch is not available");
    reached("relaunchApp", QCoreApplication::applicationFilePath());
    if (!m_relauncher())
        return hostError("IO", "could not relaunch");
    return Unit{};
}

std::optional<ErrorValue> HostServices::guard(const QString& path)
{
    // Without a policy, every path passes and only the Grants check in the plain call remains.
    if (!m_policy)
        return std::nullopt;
    return m_policy->checkFileAccess(path);
}

// The policy check runs first and then the normal Grants check, so a path must pass both.
Result<QByteArray> HostServices::guardedReadBytes(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return readBytes(path);
}

Result<QString> HostServices::guardedReadText(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return readText(path);
}

// Always replaces the file; the guarded API has no append.
Result<Unit> HostServices::guardedWriteText(const QString& path, const QString& text)
{
    if (auto refusal = guard(path))
        return *refusal;
    return writeText(path, text, false);
}

Result<std::vector<DirEntry>> HostServices::guardedListDir(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return listDir(path);
}

// Always recursive, so an existing folder also counts as success.
Result<Unit> HostServices::guardedMakeDir(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return makeDir(path, true);
}

Result<bool> HostServices::guardedExists(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return pathExists(path);
}

Result<FileInfo> HostServices::guardedStat(const QString& path)
{
    if (auto refusal = guard(path))
        return *refusal;
    return statPath(path);
}

} // namespace orvalis
