#pragma once
// The built interface, compiled into the executable (Brotli-compressed).
#include <cstddef>

namespace orvalis::assets {

struct EmbeddedAsset {
    const char* path;        // "/index.html", "/assets/index.js", …
    const char* contentType;
    const unsigned char* data;
    std::size_t packedSize;
    std::size_t rawSize;
};

extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;

} // namespace orvalis::assets
