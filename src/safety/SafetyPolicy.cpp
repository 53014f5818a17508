/*
 * Holds the user's safety settings and applies them to file paths and model URLs. SafetyStore
 * edits the record, writes it to the local store and drops the policy's kept copy. SafetyPolicy
 * reads the record back lazily under its mutex. It checks a file path against the app data folder
 * and the chosen folders, and a URL's host key from urlHostKey against the allow lists.
 * guardedFetch and the network rule both go through checkNetworkAccess, so direct requests and the
 * chat client share one refusal path.
 */
#include "safety/SafetyPolicy.h"

#include "core/LocalStore.h"
#include "core/Paths.h"
#include "safety/ChosenFolders.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

namespace orvalis {

Json SafetyConfig::toJson() const
{
    return Json{{"level", level}, {"fileAccess", fileAccess}, {"networkAccess", networkAccess}, {"configured", configured}};
}

std::optional<SafetyConfig> SafetyConfig::fromStoredText(const std::string& text)
{
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    SafetyConfig config;
    // A field of the wrong type keeps its default rather than poisoning the guards.
    if (auto it = parsed->find("level"); it != parsed->end() && it->is_string())
        config.level = it->get<std::string>();
    if (auto it = parsed->find("fileAccess"); it != parsed->end() && it->is_string())
        config.fileAccess = it->get<std::string>();
    if (auto it = parsed->find("networkAccess"); it != parsed->end() && it->is_string())
        config.networkAccess = it->get<std::string>();
    if (auto it = parsed->find("configured"); it != parsed->end() && it->is_boolean())
        config.configured = it->get<bool>();
    return config;
}

const std::vector<std::string>& apiAllowedHosts()
{
    static const std::vector<std::string> hosts{
        "api.deepseek.com", "api.deepseek.com:443", "api.tarnwick.com", "api.tarnwick.com:443",
        "localhost:8000", "127.0.0.1:8000", "dashscope.aliyuncs.com", "dashscope.aliyuncs.com:443",
        "api.openai.com", "api.openai.com:443", "api.anthropic.com", "api.anthropic.com:443",
        "generativelanguage.googleapis.com", "generativelanguage.googleapis.com:443"};
    return hosts;
}

const std::vector<std::string>& localAllowedHosts()
{
    static const std::vector<std::string> hosts{
        "localhost", "127.0.0.1", "0.0.0.0", "::1", "[::1]", "localhost:80", "localhost:443", "127.0.0.1:80",
        "127.0.0.1:443", "localhost:8000", "127.0.0.1:8000", "0.0.0.0:8000"};
    return hosts;
}

ErrorValue safetyDenied(std::string message, std::string reason, std::string resource)
{
    // reason doubles as the error code, so it is copied there before it is also stored in fields.
    ErrorValue error{"SafetyDeniedError", std::move(message), reason, Json::object()};
    error.fields["reason"] = reason;
    error.fields["resource"] = std::move(resource);
    return error;
}

std::optional<std::string> urlHostKey(const std::string& url)
{
    // Leading and trailing C0 controls and spaces are trimmed, tabs and newlines removed, as the
    // URL standard does before parsing.
    QString text = QString::fromStdString(url);
    qsizetype start = 0, end = text.size();
    // Characters at or below U+0020 are the C0 controls and space.
    while (start < end && text.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 0x20)
        --end;
    text = text.mid(start, end - start);
    text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // A colon at index 0 means an empty scheme, which is refused as well.
    if (colon <= 0)
        return std::nullopt; // no scheme: a relative reference is no URL without a base
    const QString scheme = text.left(colon).toLower();
    static const QStringList special{"http", "https", "ws", "wss", "ftp", "file"};
    if (special.contains(scheme)) {
        // Special schemes treat "\" as "/" and need an authority.
        QString rest = text.mid(colon + 1);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        text = scheme + QStringLiteral("://") + rest;
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::nullopt;
    QString host = parsed.host(QUrl::FullyDecoded).toLower();
    // A file URL may have an empty host; any other special scheme without one is refused.
    if (special.contains(scheme) && scheme != QLatin1String("file") && host.isEmpty())
        return std::nullopt;
    // After decoding, only an IPv6 address contains ':', so it gets the bracketed form the allow
    // lists use.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    int defaultPort = -1;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        defaultPort = 443;
    else if (scheme == QLatin1String("ftp"))
        defaultPort = 21;
    const int port = parsed.port();
    if (port >= 0 && port != defaultPort)
        host += QLatin1Char(':') + QString::number(port);
    return host.toStdString();
}

SafetyPolicy::SafetyPolicy(LocalStore& store, QString appDataDir, ChosenFolders& chosen)
    : m_store(store)
    , m_appDataDir(canonicalPath(appDataDir))
    , m_chosen(chosen)
{
}

SafetyConfig SafetyPolicy::readSafetyPolicy()
{
    std::lock_guard lock(m_mutex);
    // The store read happens under the same lock, so concurrent first calls parse and keep the
    // record once.
    if (m_kept)
        return *m_kept;
    const auto text = m_store.get(kSafetyConfigKey);
    if (!text)
        return SafetyConfig{};
    auto config = SafetyConfig::fromStoredText(*text);
    if (!config)
        return SafetyConfig{};
    m_kept = *config;
    return *config;
}

void SafetyPolicy::invalidateSafetyPolicy()
{
    std::lock_guard lock(m_mutex);
    m_kept.reset();
}

std::optional<ErrorValue> SafetyPolicy::checkFileAccess(const QString& path)
{
    const SafetyConfig policy = readSafetyPolicy();
    if (policy.fileAccess == "all")
        return std::nullopt;
    // Compared in canonical form, the same form m_appDataDir and the chosen roots are stored in.
    const QString canonical = canonicalPath(path);
    // The app data folder is admitted under every rule, including 'app'.
    if (isWithin(canonical, m_appDataDir))
        return std::nullopt;
    if (policy.fileAccess == "app")
        return safetyDenied("路径被安全策略拒绝: " + path.toStdString() + " (仅允许应用目录)", "PATH_OUTSIDE_APP",
                            path.toStdString());
    // "project", and any value the guide never writes, admit the chosen folders as well.
    for (const QString& root : m_chosen.readRoots())
        if (isWithin(canonical, root))
            return std::nullopt;
    return safetyDenied("文件路径不在项目目录范围内（安全等级：project）", "PATH_OUTSIDE_PROJECT", path.toStdString());
}

void SafetyPolicy::addOperatorHost(const std::string& hostKey)
{
    std::lock_guard lock(m_mutex);
    // Duplicates are kept; the lookup only asks whether the key is present.
    m_operatorHosts.push_back(hostKey);
}

std::optional<ErrorValue> SafetyPolicy::checkNetworkAccess(const std::string& url)
{
    const SafetyConfig policy = readSafetyPolicy();
    if (policy.networkAccess == "all")
        return std::nullopt;
    // Parsed only after the 'all' shortcut, so under 'all' even text that is no URL is admitted.
    const auto key = urlHostKey(url);
    if (!key)
        return safetyDenied("无效的 URL: " + url, "INVALID_URL", url);
    const auto contains = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), *key) != list.end();
    };
    bool operatorHost = false;
    {
        // Only the operator list needs the lock; the allow lists are static and never change.
        std::lock_guard lock(m_mutex);
        operatorHost = std::find(m_operatorHosts.begin(), m_operatorHosts.end(), *key) != m_operatorHosts.end();
    }
    if (policy.networkAccess == "api") {
        if (contains(apiAllowedHosts()) || operatorHost)
            return std::nullopt;
        return safetyDenied("网络请求被安全策略拒绝: " + url + " (仅允许 " + kDeepSeekApiHost + ")",
                            "NETWORK_DOMAIN_NOT_ALLOWED", url);
    }
    if (policy.networkAccess == "local") {
        if (contains(localAllowedHosts()) || operatorHost)
            return std::nullopt;
        return safetyDenied("网络请求被安全策略拒绝: " + url + " (仅允许本地地址)", "NETWORK_NOT_LOCAL", url);
    }
    // Any other networkAccess value admits the request.
    return std::nullopt;
}

NetworkRule SafetyPolicy::networkRule()
{
    // The rule captures this, so the policy must outlive every copy of the rule.
    return [this](const std::string& url) { return checkNetworkAccess(url); };
}

Result<QNetworkReply*> SafetyPolicy::guardedFetch(QNetworkAccessManager& network, const QNetworkRequest& request,
                                                  const QByteArray& method, const QByteArray& body)
{
    // Checks the request's own URL in fully encoded form; on a refusal the manager is never called
    // and no reply exists.
    if (auto refusal = checkNetworkAccess(request.url().toString(QUrl::FullyEncoded).toStdString()))
        return *refusal;
    return network.sendCustomRequest(request, method, body);
}

bool isSafetyLevel(const std::string& level)
{
    // These are the level names setLevel knows; 'custom' has no preset there and leaves the access
    // rules as they are.
    return level == "basic" || level == "standard" || level == "strict" || level == "custom";
}

bool isFileAccessRule(const std::string& rule)
{
    return rule == "all" || rule == "project" || rule == "app";
}

bool isNetworkAccessRule(const std::string& rule)
{
    return rule == "all" || rule == "api" || rule == "local";
}

SafetyStore::SafetyStore(LocalStore& store, SafetyPolicy& policy, OnChange onChange)
    : m_store(store)
    , m_policy(policy)
    , m_onChange(std::move(onChange))
{
    // A missing or unparseable record leaves the defaults in m_config.
    if (auto text = m_store.get(kSafetyConfigKey))
        if (auto config = SafetyConfig::fromStoredText(*text))
            m_config = *config;
}

void SafetyStore::commit(SafetyConfig next)
{
    // The record is stored before the kept copy is dropped, so the next readSafetyPolicy reads the
    // new text.
    m_config = std::move(next);
    m_store.set(kSafetyConfigKey, dumpJson(m_config.toJson()));
    m_policy.invalidateSafetyPolicy();
    if (m_onChange)
        m_onChange(m_config);
}

void SafetyStore::setLevel(const std::string& level)
{
    SafetyConfig next = m_config;
    next.level = level;
    // Any level marks the policy as configured. A level other than the three presets, such as
    // 'custom', keeps the current rules; 'strict', for example, sets app and local.
    next.configured = true;
    if (level == "basic") {
        next.fileAccess = "all";
        next.networkAccess = "all";
    } else if (level == "standard") {
        next.fileAccess = "project";
        next.networkAccess = "api";
    } else if (level == "strict") {
        next.fileAccess = "app";
        next.networkAccess = "local";
    }
    commit(std::move(next));
}

void SafetyStore::setCustomOptions(const std::string& fileAccess, const std::string& networkAccess)
{
    SafetyConfig next = m_config;
    next.fileAccess = fileAccess;
    next.networkAccess = networkAccess;
    // configured is left unchanged here; confirmCustom sets it.
    commit(std::move(next));
}

void SafetyStore::confirmCustom()
{
    SafetyConfig next = m_config;
    next.configured = true;
    commit(std::move(next));
}

void SafetyStore::resetSafetyConfig()
{
    // The defaults (standard, project, api, unconfigured) are written back; the record is not
    // removed.
    commit(SafetyConfig{});
}

bool SafetyStore::backupConfig()
{
    const auto text = m_store.get(kSafetyConfigKey);
    if (!text)
        return false;
    // Copies the stored text unparsed, so even an unreadable record is backed up as it is.
    return m_store.set(kSafetyConfigBackupKey, *text);
}

} // namespace orvalis
