/*
 * Turns agent descriptions into JSON, keeps a registry with one entry per id in registration
 * order, and builds an agent for a team member. Registering an id that is already present replaces
 * the entry in place and keeps its position. Unregistering removes every match and fires the
 * change callback only when something was actually removed. A team member's execute checks for
 * task text, then for an API key, then chooses a role. It then asks for one completion of at most
 * 300 tokens and reports either a "completed" or an "error" TaskResult through done.
 */
#include "agents/AgentRegistry.h"

#include "agents/GroupChatEngine.h"
#include "agents/TeamRoster.h"
#include "core/Clock.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "shell/ShellSettings.h"

#include <algorithm>

namespace orvalis {

Json AgentCapability::toJson() const
{
    return Json{{"id", id}, {"name", name}, {"description", description}, {"tasks", tasks}};
}

Json TaskResult::toJson() const
{
    Json out{{"taskId", taskId}, {"status", status}, {"content", content}, {"contentType", contentType}};
    // The "error" key appears only when an error is set. completedAt is always written.
    if (error)
        out["error"] = Json{{"code", error->first}, {"message", error->second}};
    out["completedAt"] = completedAt;
    return out;
}

TaskResult TaskResult::errorResult(std::string taskId, std::string code, std::string message, qint64 now)
{
    TaskResult result;
    result.taskId = std::move(taskId);
    result.status = "error";
    result.error = std::make_pair(std::move(code), std::move(message));
    result.completedAt = now;
    return result;
}

Json AgentDescriptor::info() const
{
    Json caps = Json::array();
    for (const auto& capability : capabilities)
        caps.push_back(capability.toJson());
    Json out{{"id", id}, {"name", name}, {"type", type}, {"capabilities", std::move(caps)}, {"status", status}};
    if (!icon.empty())
        out["icon"] = icon;
    return out;
}

void AgentRegistry::registerAgent(AgentDescriptor agent)
{
    // Replacing the match in place keeps the agent's original position in the list.
    auto it = std::find_if(m_agents.begin(), m_agents.end(), [&](const AgentDescriptor& a) { return a.id == agent.id; });
    if (it != m_agents.end())
        *it = std::move(agent);
    else
        m_agents.push_back(std::move(agent));
    if (m_onChanged)
        m_onChanged();
}

void AgentRegistry::unregisterAgent(const std::string& id)
{
    const auto before = m_agents.size();
    std::erase_if(m_agents, [&](const AgentDescriptor& a) { return a.id == id; });
    // An unknown id changes nothing and fires no callback.
    if (m_agents.size() != before && m_onChanged)
        m_onChanged();
}

// The pointer refers into m_agents, so a later register or unregister can invalidate it.
const AgentDescriptor* AgentRegistry::find(const std::string& id) const
{
    for (const auto& agent : m_agents) {
        if (agent.id == id)
            return &agent;
    }
    return nullptr;
}

Json AgentRegistry::toJson() const
{
    Json list = Json::array();
    for (const auto& agent : m_agents)
        list.push_back(agent.info());
    return list;
}

AgentDescriptor teamMemberAgent(const TeamMember& member, ChatClient& client, const ApiKeyStore& apiKey,
                                const ShellSettings& shell, Clock& clock)
{
    AgentDescriptor agent;
    agent.id = member.id;
    agent.name = member.name;
    agent.type = "builtin";
    agent.icon = member.icon;
    agent.capabilities.push_back({"chat", "对话", member.defaultRole, {"chat"}});
    // member is copied into the closure, but client, apiKey, shell and clock are held by
    // reference. They must therefore outlive the descriptor and any completion still pending.
    agent.execute = [member, &client, &apiKey, &shell, &clock](const Json& task, const Json&, AgentDescriptor::Done done) {
        const std::string taskId = stringAt(task, {"id"}).value_or("");
        // "content" is preferred and "title" is the fallback, and the result is trimmed. For
        // example, {"title":"  hi "} yields "hi". A task with neither field, or with only blanks,
        // ends with EMPTY_TASK.
        std::string text = trimText(stringAt(task, {"content"}).value_or(stringAt(task, {"title"}).value_or("")));
        if (text.empty()) {
            done(TaskResult::errorResult(taskId, "EMPTY_TASK", "任务内容为空", clock.now()));
            return;
        }
        const auto key = apiKey.read();
        if (!key) {
            done(TaskResult::errorResult(taskId, "NO_API_KEY", GroupChatEngine::kMissingKeyForMember, clock.now()));
            return;
        }
        std::string role = member.defaultRole;
        const Json roles = shell.loadAgentRoles();
        // A stored role replaces the default only if it is a string that is not blank after
        // trimming. The role used is the untrimmed string.
        if (auto it = roles.find(member.id); it != roles.end() && it->is_string() && !trimText(it->get<std::string>()).empty())
            role = it->get<std::string>();
        CompletionMessages messages{{"system", GroupChatEngine::personaPrompt(member.name, role)}, {"user", text}};
        CompleteOptions options;
        options.max_tokens = 300;
        client.completeChat(messages, *key, GroupChatEngine::kModel, options,
                            [taskId, done, &clock](const Result<std::string>& reply) {
                                if (!reply.ok()) {
                                    const auto& error = reply.error();
                                    // When the error's code is empty, its name is used as the
                                    // result's code instead.
                                    done(TaskResult::errorResult(taskId, error.code.empty() ? error.name : error.code,
                                                                 error.message, clock.now()));
                                    return;
                                }
                                TaskResult result;
                                result.taskId = taskId;
                                result.status = "completed";
                                result.content = trimText(reply.value());
                                result.completedAt = clock.now();
                                done(result);
                            });
    };
    agent.cancel = [](const Json&) {}; // a one-shot completion has nothing to stop
    return agent;
}

} // namespace orvalis
