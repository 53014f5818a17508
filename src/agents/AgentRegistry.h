#pragma once
// How agents are described to the rest of the system, and the one registry that knows them.
#include "core/Json.h"

#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

class ApiKeyStore;
class ChatClient;
class Clock;
class ShellSettings;
struct TeamMember;

struct AgentCapability {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> tasks;

    Json toJson() const;
};

struct TaskResult {
    std::string taskId;
    std::string status; // "completed" or "error"
    std::string content;
    std::string contentType = "text";
    std::optional<std::pair<std::string, std::string>> error; // code, message
    qint64 completedAt = 0;

    Json toJson() const;
    static TaskResult errorResult(std::string taskId, std::string code, std::string message, qint64 now);
};

struct AgentDescriptor {
    using Done = std::function<void(const TaskResult&)>;

    std::string id;
    std::string name;
    std::string type; // "builtin" for team members, "local" for user-created agents
    std::vector<AgentCapability> capabilities;
    std::string status = "idle";
    std::string icon;
    // Carries out a task (its "id" is read); `done` is called exactly once.
    std::function<void(const Json& task, const Json& extra, Done done)> execute;
    std::function<void(const Json& task)> cancel;

    // The descriptor without its operations, as the interface sees it.
    Json info() const;
};

class AgentRegistry {
public:
    // `register` is a C++ keyword, hence the longer names.
    void registerAgent(AgentDescriptor agent);
    void unregisterAgent(const std::string& id);
    std::vector<AgentDescriptor> getAllAgents() const { return m_agents; }
    const AgentDescriptor* find(const std::string& id) const;
    Json toJson() const;

    // Called after every register or unregister.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    std::vector<AgentDescriptor> m_agents; // registration order; one entry per id
    std::function<void()> m_onChanged;
};

// A team member as an agent: a chat task is answered by one completion with the member's persona.
AgentDescriptor teamMemberAgent(const TeamMember& member, ChatClient& client, const ApiKeyStore& apiKey,
                                const ShellSettings& shell, Clock& clock);

} // namespace orvalis
