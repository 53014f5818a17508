#pragma once
// The team's group chat: one message list per run, shared by every opening of the page, kept one
// row per message under `orvalis-group-chat`. Decides who answers a message and posts the replies
// on Clock timers, so they keep arriving after the page is left.
#include "core/Json.h"
#include "model/ChatTypes.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

class ApiKeyStore;
class ChatClient;
class Clock;
class LocalStore;
class RandomSource;
class ShellSettings;
class StoredList;

struct GroupMessageRecord {
    std::string id;
    std::string agentId;
    std::string agentName;
    std::string agentIcon;
    std::string content;
    qint64 timestamp = 0;
    std::optional<std::vector<std::string>> mentions; // absent on external messages
    bool isExternal = false;

    Json toJson() const;
    // Tolerant of stored text: wrong-typed fields fall back; nullopt without a text id.
    static std::optional<GroupMessageRecord> fromJson(const Json& value);
};

struct MemberFilter {
    std::string agentId;
    bool visible = true;
};

// Roster ids mentioned in `text`, in order, duplicates kept; tokens naming nobody are dropped.
std::vector<std::string> parseMentions(const std::string& text);
bool isGreeting(const std::string& text);
bool isCallForOpinions(const std::string& text);
// Content as HTML for other members' bubbles: escaped, mentions highlighted, line feeds as <br>.
std::string formatContentHtml(const std::string& content);

class GroupChatEngine {
public:
    static constexpr const char* kMessagesKey = "orvalis-group-chat";
    static constexpr const char* kModel = "deepseek-chat";
    static const char* const kMissingKeyForMember;
    static const char* const kMissingKeyForDispatcher;
    static const char* const kReplyFailed;

    // (event name, data): "group.messageAdded", "group.cleared", "group.filtersChanged".
    using EventSink = std::function<void(const std::string& event, const Json& data)>;

    GroupChatEngine(LocalStore& store, Clock& clock, RandomSource& random, ChatClient& client,
                    const ApiKeyStore& apiKey, const ShellSettings& shell, EventSink events);
    ~GroupChatEngine();

    // The page opened: loads the stored list into an empty engine and starts a fresh filter.
    void open();
    Json snapshot();

    const std::vector<GroupMessageRecord>& messages();
    const std::vector<MemberFilter>& filters() const { return m_filters; }
    std::vector<GroupMessageRecord> filteredMessages();

    // `text` is already trimmed and non-empty.
    void sendMessage(const std::string& text);
    void addAgentMessage(const std::string& agentId, const std::string& text);
    void addExternalMessage(const std::string& text, const std::string& agentId);
    // False for an id outside the roster.
    bool toggleFilter(const std::string& agentId);
    void clearChat();

    // Persona prompt, the last 10 records, then `newMessage` once more.
    CompletionMessages buildAgentContext(const std::string& agentId, const GroupMessageRecord& newMessage);
    static std::string personaPrompt(const std::string& name, const std::string& role);

    Json filtersJson() const;

private:
    struct Life;
    void ensureLoaded();
    GroupMessageRecord& post(GroupMessageRecord record);
    const std::string& htmlAt(std::size_t index);
    GroupMessageRecord makeRecord(const std::string& agentId, const std::string& text);
    void dispatchMessage(const GroupMessageRecord& message);
    void requestAgentReply(const std::string& agentId, CompletionMessages context);
    void sendProbe(CompletionMessages context, std::string key, bool opinions);
    void postCannedLines(bool opinions);
    qint64 randomDelay(qint64 base, qint64 spread);
    // Runs fn later unless the engine is gone or the chat was cleared in between.
    void later(qint64 delayMs, std::function<void()> fn);
    std::function<void(const Result<std::string>&)> guard(std::function<void(const Result<std::string>&)> fn);

    LocalStore& m_store;
    StoredList& m_stored;
    Clock& m_clock;
    RandomSource& m_random;
    ChatClient& m_client;
    const ApiKeyStore& m_apiKey;
    const ShellSettings& m_shell;
    EventSink m_events;
    std::vector<GroupMessageRecord> m_messages;
    // contentHtml per message, made once: a snapshot of a long history must not rerun the pattern.
    std::vector<std::optional<std::string>> m_html;
    std::vector<MemberFilter> m_filters;
    bool m_loaded = false;
    std::shared_ptr<Life> m_life;
};

} // namespace orvalis
