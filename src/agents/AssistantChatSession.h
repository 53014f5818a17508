#pragma once
// The one-to-one assistant conversation: streamed replies, kept in the store across restarts.
#include "core/Json.h"
#include "model/ChatTypes.h"

#include <QtGlobal>
#include <functional>
#include <string>
#include <vector>

namespace orvalis {

class ApiKeyStore;
class ChatClient;
class Clock;
class LocalStore;
class RandomSource;
class StoredList;

struct ChatMessageRecord {
    std::string id;
    std::string role;    // "user", "assistant" or "system"
    std::string content;
    qint64 timestamp = 0;
    std::string status;  // "done", "streaming" or "error"

    Json toJson() const;
    // Tolerant: fields of the wrong type fall back; a record without a text id is rejected.
    static std::optional<ChatMessageRecord> fromJson(const Json& value);
};

class AssistantChatSession {
public:
    static constexpr const char* kMessagesKey = "orvalis_messages";
    static const char* const kSystemPrompt;

    // (event name, data): "chat.messageAdded", "chat.chunk", "chat.messageUpdated",
    // "chat.cleared", "chat.streamingChanged".
    using EventSink = std::function<void(const std::string& event, const Json& data)>;

    AssistantChatSession(LocalStore& store, Clock& clock, RandomSource& random, ChatClient& client,
                         const ApiKeyStore& apiKey, EventSink events);

    // Called when the chat page opens: fills an empty session from the store.
    void open();
    const std::vector<ChatMessageRecord>& messages() const { return m_messages; }
    bool isStreaming() const { return m_streaming; }
    Json snapshot() const;

    // `text` is already trimmed and non-empty. Nothing happens without a key or while streaming.
    void sendMessage(const std::string& text);
    // Empties the conversation at once; a reply still arriving is left to run and is dropped.
    void clearChat();

private:
    ChatMessageRecord* findMessage(const std::string& id);
    ChatMessageRecord& append(std::string role, std::string content, std::string status);
    void persist(const ChatMessageRecord& record);
    void finishReply(const std::string& id, const std::string& status, const std::string* errorText);
    void setStreaming(bool streaming);

    LocalStore& m_store;
    StoredList& m_stored;
    Clock& m_clock;
    RandomSource& m_random;
    ChatClient& m_client;
    const ApiKeyStore& m_apiKey;
    EventSink m_events;
    std::vector<ChatMessageRecord> m_messages;
    bool m_streaming = false;
};

} // namespace orvalis
