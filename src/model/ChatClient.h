#pragma once
// Every model reply comes through here: direct OpenAI-compatible requests with the user's key
// in local mode, or the gateway in gateway mode.
#include "model/ChatTypes.h"
#include "safety/NetworkRule.h"

#include <QtGlobal>
#include <optional>

class QNetworkAccessManager;

namespace orvalis {

class Clock;
class RandomSource;
class ConnectionMode;
class GatewayClient;

struct ChatClientConfig {
    std::string endpoint = "https://api.deepseek.com/chat/completions";
    std::string model = "deepseek-chat";
    qint64 timeout = 30000;
};

struct CompleteOptions {
    std::optional<std::string> endpoint;
    std::optional<qint64> timeout;
    std::optional<double> temperature;
    std::optional<int> max_tokens;
};

bool isValidApiKey(const std::optional<std::string>& candidate);
// "DeepSeekApiError" with code, message and httpStatus by the status table.
ErrorValue errorForStatus(int status);

class ChatClient {
public:
    ChatClient(QNetworkAccessManager& network, Clock& clock, ConnectionMode& mode, GatewayClient& gateway,
               NetworkRule networkRule);

    // Merges the fields of `partial` ("endpoint", "model", "timeout") into the active config.
    void updateChatConfig(const Json& partial);
    const ChatClientConfig& config() const { return m_config; }

    StreamHandle streamChat(const CompletionMessages& messages, const std::string& apiKey, StreamCallbacks callbacks);
    void completeChat(const CompletionMessages& messages, const std::string& apiKey, const std::string& model,
                      const CompleteOptions& options, ReplyCallback done);

private:
    QNetworkAccessManager& m_network;
    Clock& m_clock;
    ConnectionMode& m_mode;
    GatewayClient& m_gateway;
    NetworkRule m_networkRule;
    ChatClientConfig m_config;
};

} // namespace orvalis
