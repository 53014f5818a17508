#pragma once
// The interface files compiled into the executable, looked up by URL path.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace orvalis {

struct Asset {
    QByteArray body;
    QByteArray contentType;
};

class AssetTable {
public:
    AssetTable();

    // The file at `path`, or the interface document for a route path (no file extension), so a
    // reload on "/settings" shows the app. Nothing outside the embedded table is ever served.
    std::optional<Asset> lookup(const QString& path);
    // An extra file served next to the embedded ones (the web-channel script of the desktop host).
    void addExtra(const QString& path, Asset asset);
    bool isEmpty() const;

    static constexpr const char* kDocumentPath = "/index.html";

private:
    std::optional<Asset> find(const QString& path);

    QHash<QString, int> m_index;
    QHash<QString, Asset> m_cache;
};

// The content-security policy of the interface document: scripts only from the app itself, no
// images, frames or connections to other places. `connectSource` adds the bridge's socket origin.
QByteArray contentSecurityPolicy(const QByteArray& connectSource = {});

} // namespace orvalis
