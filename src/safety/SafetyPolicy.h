#pragma once
// The user's safety policy: the `safety` store with its record, and the file and network guards
// that apply it.
#include "core/Errors.h"
#include "safety/NetworkRule.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace orvalis {

class ChosenFolders;
class LocalStore;

struct SafetyConfig {
    std::string level = "standard";
    std::string fileAccess = "project";
    std::string networkAccess = "api";
    bool configured = false;

    Json toJson() const;
    // Defaults overlaid with every well-typed field of the stored text; nullopt when the text is
    // not a JSON object (the caller then uses the defaults).
    static std::optional<SafetyConfig> fromStoredText(const std::string& text);
    bool operator==(const SafetyConfig&) const = default;
};

inline constexpr const char* kSafetyConfigKey = "orvalis-safety-config";
inline constexpr const char* kSafetyConfigBackupKey = "orvalis-safety-config-backup";
inline constexpr const char* kDeepSeekApiHost = "api.deepseek.com";

const std::vector<std::string>& apiAllowedHosts();
const std::vector<std::string>& localAllowedHosts();

// "SafetyDeniedError" with `reason` (also as code) and `resource`.
ErrorValue safetyDenied(std::string message, std::string reason, std::string resource);

// The host key of a URL as a WHATWG URL parser gives it: lower-case host, IPv6 in brackets,
// ":port" only when the port is not the scheme's default. nullopt when the text is no URL.
std::optional<std::string> urlHostKey(const std::string& url);

class SafetyPolicy {
public:
    SafetyPolicy(LocalStore& store, QString appDataDir, ChosenFolders& chosen);

    // Kept after a successful read until invalidated; a missing or unreadable record gives the
    // defaults and is read again next time.
    SafetyConfig readSafetyPolicy();
    void invalidateSafetyPolicy();

    std::optional<ErrorValue> checkFileAccess(const QString& path);
    std::optional<ErrorValue> checkNetworkAccess(const std::string& url);
    // The network rule for the chat client.
    NetworkRule networkRule();
    // A host:port the operator pointed the chat client at (test servers, a local proxy); admitted
    // under "api" and "local" like the built-in entries.
    void addOperatorHost(const std::string& hostKey);

    // checkNetworkAccess, then the request; a refusal sends nothing.
    Result<QNetworkReply*> guardedFetch(QNetworkAccessManager& network, const QNetworkRequest& request,
                                        const QByteArray& method = "GET", const QByteArray& body = {});

private:
    LocalStore& m_store;
    QString m_appDataDir; // canonical
    ChosenFolders& m_chosen;
    std::mutex m_mutex;
    std::optional<SafetyConfig> m_kept;
    std::vector<std::string> m_operatorHosts;
};

// The `safety` store: the record the guide and the settings view change.
class SafetyStore {
public:
    using OnChange = std::function<void(const SafetyConfig&)>;
    SafetyStore(LocalStore& store, SafetyPolicy& policy, OnChange onChange = {});

    const SafetyConfig& config() const { return m_config; }
    void setLevel(const std::string& level);
    void setCustomOptions(const std::string& fileAccess, const std::string& networkAccess);
    void confirmCustom();
    void resetSafetyConfig();
    // Copies the stored policy text to the backup key; false when there is none.
    bool backupConfig();

private:
    void commit(SafetyConfig next);

    LocalStore& m_store;
    SafetyPolicy& m_policy;
    OnChange m_onChange;
    SafetyConfig m_config;
};

bool isSafetyLevel(const std::string& level);
bool isFileAccessRule(const std::string& rule);
bool isNetworkAccessRule(const std::string& rule);

} // namespace orvalis
