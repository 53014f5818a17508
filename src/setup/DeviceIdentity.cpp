/*
 * Keeps one identity record as JSON text under kKey in the local store. Each public call goes
 * through loadOrMake, which rebuilds the record from whatever fields parse or else makes a new
 * random id; the caller then changes the record and saves it, so every call reads and writes the
 * store. An identity made while no user agent is known is flagged, and setUserAgent renames it
 * once by device kind.
 */
#include "setup/DeviceIdentity.h"

#include "core/Clock.h"
#include "core/LocalStore.h"

#include <QString>
#include <QUuid>

namespace orvalis {

Json DeviceIdentityRecord::toJson() const
{
    return Json{{"deviceId", deviceId}, {"createdAt", createdAt}, {"lastSeen", lastSeen}, {"deviceName", deviceName}};
}

// The first matching substring wins, so the order is a rule: a text holding both "mac" and
// "iphone" gives "Mac", and "android" is excluded from the Linux test so Android texts reach their
// own case.
std::string deviceKindFromUserAgent(const std::string& userAgent)
{
    const QString ua = QString::fromStdString(userAgent).toLower();
    if (ua.contains(QLatin1String("mac")))
        return "Mac";
    if (ua.contains(QLatin1String("win")))
        return "Windows PC";
    if (ua.contains(QLatin1String("linux")) && !ua.contains(QLatin1String("android")))
        return "Linux PC";
    if (ua.contains(QLatin1String("iphone")) || ua.contains(QLatin1String("ipad")))
        return "iOS Device";
    if (ua.contains(QLatin1String("android")))
        return "Android Device";
    return "My Device";
}

DeviceIdentity::DeviceIdentity(LocalStore& store, Clock& clock)
    : m_store(store)
    , m_clock(clock)
{
}

DeviceIdentityRecord DeviceIdentity::loadOrMake()
{
    if (auto text = m_store.get(kKey)) {
        auto parsed = parseJson(*text);
        // Only a non-empty string id makes the stored record usable; any other field that is
        // missing or mistyped falls back below instead of forcing a new identity.
        if (parsed && parsed->is_object() && (*parsed)["deviceId"].is_string() && !(*parsed)["deviceId"].get<std::string>().empty()) {
            DeviceIdentityRecord record;
            record.deviceId = (*parsed)["deviceId"].get<std::string>();
            const Json& created = (*parsed)["createdAt"];
            record.createdAt = created.is_number() ? created.get<qint64>() : m_clock.now();
            const Json& name = (*parsed)["deviceName"];
            record.deviceName = name.is_string() ? name.get<std::string>() : deviceKindFromUserAgent(m_userAgent.value_or(""));
            const Json& seen = (*parsed)["lastSeen"];
            record.lastSeen = seen.is_number() ? seen.get<qint64>() : record.createdAt;
            return record;
        }
    }
    // QUuid draws from the system's random source and sets the version-4 bits.
    DeviceIdentityRecord record;
    record.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    record.createdAt = m_clock.now();
    record.lastSeen = record.createdAt;
    record.deviceName = deviceKindFromUserAgent(m_userAgent.value_or(""));
    // Set only when a record is made here; loading a stored record leaves the flag as it was.
    m_namedWithoutAgent = !m_userAgent.has_value();
    save(record);
    return record;
}

void DeviceIdentity::save(const DeviceIdentityRecord& record)
{
    m_store.set(kKey, dumpJson(record.toJson()));
}

std::string DeviceIdentity::ensureDeviceId()
{
    return getDeviceIdentity().deviceId;
}

DeviceIdentityRecord DeviceIdentity::getDeviceIdentity()
{
    // Even a plain id lookup rewrites lastSeen, so each call ends in one store write.
    DeviceIdentityRecord record = loadOrMake();
    record.lastSeen = m_clock.now();
    save(record);
    return record;
}

DeviceIdentityRecord DeviceIdentity::renameDevice(const std::string& name)
{
    DeviceIdentityRecord record = loadOrMake();
    record.deviceName = name;
    record.lastSeen = m_clock.now();
    // A name chosen by the user clears the flag so a later setUserAgent cannot replace it.
    m_namedWithoutAgent = false;
    save(record);
    return record;
}

bool DeviceIdentity::setUserAgent(const std::string& userAgent)
{
    // Kept for identities made later, even when nothing is renamed now.
    m_userAgent = userAgent;
    if (!m_namedWithoutAgent)
        return false;
    m_namedWithoutAgent = false;
    DeviceIdentityRecord record = loadOrMake();
    record.deviceName = deviceKindFromUserAgent(userAgent);
    save(record);
    return true;
}

} // namespace orvalis
