/*
 * Resolves the data folder (the given path or the per-user default), creates it with owner-only
 * access, and adds its standard child folders.
 */
#include "host/DataDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvalis {

Result<QString> prepareDataDir(const QString& requested)
{
    QString path = requested;
    if (path.isEmpty()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        path = QDir(base).filePath(QStringLiteral("com.tarnwick.orvalis"));
    }
    // Made absolute so later grant checks compare full paths. A relative request is taken from the
    // current folder.
    path = QDir(path).absolutePath();
    QDir dir(path);
    if (!dir.mkpath(QStringLiteral(".")))
        return ErrorValue{"HostError", "cannot create the data folder " + path.toStdString(), "DATA_DIR"};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const char* child : {"logs", "tmp", "tools", "config"})
        dir.mkpath(QString::fromLatin1(child));
    return path;
}

} // namespace orvalis
