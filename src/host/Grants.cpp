/*
 * Holds the host's fixed allow-lists and the three checks host operations run before acting. A
 * path is canonicalised and accepted under the app data folder, under a chosen folder of the
 * matching kind, or (for reads only) under the resource folder. A program passes by bare name from
 * the fixed list, or as an absolute path below the data folder's tools or installer folders. A
 * fetch must match a listed scheme, host, port and path prefix. A refusal comes back as a
 * HostError value.
 */
#include "host/Grants.h"

#include "core/Paths.h"
#include "safety/ChosenFolders.h"

#include <QDir>
#include <QFileInfo>

namespace orvalis {

const QStringList& grantedProgramNames()
{
    static const QStringList names{
        // system detection
        "python3", "python.exe", "node", "npm", "claude", "codex", "hermes", "docker", "ollama", "obsidian",
        "df", "wmic", "powershell",
        // component installer
        "tar", "which", "brew", "sudo", "installer", "apt-get", "pacman", "yum", "dnf", "zypper", "ln", "chmod",
        "test"};
    return names;
}

const std::vector<FetchTarget>& grantedFetchTargets()
{
    // checkFetch tries these entries in order, and the first whose scheme, host, port and prefix
    // all match grants the request.
    static const std::vector<FetchTarget> targets{
        {"https", "api.deepseek.com", -1, ""},
        {"https", "api.tarnwick.com", -1, ""},
        {"http", "localhost", 8000, ""},
        {"http", "127.0.0.1", 8000, ""},
        {"https", "dashscope.aliyuncs.com", -1, ""},
        {"https", "api.openai.com", -1, ""},
        {"https", "api.anthropic.com", -1, ""},
        {"https", "generativelanguage.googleapis.com", -1, ""},
        // the two runtime download folders of the component installer
        {"https", "www.python.org", -1, "/ftp/python/"},
        {"https", "nodejs.org", -1, "/dist/"},
    };
    return targets;
}

ErrorValue hostError(std::string code, std::string message)
{
    return ErrorValue{"HostError", std::move(message), std::move(code), Json::object()};
}

// Both folders are canonicalised once here, because isWithin expects canonical paths on both
// sides.
Grants::Grants(QString appDataDir, QString resourceDir, ChosenFolders& chosen)
    : m_appDataDir(canonicalPath(appDataDir))
    , m_resourceDir(canonicalPath(resourceDir))
    , m_chosen(chosen)
{
}

Result<QString> Grants::checkPath(const QString& path, FileAccess access) const
{
    if (path.isEmpty())
        return hostError("INVALID", "empty path");
    const QString canonical = canonicalPath(path);
    // The data folder is granted for reading and writing alike, and it is checked before any
    // chosen folder.
    if (isWithin(canonical, m_appDataDir))
        return canonical;
    const QStringList roots = access == FileAccess::Write ? m_chosen.writeRoots() : m_chosen.readRoots();
    for (const QString& root : roots)
        if (isWithin(canonical, root))
            return canonical;
    if (access == FileAccess::Read && isWithin(canonical, m_resourceDir))
        return canonical;
    return hostError("NOT_GRANTED", std::string(access == FileAccess::Write ? "writing" : "reading")
                                        + " is not granted for " + path.toStdString());
}

Result<QString> Grants::checkProgram(const QString& program) const
{
    if (program.isEmpty())
        return hostError("INVALID", "empty program name");
    // A name without any separator is looked up in the fixed list exactly and case-sensitively.
    // Any separator makes it a path, which must then be absolute.
    if (!program.contains(QLatin1Char('/')) && !program.contains(QLatin1Char('\\'))) {
        if (grantedProgramNames().contains(program))
            return program;
        return hostError("NOT_GRANTED", "running " + program.toStdString() + " is not granted");
    }
    if (!QDir::isAbsolutePath(program))
        return hostError("NOT_GRANTED", "running " + program.toStdString() + " is not granted");
    const QString canonical = canonicalPath(program);
    for (const char* folder : {"tools", "tmp/installers"}) {
        const QString root = canonicalPath(QDir(m_appDataDir).filePath(QString::fromLatin1(folder)));
        // The folder itself is excluded: "tools" alone is not a program, only files below it.
        if (isWithin(canonical, root) && canonical != root)
            return canonical;
    }
    return hostError("NOT_GRANTED", "running " + program.toStdString() + " is not granted");
}

std::optional<ErrorValue> Grants::checkFetch(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return hostError("INVALID", "not a valid address: " + url.toString().toStdString());
    if (!url.userInfo().isEmpty())
        return hostError("NOT_GRANTED", "addresses with credentials are not granted");
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const QString path = QDir::cleanPath(url.path().isEmpty() ? QStringLiteral("/") : url.path());
    for (const auto& target : grantedFetchTargets()) {
        if (scheme != QLatin1String(target.scheme) || host != QLatin1String(target.host))
            continue;
        const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
        const int want = target.port < 0 ? defaultPort : target.port;
        if (url.port(defaultPort) != want)
            continue;
        // Appending '/' lets the folder itself match. "/dist" becomes "/dist/", which equals the
        // prefix, while "/distx" becomes "/distx/" and fails.
        const QString prefix = QString::fromLatin1(target.prefix);
        // Cleaned first, so "/dist/../x" cannot climb out of a granted folder.
        if (prefix.isEmpty() || (path + QLatin1Char('/')).startsWith(prefix))
            return std::nullopt;
    }
    // User info and the query are stripped, so neither appears in the error text.
    return hostError("NOT_GRANTED", "downloading from " + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString()
                                        + " is not granted");
}

} // namespace orvalis
