#pragma once
// Canonical paths for every access check: symbolic links resolved, "." and ".." applied, so a
// link or an escape cannot make a path look as if it lay inside a granted folder.
#include <QString>

namespace orvalis {

// The absolute path with every existing component resolved the way the system would follow it
// (dangling links included); components that do not exist yet are applied as written.
QString canonicalPath(const QString& path);
// True when `path` is `root` or lies below it; both must be canonical.
bool isWithin(const QString& path, const QString& root);

} // namespace orvalis
