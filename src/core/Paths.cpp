#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace orvalis {

namespace {

QString resolve(const QString& absolute, int depth);

// Appends one component to an already canonical folder, following a link when it is one.
QString step(const QString& base, const QString& piece, int depth)
{
    const QString candidate = base == QLatin1String("/") ? base + piece : base + QLatin1Char('/') + piece;
    const QFileInfo info(candidate);
    if (info.isSymLink() && depth < 40) {
        // symLinkTarget is absolute; it may itself hold links or "..", and may not exist.
        QString target = info.symLinkTarget();
        if (target.isEmpty())
            return candidate;
        return resolve(target, depth + 1);
    }
    return candidate;
}

QString resolve(const QString& absolute, int depth)
{
    const QStringList pieces = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (const QString& piece : pieces) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            // `current` is already free of links, so its textual parent is the real one.
            const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        current = step(current, piece, depth);
    }
    return current;
}

} // namespace

QString canonicalPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    return resolve(QDir::fromNativeSeparators(QDir(QDir::currentPath()).absoluteFilePath(path)), 0);
}

bool isWithin(const QString& path, const QString& root)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    if (path == root || root == QLatin1String("/"))
        return true;
    return path.startsWith(root) && path.at(root.size()) == QLatin1Char('/');
}

} // namespace orvalis
