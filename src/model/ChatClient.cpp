/*
 * Builds chat completion requests and starts them, streaming or one-shot, through the shared
 * request helpers. When the connection mode is gateway, the call goes to the gateway client
 * instead. The direct path sends the user's key as a bearer token, a JSON body of model and
 * messages, a timeout, and a preflight callback that asks the network rule about the endpoint.
 * HTTP failure statuses become ErrorValues through errorForStatus.
 */
#include "model/ChatClient.h"

#include "model/ChatRequest.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "model/Utf8.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace orvalis {

namespace {

// Streaming through the gateway always uses 30 seconds, whatever the direct config says. One-shot
// calls can override it through CompleteOptions.
constexpr qint64 kGatewayStreamTimeoutMs = 30000;

// Messages keep their order, each reduced to role and content.
Json messagesJson(const CompletionMessages& messages)
{
    Json list = Json::array();
    for (const auto& message : messages)
        list.push_back(Json{{"role", message.role}, {"content", message.content}});
    return list;
}

QByteArray toBytes(const Json& body)
{
    return QByteArray::fromStdString(dumpJson(body));
}

// Any failure status maps through errorForStatus, ignoring the response body. Unreadable JSON and
// transport failures share one message prefix.
detail::ChatRequestPolicy directPolicy()
{
    detail::ChatRequestPolicy policy;
    policy.statusError = [](int status, const QByteArray&) { return errorForStatus(status); };
    policy.badJsonPrefix = "网络错误: ";
    policy.transportPrefix = "网络错误: ";
    return policy;
}

QNetworkRequest directRequest(const std::string& endpoint, const std::string& apiKey)
{
    QNetworkRequest request(QUrl(QString::fromStdString(endpoint)));
    request.setRawHeader("Content-Type", "application/json");
    // The key is sent exactly as the caller passes it, with no trimming here.
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(apiKey));
    return request;
}

} // namespace

bool isValidApiKey(const std::optional<std::string>& candidate)
{
    if (!candidate)
        return false;
    // Counts code points after JS-style trimming, so 20 CJK characters pass just as 20 ASCII ones
    // do. Nineteen characters padded with spaces fail.
    return countCodePoints(trimJsWhitespace(*candidate)) >= 20;
}

ErrorValue errorForStatus(int status)
{
    ErrorValue error;
    error.name = "DeepSeekApiError";
    const std::string number = std::to_string(status);
    // Examples: 401 and 403 give INVALID_API_KEY, 429 gives RATE_LIMITED, and 500/502/503 give
    // SERVER_ERROR with a fixed message. 404 gives CLIENT_ERROR naming the status. Anything else,
    // such as 504 or 302, gives SERVER_ERROR naming it.
    if (status == 401 || status == 403) {
        error.code = "INVALID_API_KEY";
        error.message = "API Key 无效或权限不足";
    } else if (status == 429) {
        error.code = "RATE_LIMITED";
        error.message = "请求过于频繁，请稍后重试";
    } else if (status == 500 || status == 502 || status == 503) {
        error.code = "SERVER_ERROR";
        error.message = "DeepSeek 服务暂时不可用";
    } else if (status >= 400 && status <= 499) {
        error.code = "CLIENT_ERROR";
        error.message = "请求错误 (HTTP " + number + ")";
    } else {
        error.code = "SERVER_ERROR";
        error.message = "服务错误 (HTTP " + number + ")";
    }
    // httpStatus is attached for every status, whichever code was chosen.
    error.fields = Json{{"httpStatus", status}};
    return error;
}

ChatClient::ChatClient(QNetworkAccessManager& network, Clock& clock, ConnectionMode& mode, GatewayClient& gateway,
                       NetworkRule networkRule)
    : m_network(network)
    , m_clock(clock)
    , m_mode(mode)
    , m_gateway(gateway)
    , m_networkRule(std::move(networkRule))
{
}

void ChatClient::updateChatConfig(const Json& partial)
{
    // Non-objects are ignored. Each field is taken only when it has the expected JSON type; other
    // fields keep their values. A fractional timeout such as 1500.7 becomes 1500.
    if (!partial.is_object())
        return;
    if (auto it = partial.find("endpoint"); it != partial.end() && it->is_string())
        m_config.endpoint = it->get<std::string>();
    if (auto it = partial.find("model"); it != partial.end() && it->is_string())
        m_config.model = it->get<std::string>();
    if (auto it = partial.find("timeout"); it != partial.end() && it->is_number())
        m_config.timeout = static_cast<qint64>(it->get<double>());
}

StreamHandle ChatClient::streamChat(const CompletionMessages& messages, const std::string& apiKey,
                                    StreamCallbacks callbacks)
{
    // Gateway mode reads its URL and token afresh on each call, and ignores apiKey and the direct
    // config.
    if (m_mode.isGateway()) {
        GatewayChatOptions options;
        options.timeout = kGatewayStreamTimeoutMs;
        return m_gateway.streamGatewayChat(m_mode.readGatewayUrl(), m_mode.readGatewayAccessToken(), messages,
                                           std::move(callbacks), options);
    }
    // A config change affects only requests started after it: copy what this one uses.
    const ChatClientConfig config = m_config;
    Json body = Json::object();
    body["model"] = config.model;
    body["messages"] = messagesJson(messages);
    body["stream"] = true;

    detail::ChatRequestSetup setup;
    setup.network = &m_network;
    setup.clock = &m_clock;
    setup.request = directRequest(config.endpoint, apiKey);
    // Streaming asks for server-sent events. The one-shot path leaves Accept unset.
    setup.request.setRawHeader("Accept", "text/event-stream");
    setup.body = toBytes(body);
    setup.timeoutMs = config.timeout;
    // The rule and endpoint are copied into the callback, so later config changes do not affect
    // it. Without a rule, the callback yields nullopt.
    setup.preflight = [rule = m_networkRule, endpoint = config.endpoint] {
        return rule ? rule(endpoint) : std::nullopt;
    };
    setup.policy = directPolicy();
    // The returned handle comes straight from the streaming helper. Output reaches the caller only
    // through the callbacks.
    return detail::startStreamingChat(std::move(setup), std::move(callbacks));
}

void ChatClient::completeChat(const CompletionMessages& messages, const std::string& apiKey, const std::string& model,
                              const CompleteOptions& options, ReplyCallback done)
{
    // A one-shot call through the gateway uses the caller's timeout if given, else 30 seconds. The
    // model, temperature and max_tokens pass through unchanged.
    if (m_mode.isGateway()) {
        GatewayChatOptions gatewayOptions;
        gatewayOptions.timeout = options.timeout.value_or(kGatewayStreamTimeoutMs);
        gatewayOptions.temperature = options.temperature;
        gatewayOptions.max_tokens = options.max_tokens;
        m_gateway.sendGatewayChat(m_mode.readGatewayUrl(), m_mode.readGatewayAccessToken(), messages, model,
                                  gatewayOptions, std::move(done));
        return;
    }
    // The endpoint and timeout fall back to the active config. The model has no fallback and
    // always comes from the caller.
    const std::string endpoint = options.endpoint.value_or(m_config.endpoint);
    Json body = Json::object();
    body["model"] = model;
    body["messages"] = messagesJson(messages);
    body["stream"] = false;
    // temperature and max_tokens are left out of the body when unset.
    if (options.temperature)
        body["temperature"] = *options.temperature;
    if (options.max_tokens)
        body["max_tokens"] = *options.max_tokens;

    detail::ChatRequestSetup setup;
    setup.network = &m_network;
    setup.clock = &m_clock;
    setup.request = directRequest(endpoint, apiKey);
    setup.body = toBytes(body);
    setup.timeoutMs = options.timeout.value_or(m_config.timeout);
    setup.preflight = [rule = m_networkRule, endpoint] { return rule ? rule(endpoint) : std::nullopt; };
    setup.policy = directPolicy();
    // Nothing is returned. The reply or error arrives only through done.
    detail::startOneShotChat(std::move(setup), std::move(done));
}

} // namespace orvalis
