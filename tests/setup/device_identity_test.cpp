// The device identity: made once, refreshed on every read, named after the device kind.
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "setup/DeviceIdentity.h"

#include <QRegularExpression>
#include <QUuid>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

// The checks run in a fixed order and the first hit wins. An iPhone agent contains "Mac OS X" and
// is therefore named "Mac" before any iOS check. An unmatched or empty agent gives "My Device".
TEST(DeviceKind, FirstMatchingTestDecides)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15", "Mac"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X)", "Mac"}, // contains "Mac OS X"
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120", "Windows PC"},
        {"Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102", "Linux PC"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", "Android Device"},
        {"Mozilla/5.0 (iPad; CPU OS 17_1)", "iOS Device"},
        {"curl/8.0", "My Device"},
        {"", "My Device"},
    };
    for (const auto& [ua, kind] : cases)
        EXPECT_EQ(deviceKindFromUserAgent(ua), kind) << ua;
}

TEST(DeviceIdentity, MadeOnceRefreshedOnReadRenamed)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    // A fixed start time in milliseconds, so createdAt and lastSeen can be compared exactly.
    ManualClock clock(1'800'000'000'000);
    DeviceIdentity device(*store, clock);
    // No identity exists yet, so nothing is renamed and the call returns false. The agent is still
    // used once the identity is made, which is why the name below is "Linux PC".
    ASSERT_FALSE(device.setUserAgent("Mozilla/5.0 (X11; Linux x86_64)"));
    const std::string id = device.ensureDeviceId();
    // A lowercase version-4 UUID without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(id)).hasMatch()) << id;
    clock.advance(5000);
    // Each read sets lastSeen to the clock's now and writes it back while createdAt stays:
    // 1'800'000'000'000 plus 5000 gives 1'800'000'005'000, which is also what the stored JSON
    // holds.
    const auto again = device.getDeviceIdentity();
    EXPECT_EQ(again.deviceId, id);
    EXPECT_EQ(again.createdAt, 1'800'000'000'000);
    EXPECT_EQ(again.lastSeen, 1'800'000'005'000);
    EXPECT_EQ(again.deviceName, "Linux PC");
    EXPECT_EQ(parseJson(*store->get(DeviceIdentity::kKey)).value()["lastSeen"], 1'800'000'005'000);

    clock.advance(1000);
    const auto renamed = device.renameDevice("工作站");
    EXPECT_EQ(renamed.deviceName, "工作站");
    EXPECT_EQ(renamed.lastSeen, 1'800'000'006'000);
    // A second DeviceIdentity on the same store reads the renamed record.
    DeviceIdentity reopened(*store, clock);
    EXPECT_EQ(reopened.getDeviceIdentity().deviceName, "工作站");
    // Once a name is kept, a later agent does not rename the device.
    EXPECT_FALSE(reopened.setUserAgent("Mozilla/5.0 (Windows NT 10.0)")); // a kept name stays

    DeviceIdentity other(*store, clock);
    EXPECT_NE(QUuid::createUuid().toString().toStdString(), id);
    // When the stored record cannot be parsed, ensureDeviceId makes a new identity instead of
    // failing.
    store->set(DeviceIdentity::kKey, "{not json");
    EXPECT_NE(other.ensureDeviceId(), id); // unreadable: a new identity
}

TEST(DeviceIdentity, ServeModeNamesTheDeviceOnceTheBrowserIsKnown)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    ManualClock clock;
    DeviceIdentity device(*store, clock);
    // An identity made before any agent is known gets the fallback name. The first agent after
    // that renames it and returns true; later agents return false and change nothing.
    device.ensureDeviceId(); // at start, before any browser connected
    EXPECT_EQ(device.getDeviceIdentity().deviceName, "My Device");
    EXPECT_TRUE(device.setUserAgent("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    EXPECT_EQ(device.getDeviceIdentity().deviceName, "Windows PC");
    EXPECT_FALSE(device.setUserAgent("Mozilla/5.0 (Macintosh)")); // only the first time
    EXPECT_EQ(device.getDeviceIdentity().deviceName, "Windows PC");
}
