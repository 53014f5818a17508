/*
 * Keeps a mutex-guarded registry of canonical folder paths, each possibly under several kinds, and
 * derives the read and write root lists from it. Every member takes the lock, so services and
 * guards may call from different threads.
 */
#include "safety/ChosenFolders.h"

#include "core/Paths.h"

namespace orvalis {

void ChosenFolders::add(const QString& folder, FolderKind kind)
{
    const QString path = canonicalPath(folder);
    if (path.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    // A path can hold several kinds as separate entries; only an identical path-and-kind pair is
    // skipped.
    auto [begin, end] = m_folders.equal_range(path);
    for (auto it = begin; it != end; ++it)
        if (it->second == kind)
            return;
    m_folders.emplace(path, kind);
}

void ChosenFolders::remove(const QString& folder, FolderKind kind)
{
    const QString path = canonicalPath(folder);
    std::lock_guard lock(m_mutex);
    auto [begin, end] = m_folders.equal_range(path);
    for (auto it = begin; it != end; ++it)
        if (it->second == kind) {
            m_folders.erase(it);
            return;
        }
}

QStringList ChosenFolders::readRoots() const
{
    std::lock_guard lock(m_mutex);
    QStringList roots;
    for (const auto& [path, kind] : m_folders)
        if (!roots.contains(path))
            roots << path;
    return roots;
}

QStringList ChosenFolders::writeRoots() const
{
    std::lock_guard lock(m_mutex);
    QStringList roots;
    // Only Vault entries become write roots, and each path is listed once even when it holds
    // several kinds.
    for (const auto& [path, kind] : m_folders)
        if (kind == FolderKind::Vault && !roots.contains(path))
            roots << path;
    return roots;
}

} // namespace orvalis
