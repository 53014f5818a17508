#pragma once
// The fixed grants of the host services, as data in one place. Every host operation asks here
// first; a refusal is an error value and nothing is done.
#include "core/Errors.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace orvalis {

class ChosenFolders;

enum class FileAccess { Read, Write };

struct FetchTarget {
    const char* scheme;
    const char* host;
    int port;           // -1: the scheme's default
    const char* prefix; // path prefix; "" = the root address and everything below it
};

// Programs that system detection and the component installer run by bare name.
const QStringList& grantedProgramNames();
// Download and provider targets that hostFetch may reach.
const std::vector<FetchTarget>& grantedFetchTargets();

class Grants {
public:
    // `resourceDir`: where the application's own resource files are installed.
    Grants(QString appDataDir, QString resourceDir, ChosenFolders& chosen);

    // The canonical path when the operation is granted on it; a HostError "NOT_GRANTED" otherwise.
    Result<QString> checkPath(const QString& path, FileAccess access) const;
    // The program to start (absolute, or a bare granted name) or a refusal.
    Result<QString> checkProgram(const QString& program) const;
    std::optional<ErrorValue> checkFetch(const QUrl& url) const;

    const QString& appDataDir() const { return m_appDataDir; }

private:
    QString m_appDataDir;  // canonical
    QString m_resourceDir; // canonical
    ChosenFolders& m_chosen;
};

ErrorValue hostError(std::string code, std::string message);

} // namespace orvalis
