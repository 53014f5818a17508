#pragma once
// Folders the user has chosen (a connected vault, a scanned work folder, a custom agent's
// knowledge folder, a folder picked in the system dialog). The host grants and the safety
// policy's "project" rule both read this one registry; services add to it when the user chooses.
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>

namespace orvalis {

enum class FolderKind {
    Vault,          // read and write
    WorkFolder,     // read only
    AgentKnowledge, // read only
    Picked,         // read only: chosen in the folder picker, not yet used by a service
};

class ChosenFolders {
public:
    // Stored canonical; adding the same folder again only widens its kind.
    void add(const QString& folder, FolderKind kind);
    void remove(const QString& folder, FolderKind kind);
    QStringList readRoots() const;
    QStringList writeRoots() const;

private:
    mutable std::mutex m_mutex;
    std::multimap<QString, FolderKind> m_folders;
};

} // namespace orvalis
