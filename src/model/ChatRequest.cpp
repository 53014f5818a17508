/*
 * Runs one chat-completion POST as an object that keeps itself alive: the lambdas connected to the
 * reply and the queued refusal each hold a strong pointer, while the head timer and the returned
 * handle hold only weak ones. start() arms the head timer, runs the preflight and posts. onHead()
 * reads the status once and, for a 2xx event-stream or plain-text answer in stream mode, creates
 * an SseReader whose events go to onEvent(). onFinished() picks one outcome: time-out, abort,
 * transport failure, bad status, end of stream or a JSON body. Each outcome goes through settle(),
 * which sets m_completed first, so later signals, timer firings and re-entrant aborts return early
 * and the caller hears at most one result.
 */
#include "model/ChatRequest.h"

#include "model/SseReader.h"
#include "model/Utf8.h"
#include "setup/Logger.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace orvalis::detail {

namespace {

// Reported when the head timer fires before the response head arrives, including before a refused
// request has been reported.
constexpr const char* kTimeoutText = "请求超时";

// Must be owned by a shared_ptr before start() or abort() runs, because both call
// shared_from_this().
class ChatRequest : public std::enable_shared_from_this<ChatRequest> {
public:
    // Stream reports through callbacks (onChunk, onDone, onError); OneShot reports once through
    // done with a Result.
    enum class Kind { Stream, OneShot };

    ChatRequest(ChatRequestSetup setup, Kind kind)
        : m_setup(std::move(setup))
        , m_kind(kind)
    {
    }

    // Only read in Stream mode, and set before start().
    StreamCallbacks callbacks;
    // Only read in OneShot mode, and set before start().
    ReplyCallback done;

    void start()
    {
        auto self = shared_from_this();
        // The timer captures only a weak pointer, so a pending timer never keeps a settled request
        // alive.
        std::weak_ptr<ChatRequest> weak = self;
        m_timer = m_setup.clock->singleShot(m_setup.timeoutMs, [weak] {
            if (auto request = weak.lock())
                request->onTimeout();
        });
        if (m_setup.preflight) {
            // The preflight runs synchronously after the timer is armed, so any refusal is still
            // subject to the time-out.
            if (auto refusal = m_setup.preflight()) {
                // Reported on the next turn of the event loop: callers get their handle first.
                m_refused = std::move(refusal);
                // Queued on the network manager's thread. The captured self keeps the request
                // alive until the refusal is reported.
                QMetaObject::invokeMethod(
                    m_setup.network, [self] { self->finishRefused(); }, Qt::QueuedConnection);
                return;
            }
        }
        QNetworkRequest request = m_setup.request;
        // The providers and the loopback test servers speak HTTP/1.1.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Held in a QPointer, so it reads as null once the reply object has been deleted.
        m_reply = m_setup.network->post(request, m_setup.body);
        QNetworkReply* reply = m_reply;
        // The reply is the context object, so these connections are dropped when settle() deletes
        // it. metaDataChanged, readyRead and finished can each be the first place where the status
        // is known.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self] { self->onHead(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [self] { self->onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->onFinished(); });
    }

    void abort()
    {
        // Aborting a settled request does nothing. An abort therefore never turns a result into a
        // second one.
        if (m_completed)
            return;
        // Keeps the object alive across callbacks that may drop every other owner.
        auto self = shared_from_this();
        m_aborted = true;
        cancelTimer();
        if (m_reply)
            m_reply->abort();
        // m_reply->abort() may already have emitted finished and settled the request. Otherwise
        // onFinished() runs here, and with m_aborted set it reports onDone with the text gathered
        // so far, not an error.
        if (!m_completed)
            onFinished();
    }

private:
    void cancelTimer()
    {
        if (m_timer) {
            m_setup.clock->cancel(*m_timer);
            m_timer.reset();
        }
    }

    void onTimeout()
    {
        // The timer has already fired, so its id is dropped and cancelTimer() will not cancel it
        // again.
        m_timer.reset();
        // The time-out only covers the wait for the head. Once the status is known, the body may
        // take any length of time.
        if (m_completed || m_headSeen)
            return;
        auto self = shared_from_this();
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
        // With no reply yet (the refused path), finishRefused() reports the time-out instead.
        if (!m_completed && m_reply)
            onFinished();
    }

    void onHead()
    {
        // m_headSeen makes the status read happen once, whichever signal arrives first.
        if (m_headSeen || m_completed || !m_reply)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Metadata without a status code means the head is not complete yet, so the next signal
        // tries again.
        if (!status.isValid())
            return;
        m_headSeen = true;
        cancelTimer();
        m_status = status.toInt();
        // Only 2xx stream answers with these content types are read as events. Any other 2xx body
        // is read whole as JSON in onFinished().
        if (m_kind == Kind::Stream && m_status >= 200 && m_status <= 299) {
            const QByteArray type = m_reply->rawHeader("Content-Type");
            if (type.contains("text/event-stream") || type.contains("text/plain")) {
                m_streaming = true;
                if (!m_reply->isReadable()) {
                    auto self = shared_from_this();
                    complete(ErrorValue::plain("响应体不可读"));
                    return;
                }
                // The reader is a member of the request, so it never outlives the object that
                // `this` points to.
                m_reader = std::make_unique<SseReader>(
                    SseReader::ChatEventHandler([this](const ChatEvent& event) { return onEvent(event); }));
            }
        }
    }

    bool onEvent(const ChatEvent& event)
    {
        // A false return tells SseReader to stop reading the stream.
        if (m_completed)
            return false;
        if (!event.content.empty()) {
            m_full.append(event.content);
            // onChunk may abort the request, which settles it. The recheck stops reading at once.
            if (callbacks.onChunk)
                callbacks.onChunk(std::string(event.content));
            if (m_completed)
                return false;
        }
        // An event carrying both content delivers the content first, then ends the stream. Events
        // from the unterminated last line (atEnd) do not end the stream this way.
        if (m_setup.policy.errorEventsEndStream && event.error && !event.atEnd) {
            complete(ErrorValue::plain(errorValueText(*event.error)));
            return false;
        }
        return true;
    }

    void onReadyRead()
    {
        if (m_completed || !m_reply)
            return;
        auto self = shared_from_this();
        // Data can arrive before metaDataChanged has been handled, so the head is checked first.
        // Non-stream bodies stay in the reply until finished.
        onHead();
        if (m_streaming && m_reader && !m_completed) {
            const QByteArray bytes = m_reply->readAll();
            m_reader->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    }

    void onFinished()
    {
        if (m_completed)
            return;
        auto self = shared_from_this();
        // After an abort or time-out, a status that arrived late must not change the outcome.
        if (m_reply && !m_aborted && !m_timedOut)
            onHead();
        if (m_completed)
            return;
        // The time-out text wins over an abort that the time-out itself caused.
        if (m_timedOut)
            return complete(ErrorValue::plain(kTimeoutText));
        if (m_aborted)
            return completeDone(m_full);
        if (!m_reply)
            return;
        const bool failed = m_reply->error() != QNetworkReply::NoError;
        // No status at all means the connection failed before any answer.
        if (!m_headSeen)
            return complete(transportError(m_reply->errorString()));
        // A non-2xx status is reported with the body's text even when the reply's error() is also
        // set.
        if (m_status < 200 || m_status > 299) {
            // Read so the connection is drained; only the gateway looks at the text.
            const QByteArray body = m_reply->readAll();
            return complete(m_setup.policy.statusError(m_status, body));
        }
        if (failed)
            return complete(transportError(m_reply->errorString()));
        if (m_streaming) {
            const QByteArray rest = m_reply->readAll();
            // feed() returns false once the reader has stopped. Only a running reader handles the
            // trailing line that had no newline.
            if (m_reader->feed(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size()))))
                m_reader->finish();
            // A reader stopped by an error event has already settled the request.
            if (!m_completed)
                completeDone(m_full);
            return;
        }
        // Reached by one-shot requests, and by stream requests whose 2xx answer was not an event
        // stream.
        auto reply = replyFromJsonBody(m_reply->readAll(), m_setup.policy.contentFieldFirst);
        if (!reply)
            return complete(ErrorValue::plain(m_setup.policy.badJsonPrefix + reply.error().message));
        // In stream mode a whole JSON reply arrives as a single chunk, followed by onDone with the
        // same text.
        if (m_kind == Kind::Stream && callbacks.onChunk) {
            callbacks.onChunk(reply.value());
            if (m_completed)
                return;
        }
        completeDone(reply.value());
    }

    void finishRefused()
    {
        if (m_completed)
            return;
        // The timer can fire before this queued call runs. When it does, the time-out text
        // replaces the refusal.
        if (m_timedOut)
            return complete(ErrorValue::plain(kTimeoutText));
        // The refusal message gets the transport prefix. A missing refusal gives the prefix alone.
        complete(transportError(m_refused ? m_refused->message : std::string()));
    }

    ErrorValue transportError(const QString& message) const
    {
        return transportError(message.toStdString());
    }
    ErrorValue transportError(const std::string& message) const
    {
        return ErrorValue::plain(m_setup.policy.transportPrefix + message);
    }

    // Marks the exchange finished before any callback runs, so re-entrant aborts and late
    // signals find nothing left to do.
    void settle()
    {
        m_completed = true;
        cancelTimer();
        if (m_reply) {
            QNetworkReply* reply = m_reply;
            // The reply is still running when an error event ended the stream mid-body.
            if (reply->isRunning())
                reply->abort();
            // deleteLater, because settle() can run inside the reply's own signal handlers.
            reply->deleteLater();
        }
    }

    void completeDone(const std::string& text)
    {
        settle();
        if (m_kind == Kind::Stream) {
            if (callbacks.onDone)
                callbacks.onDone(text);
        } else if (done) {
            done(Result<std::string>(text));
        }
    }

    void complete(ErrorValue error)
    {
        settle();
        // The user sees the message in the chat; the log keeps it for the logs view and exports.
        Logger("ChatClient").log(LogLevel::Warn, "chat request failed: " + error.message, Json(), error.code);
        if (m_kind == Kind::Stream) {
            if (callbacks.onError)
                callbacks.onError(error);
        } else if (done) {
            done(Result<std::string>(std::move(error)));
        }
    }

    ChatRequestSetup m_setup;
    Kind m_kind;
    QPointer<QNetworkReply> m_reply;
    std::optional<TimerId> m_timer;
    std::optional<ErrorValue> m_refused;
    std::unique_ptr<SseReader> m_reader;
    std::string m_full;
    int m_status = 0;
    bool m_headSeen = false;
    bool m_streaming = false;
    bool m_timedOut = false;
    bool m_aborted = false;
    bool m_completed = false;
};

} // namespace

StreamHandle startStreamingChat(ChatRequestSetup setup, StreamCallbacks callbacks)
{
    auto request = std::make_shared<ChatRequest>(std::move(setup), ChatRequest::Kind::Stream);
    // Callbacks must be in place before start() connects the reply signals.
    request->callbacks = std::move(callbacks);
    request->start();
    std::weak_ptr<ChatRequest> weak = request;
    // The weak pointer means an abort after the request has finished does nothing, and the handle
    // does not extend the request's life.
    return StreamHandle([weak] {
        if (auto live = weak.lock())
            live->abort();
    });
}

void startOneShotChat(ChatRequestSetup setup, ReplyCallback done)
{
    // No handle is returned. The request lives through its reply connections or its queued
    // refusal.
    auto request = std::make_shared<ChatRequest>(std::move(setup), ChatRequest::Kind::OneShot);
    request->done = std::move(done);
    request->start();
}

Result<std::string> replyFromJsonBody(const QByteArray& body, bool contentFieldFirst)
{
    std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    // Holds the repaired bytes that `bytes` may point into, so it must outlive the parse.
    std::string repaired;
    if (!isValidUtf8(bytes)) {
        repaired = sanitizeUtf8(bytes);
        bytes = repaired;
    }
    Json value;
    try {
        value = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        std::string message = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; people read the rest.
        if (const auto close = message.find("] "); message.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            message.erase(0, close + 2);
        return ErrorValue::plain(std::move(message));
    }
    // With the flag set, {"content":"hi","choices":[…]} gives "hi". A body with neither path
    // holding a string gives an empty reply, not an error.
    if (contentFieldFirst) {
        if (auto content = stringAt(value, {"content"}))
            return *content;
    }
    if (auto content = stringAt(value, {"choices", "0", "message", "content"}))
        return *content;
    return std::string();
}

std::string errorValueText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (auto message = stringAt(value, {"message"}))
        return *message;
    // For example, {"code":5} is returned as its JSON text, while "boom" and {"message":"boom"}
    // both give boom.
    return dumpJson(value);
}

} // namespace orvalis::detail
