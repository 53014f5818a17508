/*
 * Builds gateway chat requests and hands them to the shared ChatRequest machinery with the
 * gateway's policy. Each body carries the messages, the provider, a stream flag and a fresh
 * idempotency key, and a non-empty token becomes a bearer header. Status errors take their text
 * from the body's detail or error. The Clock supplies the key's time and drives the head time-out,
 * and the RandomSource supplies the key's random digits. streamGatewayChat returns a handle for
 * aborting, while sendGatewayChat reports once through done.
 */
#include "model/GatewayClient.h"

#include "core/Clock.h"
#include "core/Random.h"
#include "model/ChatRequest.h"
#include "model/SseReader.h"
#include "model/Utf8.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <cmath>

namespace orvalis {

namespace {

constexpr qint64 kDefaultTimeoutMs = 30000;
constexpr const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string toBase36(qint64 value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    // The magnitude is negated in unsigned arithmetic, so even the most negative qint64 converts
    // without overflow.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string out;
    while (magnitude > 0) {
        out.insert(out.begin(), kDigits[magnitude % 36]);
        magnitude /= 36;
    }
    return negative ? "-" + out : out;
}

// Rule for non-2xx answers: `detail`, else `error` of a JSON body; else the body text;
// else "HTTP <status>".
std::string gatewayStatusText(int status, const QByteArray& body)
{
    std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    std::string text = isValidUtf8(bytes) ? std::string(bytes) : sanitizeUtf8(bytes);
    // A body that parses as JSON but has no truthy detail or error, or is not an object, gives
    // "HTTP <status>" rather than its raw text. For example, a body of "\"oops\"" gives "HTTP
    // 500".
    if (auto json = parseJson(text)) {
        if (json->is_object()) {
            for (const char* field : {"detail", "error"}) {
                auto it = json->find(field);
                // A falsy detail such as "" or null falls through to error.
                // {"detail":{"message":"m"}} gives "m".
                if (it != json->end() && isTruthy(*it))
                    return detail::errorValueText(*it);
            }
        }
        return "HTTP " + std::to_string(status);
    }
    // An empty body gives, for example, "HTTP 502".
    if (!text.empty())
        return text;
    return "HTTP " + std::to_string(status);
}

} // namespace

std::string makeIdempotencyKey(qint64 nowMs, RandomSource& random)
{
    // Each step multiplies the remaining fraction by 36 and takes the integer part as the next
    // digit.
    double fraction = random.fraction();
    std::string digits;
    for (int i = 0; i < 8; ++i) {
        fraction *= 36.0;
        // The clamp keeps a floating-point result of 36 or above within the digit table.
        const int digit = std::clamp(static_cast<int>(std::floor(fraction)), 0, 35);
        digits += kDigits[digit];
        fraction -= digit;
    }
    // Example: nowMs 1000 with fraction 0.5 gives digits i then seven 0s, so the key is
    // "web_rs_i0000000".
    return "web_" + toBase36(nowMs) + "_" + digits;
}

GatewayClient::GatewayClient(QNetworkAccessManager& network, Clock& clock, RandomSource& random)
    : m_network(network)
    , m_clock(clock)
    , m_random(random)
{
}

namespace {

// The model is omitted when null. The provider defaults to "deepseek". temperature and max_tokens
// are written only when set.
Json chatBody(const CompletionMessages& messages, const std::string* model, const GatewayChatOptions& options,
              bool stream, const std::string& idempotencyKey)
{
    Json list = Json::array();
    for (const auto& message : messages)
        list.push_back(Json{{"role", message.role}, {"content", message.content}});
    Json body = Json::object();
    body["messages"] = std::move(list);
    if (model)
        body["model"] = *model;
    body["provider"] = options.provider.value_or("deepseek");
    body["stream"] = stream;
    body["idempotency_key"] = idempotencyKey;
    if (options.temperature)
        body["temperature"] = *options.temperature;
    if (options.max_tokens)
        body["max_tokens"] = *options.max_tokens;
    return body;
}

QNetworkRequest chatRequest(const std::string& base, const std::optional<std::string>& accessToken, bool stream)
{
    QNetworkRequest request(QUrl(QString::fromStdString(base + "/v1/chat/completions")));
    request.setRawHeader("Content-Type", "application/json");
    if (stream)
        request.setRawHeader("Accept", "text/event-stream");
    // An empty token sends no Authorization header at all.
    if (accessToken && !accessToken->empty())
        request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*accessToken));
    return request;
}

} // namespace

StreamHandle GatewayClient::streamGatewayChat(const std::string& base, const std::optional<std::string>& accessToken,
                                              const CompletionMessages& messages, StreamCallbacks callbacks,
                                              const GatewayChatOptions& options)
{
    GatewayChatOptions bodyOptions;
    bodyOptions.provider = options.provider; // the stream sends no model, temperature or max_tokens
    detail::ChatRequestSetup setup;
    setup.network = &m_network;
    setup.clock = &m_clock;
    setup.request = chatRequest(base, accessToken, true);
    setup.body = QByteArray::fromStdString(
        dumpJson(chatBody(messages, nullptr, bodyOptions, true, makeIdempotencyKey(m_clock.now(), m_random))));
    // The time-out is read from the caller's options, not from the stripped bodyOptions.
    setup.timeoutMs = options.timeout.value_or(kDefaultTimeoutMs);
    setup.policy.statusError = [](int status, const QByteArray& body) {
        return ErrorValue::plain(gatewayStatusText(status, body));
    };
    // Used only when a 2xx answer to a stream request is not an event stream.
    setup.policy.contentFieldFirst = true;
    setup.policy.badJsonPrefix = "解析响应失败: ";
    setup.policy.transportPrefix = "网络错误: ";
    // An event with a truthy error ends the stream with onError.
    setup.policy.errorEventsEndStream = true;
    return detail::startStreamingChat(std::move(setup), std::move(callbacks));
}

void GatewayClient::sendGatewayChat(const std::string& base, const std::optional<std::string>& accessToken,
                                    const CompletionMessages& messages, const std::string& model,
                                    const GatewayChatOptions& options, ReplyCallback done)
{
    detail::ChatRequestSetup setup;
    setup.network = &m_network;
    setup.clock = &m_clock;
    setup.request = chatRequest(base, accessToken, false);
    setup.body = QByteArray::fromStdString(
        dumpJson(chatBody(messages, &model, options, false, makeIdempotencyKey(m_clock.now(), m_random))));
    setup.timeoutMs = options.timeout.value_or(kDefaultTimeoutMs);
    setup.policy.statusError = [](int status, const QByteArray& body) {
        return ErrorValue::plain(gatewayStatusText(status, body));
    };
    setup.policy.contentFieldFirst = true;
    // One-shot failures other than the time-out pass through with their own text.
    setup.policy.badJsonPrefix = "";
    setup.policy.transportPrefix = "";
    detail::startOneShotChat(std::move(setup), std::move(done));
}

} // namespace orvalis
