/*
 * Declares the gateway client and its per-call options. The client keeps references to the network
 * manager, clock and random source, so they must outlive it.
 */
#pragma once
// Chat completions through the model gateway (POST {base}/v1/chat/completions).
#include "model/ChatTypes.h"

#include <QtGlobal>
#include <optional>

class QNetworkAccessManager;

namespace orvalis {

class Clock;
class RandomSource;

struct GatewayChatOptions {
    // Bounds only the wait for the response head.
    std::optional<qint64> timeout; // default 30000 ms
    std::optional<double> temperature;
    std::optional<int> max_tokens;
    std::optional<std::string> provider; // default "deepseek"
};

// "web_" + now in base 36 + "_" + 8 base-36 digits of a random fraction.
std::string makeIdempotencyKey(qint64 nowMs, RandomSource& random);

// Both methods append "/v1/chat/completions" directly to base, so base should have no trailing
// "/", as readGatewayUrl returns it.
class GatewayClient {
public:
    GatewayClient(QNetworkAccessManager& network, Clock& clock, RandomSource& random);

    StreamHandle streamGatewayChat(const std::string& base, const std::optional<std::string>& accessToken,
                                   const CompletionMessages& messages, StreamCallbacks callbacks,
                                   const GatewayChatOptions& options);
    void sendGatewayChat(const std::string& base, const std::optional<std::string>& accessToken,
                         const CompletionMessages& messages, const std::string& model,
                         const GatewayChatOptions& options, ReplyCallback done);

private:
    QNetworkAccessManager& m_network;
    Clock& m_clock;
    RandomSource& m_random;
};

} // namespace orvalis
