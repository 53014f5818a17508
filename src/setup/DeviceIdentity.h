#pragma once
// The installation's identity: a random id made once, its times and a name the user can change.
#include "core/Json.h"

#include <QtGlobal>
#include <optional>
#include <string>

namespace orvalis {

class Clock;
class LocalStore;

struct DeviceIdentityRecord {
    std::string deviceId;
    qint64 createdAt = 0;
    qint64 lastSeen = 0;
    std::string deviceName;
    Json toJson() const;
};

// "Mac", "Windows PC", "Linux PC", "iOS Device", "Android Device" or "My Device".
std::string deviceKindFromUserAgent(const std::string& userAgent);

class DeviceIdentity {
public:
    static constexpr const char* kKey = "orvalis_device_identity";

    DeviceIdentity(LocalStore& store, Clock& clock);

    std::string ensureDeviceId();
    DeviceIdentityRecord getDeviceIdentity();
    DeviceIdentityRecord renameDevice(const std::string& name);
    // The interface's user agent. An identity made in this run before it was known (serve mode
    // starts before a browser connects) takes the device kind as its name; true when it did.
    bool setUserAgent(const std::string& userAgent);

private:
    DeviceIdentityRecord loadOrMake();
    void save(const DeviceIdentityRecord& record);

    LocalStore& m_store;
    Clock& m_clock;
    std::optional<std::string> m_userAgent;
    bool m_namedWithoutAgent = false;
};

} // namespace orvalis
