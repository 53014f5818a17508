/*
 * Serves the embedded interface files by URL path. The constructor indexes the compiled-in table
 * by path. find decompresses an entry the first time it is asked for and caches the result. lookup
 * maps request paths onto find and falls back to the interface document for extensionless routes.
 * Extras added with addExtra live only in the cache, which find checks first, so they shadow an
 * embedded file with the same path.
 */
#include "host/AssetTable.h"

#include "host/EmbeddedAssets.h"

#include <brotli/decode.h>

namespace orvalis {

namespace {

std::optional<QByteArray> decompress(const assets::EmbeddedAsset& asset)
{
    QByteArray out(static_cast<qsizetype>(asset.rawSize), Qt::Uninitialized);
    size_t size = asset.rawSize;
    const auto status = BrotliDecoderDecompress(asset.packedSize, asset.data, &size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    // Success alone is not enough: the decoded length must also equal the recorded raw size, or
    // the entry is treated as unreadable and find returns nullopt.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.rawSize)
        return std::nullopt;
    return out;
}

} // namespace

AssetTable::AssetTable()
{
    for (std::size_t i = 0; i < assets::kAssetCount; ++i)
        m_index.insert(QString::fromUtf8(assets::kAssets[i].path), static_cast<int>(i));
}

bool AssetTable::isEmpty() const
{
    return m_index.isEmpty();
}

void AssetTable::addExtra(const QString& path, Asset asset)
{
    m_cache.insert(path, std::move(asset));
}

std::optional<Asset> AssetTable::find(const QString& path)
{
    if (auto cached = m_cache.find(path); cached != m_cache.end())
        return *cached;
    const auto it = m_index.find(path);
    if (it == m_index.end())
        return std::nullopt;
    const auto& entry = assets::kAssets[*it];
    auto body = decompress(entry);
    if (!body)
        return std::nullopt;
    Asset asset{std::move(*body), QByteArray(entry.contentType)};
    // Only successful decompressions are cached, so a failing entry is decoded again on every
    // request.
    m_cache.insert(path, asset);
    return asset;
}

std::optional<Asset> AssetTable::lookup(const QString& rawPath)
{
    QString path = rawPath.isEmpty() ? QStringLiteral("/") : rawPath;
    if (path.contains(QLatin1String("..")))
        return std::nullopt;
    if (path == QLatin1String("/"))
        return find(QString::fromLatin1(kDocumentPath));
    if (auto asset = find(path))
        return asset;
    // For "/settings" the last section is "settings", which has no dot, so the document is served.
    // For "/missing.js" the dot means nothing is returned.
    const QString last = path.section(QLatin1Char('/'), -1);
    if (!last.contains(QLatin1Char('.')))
        return find(QString::fromLatin1(kDocumentPath));
    return std::nullopt;
}

QByteArray contentSecurityPolicy(const QByteArray& connectSource)
{
    QByteArray connect = "'self'";
    if (!connectSource.isEmpty())
        connect += ' ' + connectSource;
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "font-src 'self' data:; connect-src " + connect + "; frame-src 'none'; frame-ancestors 'none'; "
           "object-src 'none'; base-uri 'none'; form-action 'none'";
}

} // namespace orvalis
