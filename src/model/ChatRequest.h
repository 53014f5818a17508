#pragma once
// One chat-completion HTTP exchange, shared by the direct and the gateway routes: head time-out,
// abort, status errors, JSON or event-stream bodies. The routes differ only in their policy.
#include "core/Clock.h"
#include "model/ChatTypes.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <optional>

class QNetworkAccessManager;

namespace orvalis::detail {

struct ChatRequestPolicy {
    // The error for a status outside 200–299; the body has been read to its end.
    std::function<ErrorValue(int status, const QByteArray& body)> statusError;
    // Non-stream bodies: a top-level "content" comes before choices[0].message.content.
    bool contentFieldFirst = false;
    // Put before the parser's message when a non-stream body is not JSON.
    std::string badJsonPrefix;
    // Put before the transport's message when sending or reading fails.
    std::string transportPrefix;
    // An event carrying an `error` value ends the stream with onError and no onDone.
    bool errorEventsEndStream = false;
};

struct ChatRequestSetup {
    QNetworkAccessManager* network = nullptr;
    Clock* clock = nullptr;
    QNetworkRequest request;
    QByteArray body;
    qint64 timeoutMs = 30000;
    // Run after the head timer starts and before the POST; an error refuses the request.
    std::function<std::optional<ErrorValue>()> preflight;
    ChatRequestPolicy policy;
};

StreamHandle startStreamingChat(ChatRequestSetup setup, StreamCallbacks callbacks);
void startOneShotChat(ChatRequestSetup setup, ReplyCallback done);

// The reply text of a non-stream JSON body, or the parser's message.
Result<std::string> replyFromJsonBody(const QByteArray& body, bool contentFieldFirst);
// Text of an error value as a person reads it: a string as is, an object's "message", else JSON.
std::string errorValueText(const Json& value);

} // namespace orvalis::detail
