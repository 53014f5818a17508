#pragma once
// The tasks given to agents (`orvalis_tasks`) and the live status of the five built-in agents.
// One shared instance: the task panel and the status bar read the same list.
#include "core/Json.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

class Clock;
class LocalStore;
class RandomSource;

struct TaskRecord {
    std::string id;
    std::string title;
    std::string agentId;
    std::string agentName;
    std::string status; // "queued", "running", "completed" or "failed"
    int progress = 0;   // 0 to 100
    qint64 createdAt = 0;
    std::optional<qint64> completedAt;

    Json toJson() const;
    static std::optional<TaskRecord> fromJson(const Json& value);
};

struct TaskAgentStatus {
    std::string agentId;
    std::string name;
    std::string icon;
    std::string status; // "idle", "busy", "offline" or "inactive"
    std::optional<std::string> currentTask;

    Json toJson() const;
};

struct TaskCounts {
    int all = 0;
    int running = 0;
    int completed = 0;
};

class TaskModel {
public:
    static constexpr const char* kKey = "orvalis_tasks";

    TaskModel(LocalStore& store, Clock& clock, RandomSource& random);

    const std::vector<TaskRecord>& tasks() const { return m_tasks; }
    const std::vector<TaskAgentStatus>& agents() const { return m_agents; }
    const std::string& filter() const { return m_filter; }

    std::vector<TaskRecord> filteredTasks() const;
    std::vector<TaskRecord> activeTasks() const;
    std::vector<TaskRecord> completedTasks() const;
    TaskCounts counts() const;
    bool anyAgentBusy() const;

    // Fields: title, agentId, agentName, status (default "queued"), progress (default 0).
    TaskRecord addTask(const Json& fields);
    void updateTaskProgress(const std::string& taskId, double progress);
    void completeTask(const std::string& taskId);
    void failTask(const std::string& taskId);
    void removeTask(const std::string& taskId);
    void clearHistory();
    // False (nothing changes) for anything but "all", "running" or "completed".
    bool setFilter(const std::string& filter);

    void updateAgentStatus(const std::string& agentId, const std::string& status);
    void setAgentCurrentTask(const std::string& agentId, const std::string& text);
    // Agent id → status; "error" shows as "offline". Ids outside the list are ignored.
    void syncFromRegistry(const std::map<std::string, std::string>& statuses);

    Json snapshot() const;
    // Called after every change of the tasks, the filter or the agent list.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    static std::vector<TaskAgentStatus> initialAgents();
    TaskRecord* findTask(const std::string& id);
    TaskAgentStatus* findAgent(const std::string& id);
    void releaseAgent(const std::string& agentId);
    void load();
    void saveTasks();
    void changed(bool tasksChanged);

    LocalStore& m_store;
    Clock& m_clock;
    RandomSource& m_random;
    std::vector<TaskRecord> m_tasks;
    std::vector<TaskAgentStatus> m_agents;
    std::string m_filter = "all";
    std::function<void()> m_onChanged;
};

} // namespace orvalis
