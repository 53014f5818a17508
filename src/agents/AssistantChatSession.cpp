/*
 * Keeps the one-to-one assistant conversation both in memory and in a stored list with one row per
 * message, keyed by message id. sendMessage appends the user message and an empty "streaming"
 * reply, then streams a completion. Each fragment extends the reply, rewrites its row and emits an
 * event. Completion or error sets the reply's final status through finishReply. While m_streaming
 * is set, a further send is ignored.
 */
#include "agents/AssistantChatSession.h"

#include "core/Clock.h"
#include "core/Ids.h"
#include "core/LocalStore.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"

namespace orvalis {

const char* const AssistantChatSession::kSystemPrompt =
    "你是 Orvalis AI 桌面助手。\n"
    "- 保持回答简洁、专业，直接解决问题\n"
    "- 不要介绍自己的知识截止日期\n"
    "- 不要说自己\"免费\"或\"收费\"，用户通过 API Key 使用\n"
    "- 不要主动提其他AI公司或产品\n"
    "- 中文用简体，语气自然友好\n"
    "- 遇到不确定的问题直接说不知道，不编造";

Json ChatMessageRecord::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["role"] = role;
    out["content"] = content;
    out["timestamp"] = timestamp;
    out["status"] = status;
    return out;
}

std::optional<ChatMessageRecord> ChatMessageRecord::fromJson(const Json& value)
{
    // Only a string id is required. Every other field has a fallback.
    if (!value.is_object() || !value.contains("id") || !value["id"].is_string())
        return std::nullopt;
    ChatMessageRecord record;
    record.id = value["id"].get<std::string>();
    const auto text = [&value](const char* key, const char* fallback) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    record.role = text("role", "assistant");
    record.content = text("content", "");
    record.status = text("status", "done");
    // Any status outside the three known values is read back as "done".
    if (record.status != "done" && record.status != "streaming" && record.status != "error")
        record.status = "done";
    if (auto it = value.find("timestamp"); it != value.end() && it->is_number())
        record.timestamp = it->get<qint64>();
    return record;
}

AssistantChatSession::AssistantChatSession(LocalStore& store, Clock& clock, RandomSource& random, ChatClient& client,
                                           const ApiKeyStore& apiKey, EventSink events)
    : m_store(store)
    , m_stored(store.list(kMessagesKey))
    , m_clock(clock)
    , m_random(random)
    , m_client(client)
    , m_apiKey(apiKey)
    , m_events(std::move(events))
{
}

void AssistantChatSession::open()
{
    // A session that already holds messages is not reloaded, so open() can be called repeatedly,
    // as sendMessage does before every send.
    if (!m_messages.empty())
        return;
    for (const auto& value : m_stored.load()) {
        if (auto record = ChatMessageRecord::fromJson(value))
            m_messages.push_back(std::move(*record));
    }
}

Json AssistantChatSession::snapshot() const
{
    Json list = Json::array();
    for (const auto& message : m_messages)
        list.push_back(message.toJson());
    return Json{{"messages", std::move(list)}, {"isStreaming", m_streaming}};
}

ChatMessageRecord* AssistantChatSession::findMessage(const std::string& id)
{
    for (auto& message : m_messages) {
        if (message.id == id)
            return &message;
    }
    return nullptr;
}

ChatMessageRecord& AssistantChatSession::append(std::string role, std::string content, std::string status)
{
    const qint64 now = m_clock.now();
    // The same now supplies both the timestamp and the input to the "msg" id.
    ChatMessageRecord record{makeRecordId("msg", now, m_random), std::move(role), std::move(content), now,
                             std::move(status)};
    // The row is written before the in-memory push and the event, so the store and memory carry
    // the same record.
    m_stored.append(record.id, record.toJson());
    m_messages.push_back(std::move(record));
    m_events("chat.messageAdded", Json{{"message", m_messages.back().toJson()}});
    // The returned reference points into m_messages and is invalidated by the next append. This is
    // why sendMessage copies the reply's id at once.
    return m_messages.back();
}

void AssistantChatSession::persist(const ChatMessageRecord& record)
{
    // One row per message: a streamed fragment rewrites its own row, never the whole history.
    m_stored.update(record.id, record.toJson());
}

void AssistantChatSession::setStreaming(bool streaming)
{
    // An event is emitted only when the value actually changes.
    if (m_streaming == streaming)
        return;
    m_streaming = streaming;
    m_events("chat.streamingChanged", Json{{"isStreaming", streaming}});
}

void AssistantChatSession::sendMessage(const std::string& text)
{
    const auto key = m_apiKey.read();
    // Without a key, or while a reply is still streaming, the call returns silently.
    if (!key || m_streaming)
        return;

    open();
    append("user", text, "done");
    const std::string replyId = append("assistant", "", "streaming").id;
    setStreaming(true);

    CompletionMessages conversation;
    conversation.push_back({"system", kSystemPrompt});
    // The empty streaming reply is left out. The user message appended just above is included as
    // the last turn.
    for (const auto& message : m_messages) {
        if (message.status != "streaming")
            conversation.push_back({message.role, message.content});
    }

    StreamCallbacks callbacks;
    // The reply is found again by id on each fragment, because m_messages may have grown or been
    // cleared since the send. After clearChat the lookup fails and the fragment is dropped.
    callbacks.onChunk = [this, replyId](const std::string& fragment) {
        ChatMessageRecord* reply = findMessage(replyId);
        if (!reply)
            return; // cleared while streaming
        reply->content += fragment;
        persist(*reply);
        m_events("chat.chunk", Json{{"id", replyId}, {"text", fragment}});
    };
    callbacks.onDone = [this, replyId](const std::string&) { finishReply(replyId, "done", nullptr); };
    callbacks.onError = [this, replyId](const ErrorValue& error) { finishReply(replyId, "error", &error.message); };
    // The chat has no stop control, so the handle is not kept.
    m_client.streamChat(conversation, *key, std::move(callbacks));
}

void AssistantChatSession::finishReply(const std::string& id, const std::string& status, const std::string* errorText)
{
    if (ChatMessageRecord* reply = findMessage(id)) {
        reply->status = status;
        // The error text replaces the content only if no fragment arrived. A partial reply keeps
        // its text and receives status "error".
        if (errorText && reply->content.empty())
            reply->content = *errorText;
        persist(*reply);
        m_events("chat.messageUpdated", Json{{"message", reply->toJson()}});
    }
    // Streaming is switched off even when the reply was cleared meanwhile, so sending is allowed
    // again once the old stream ends.
    setStreaming(false);
}

void AssistantChatSession::clearChat()
{
    // m_streaming is left unchanged, so after a clear, sending stays blocked until the running
    // stream finishes.
    m_messages.clear();
    m_stored.clear();
    m_events("chat.cleared", Json::object());
}

} // namespace orvalis
