// How the routing mode and the gateway address are read from the store.
#include "core/LocalStore.h"
#include "model/ConnectionMode.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvalis {
namespace {

// Each test opens a new store in its own temporary directory, so no setting carries over between
// tests.
class ConnectionModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = LocalStore::open(dir.filePath("store.db"));
        ASSERT_TRUE(opened.ok());
        store = std::move(opened.value());
    }
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
};

TEST_F(ConnectionModeTest, OnlyExactlyGatewayStartsInGatewayMode)
{
    // Only the exact lowercase word gateway, with no spaces, quotes or other case, gives gateway
    // mode; anything else, or no value, gives local.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "local"}, {"", "local"},        {"Gateway", "local"}, {" gateway", "local"},
        {"local", "local"},      {"gateway", "gateway"}, {"\"gateway\"", "local"},
    };
    for (const auto& [stored, expected] : cases) {
        // Absent is modelled by removing the key, which is a separate case from storing an empty
        // string.
        if (stored)
            store->set(ConnectionMode::kModeKey, *stored);
        else
            store->remove(ConnectionMode::kModeKey);
        // A new ConnectionMode per case, because the mode is read from the store when one is
        // constructed.
        ConnectionMode mode(*store);
        EXPECT_EQ(mode.getConnectMode(), expected) << stored.value_or("<absent>");
        EXPECT_EQ(mode.isGateway(), expected == "gateway");
    }
}

TEST_F(ConnectionModeTest, SwitchingWritesTheStoreButLaterStoreChangesAreNotReRead)
{
    ConnectionMode mode(*store);
    mode.setConnectMode("gateway");
    EXPECT_EQ(store->get(ConnectionMode::kModeKey), "gateway");
    EXPECT_TRUE(mode.isGateway());
    store->set(ConnectionMode::kModeKey, "local");
    EXPECT_TRUE(mode.isGateway()) << "the routing mode is read once, at start";
    // An unknown mode name falls back to local, and local is what gets written to the store.
    mode.setConnectMode("something else");
    EXPECT_EQ(mode.getConnectMode(), "local");
    EXPECT_EQ(store->get(ConnectionMode::kModeKey), "local");
}

TEST_F(ConnectionModeTest, GatewayAddressAndTokenAreReadAtEachCall)
{
    ConnectionMode mode(*store);
    // With nothing stored, the default loopback address on port 8000 is returned and there is no
    // token.
    EXPECT_EQ(mode.readGatewayUrl(), "http://127.0.0.1:8000");
    EXPECT_EQ(mode.readGatewayAccessToken(), std::nullopt);
    // Every trailing slash is stripped; an address that is empty, or empty once stripped, falls
    // back to the default.
    const std::vector<std::pair<std::string, std::string>> urls = {
        {"https://gw.example.com///", "https://gw.example.com"},
        {"http://10.0.0.2:8000/base/", "http://10.0.0.2:8000/base"},
        {"", "http://127.0.0.1:8000"},
        {"///", "http://127.0.0.1:8000"},
    };
    for (const auto& [stored, expected] : urls) {
        store->set(ConnectionMode::kUrlKey, stored);
        EXPECT_EQ(mode.readGatewayUrl(), expected) << stored;
    }
    store->set(ConnectionMode::kAccessTokenKey, "tok");
    EXPECT_EQ(mode.readGatewayAccessToken(), "tok");
}

} // namespace
} // namespace orvalis
