/*
 * Holds the task list and five fixed agent status rows for the task page. The constructor loads
 * tasks from kKey, and changed(true) rewrites the whole list after each task change. Agent
 * statuses, current-task text and the filter live only in memory and just notify through
 * changed(false). Completing or failing a task frees its agent if that agent is busy. snapshot
 * builds every derived view (filtered, active, completed, counts, busy flag) into one object.
 */
#include "agents/TaskModel.h"

#include "core/Clock.h"
#include "core/Ids.h"
#include "core/LocalStore.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

bool isActive(const TaskRecord& task)
{
    // Both running and queued count as active: they pass the running filter, add to the running
    // count and survive clearHistory.
    return task.status == "running" || task.status == "queued";
}

Json listJson(const std::vector<TaskRecord>& tasks)
{
    Json list = Json::array();
    for (const auto& task : tasks)
        list.push_back(task.toJson());
    return list;
}

} // namespace

Json TaskRecord::toJson() const
{
    Json out{{"id", id},         {"title", title},       {"agentId", agentId},     {"agentName", agentName},
             {"status", status}, {"progress", progress}, {"createdAt", createdAt}};
    // Written only once set, so unfinished tasks carry no completedAt key.
    if (completedAt)
        out["completedAt"] = *completedAt;
    return out;
}

std::optional<TaskRecord> TaskRecord::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = stringAt(value, {"id"});
    if (!id)
        return std::nullopt;
    TaskRecord task;
    task.id = *id;
    task.title = stringAt(value, {"title"}).value_or("");
    task.agentId = stringAt(value, {"agentId"}).value_or("");
    task.agentName = stringAt(value, {"agentName"}).value_or("");
    // A missing status defaults to queued, which makes the task active.
    task.status = stringAt(value, {"status"}).value_or("queued");
    if (auto it = value.find("progress"); it != value.end() && it->is_number())
        task.progress = static_cast<int>(std::clamp(it->get<double>(), 0.0, 100.0));
    if (auto it = value.find("createdAt"); it != value.end() && it->is_number())
        task.createdAt = it->get<qint64>();
    if (auto it = value.find("completedAt"); it != value.end() && it->is_number())
        task.completedAt = it->get<qint64>();
    return task;
}

Json TaskAgentStatus::toJson() const
{
    Json out{{"agentId", agentId}, {"name", name}, {"icon", icon}, {"status", status}};
    if (currentTask)
        out["currentTask"] = *currentTask;
    return out;
}

TaskModel::TaskModel(LocalStore& store, Clock& clock, RandomSource& random)
    : m_store(store)
    , m_clock(clock)
    , m_random(random)
    , m_agents(initialAgents())
{
    load();
}

std::vector<TaskAgentStatus> TaskModel::initialAgents()
{
    // These five rows are the only agents findAgent knows; updates for any other id are ignored.
    return {
        {"ling", "小灵", "✨", "idle", std::nullopt},
        {"cc", "CC", "🏗️", "idle", std::nullopt},
        {"hei", "小黑", "🧬", "offline", std::nullopt},
        {"codex", "Codex", "📝", "idle", std::nullopt},
        {"lightning", "闪电", "🔌", "inactive", std::nullopt},
    };
}

void TaskModel::load()
{
    m_tasks = readStoredList<TaskRecord>(m_store, kKey, &TaskRecord::fromJson, "TaskModel");
}

void TaskModel::saveTasks()
{
    // The full list is serialized on every task change, so each save grows with the number of
    // tasks.
    m_store.set(kKey, dumpJson(listJson(m_tasks)));
}

void TaskModel::changed(bool tasksChanged)
{
    // Filter and agent updates pass false, so the listener fires but nothing is written.
    if (tasksChanged)
        saveTasks();
    if (m_onChanged)
        m_onChanged();
}

TaskRecord* TaskModel::findTask(const std::string& id)
{
    auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const TaskRecord& t) { return t.id == id; });
    return it == m_tasks.end() ? nullptr : &*it;
}

TaskAgentStatus* TaskModel::findAgent(const std::string& id)
{
    auto it = std::find_if(m_agents.begin(), m_agents.end(), [&](const TaskAgentStatus& a) { return a.agentId == id; });
    return it == m_agents.end() ? nullptr : &*it;
}

std::vector<TaskRecord> TaskModel::filteredTasks() const
{
    if (m_filter == "running")
        return activeTasks();
    if (m_filter == "completed") {
        std::vector<TaskRecord> out;
        std::copy_if(m_tasks.begin(), m_tasks.end(), std::back_inserter(out),
                     [](const TaskRecord& t) { return t.status == "completed"; });
        return out;
    }
    // Any other value, which setFilter limits to "all", returns every task in stored order.
    return m_tasks;
}

std::vector<TaskRecord> TaskModel::activeTasks() const
{
    std::vector<TaskRecord> out;
    std::copy_if(m_tasks.begin(), m_tasks.end(), std::back_inserter(out), isActive);
    return out;
}

std::vector<TaskRecord> TaskModel::completedTasks() const
{
    std::vector<TaskRecord> out;
    std::copy_if(m_tasks.begin(), m_tasks.end(), std::back_inserter(out),
                 [](const TaskRecord& t) { return t.status == "completed"; });
    // Newest first by completion time, falling back to creation time; stable_sort keeps stored
    // order for equal times.
    std::stable_sort(out.begin(), out.end(), [](const TaskRecord& a, const TaskRecord& b) {
        return a.completedAt.value_or(a.createdAt) > b.completedAt.value_or(b.createdAt);
    });
    return out;
}

TaskCounts TaskModel::counts() const
{
    TaskCounts counts;
    counts.all = static_cast<int>(m_tasks.size());
    for (const auto& task : m_tasks) {
        // A failed task counts in all but in neither running nor completed.
        if (isActive(task))
            ++counts.running;
        else if (task.status == "completed")
            ++counts.completed;
    }
    return counts;
}

bool TaskModel::anyAgentBusy() const
{
    return std::any_of(m_agents.begin(), m_agents.end(), [](const TaskAgentStatus& a) { return a.status == "busy"; });
}

TaskRecord TaskModel::addTask(const Json& fields)
{
    TaskRecord task;
    task.createdAt = m_clock.now();
    // createdAt also seeds the id.
    task.id = makeRecordId("task", task.createdAt, m_random);
    task.title = stringAt(fields, {"title"}).value_or("");
    task.agentId = stringAt(fields, {"agentId"}).value_or("");
    task.agentName = stringAt(fields, {"agentName"}).value_or("");
    // Any status the caller sends is stored as given.
    task.status = stringAt(fields, {"status"}).value_or("queued");
    if (auto it = fields.find("progress"); it != fields.end() && it->is_number())
        task.progress = static_cast<int>(std::clamp(it->get<double>(), 0.0, 100.0));
    m_tasks.push_back(task);
    changed(true);
    return task;
}

void TaskModel::updateTaskProgress(const std::string& taskId, double progress)
{
    TaskRecord* task = findTask(taskId);
    if (!task)
        return;
    // NaN becomes 0; other values are rounded and then clamped, e.g. 42.5 gives 43 and -3 gives 0,
    // unlike the truncation in fromJson and addTask.
    task->progress = std::isnan(progress) ? 0 : static_cast<int>(std::clamp(std::round(progress), 0.0, 100.0));
    changed(true);
}

void TaskModel::releaseAgent(const std::string& agentId)
{
    TaskAgentStatus* agent = findAgent(agentId);
    // Only a busy agent is reset; an idle, offline or unknown agent is left as it is.
    if (agent && agent->status == "busy") {
        agent->status = "idle";
        agent->currentTask.reset();
    }
}

void TaskModel::completeTask(const std::string& taskId)
{
    TaskRecord* task = findTask(taskId);
    if (!task)
        return;
    task->status = "completed";
    // Completion forces progress to 100, whereas failTask keeps the last progress value.
    task->progress = 100;
    task->completedAt = m_clock.now();
    releaseAgent(task->agentId);
    changed(true);
}

void TaskModel::failTask(const std::string& taskId)
{
    TaskRecord* task = findTask(taskId);
    if (!task)
        return;
    task->status = "failed";
    task->completedAt = m_clock.now();
    releaseAgent(task->agentId);
    changed(true);
}

void TaskModel::removeTask(const std::string& taskId)
{
    const auto before = m_tasks.size();
    // Erases every task with that id; nothing is saved and no listener fires when nothing matched.
    std::erase_if(m_tasks, [&](const TaskRecord& t) { return t.id == taskId; });
    if (m_tasks.size() != before)
        changed(true);
}

void TaskModel::clearHistory()
{
    // Keeps running and queued tasks, removes every other status, and saves even when nothing was
    // removed.
    std::erase_if(m_tasks, [](const TaskRecord& t) { return !isActive(t); });
    changed(true);
}

bool TaskModel::setFilter(const std::string& filter)
{
    // An unknown value keeps the current filter and returns false.
    if (filter != "all" && filter != "running" && filter != "completed")
        return false;
    m_filter = filter;
    changed(false);
    return true;
}

void TaskModel::updateAgentStatus(const std::string& agentId, const std::string& status)
{
    if (TaskAgentStatus* agent = findAgent(agentId)) {
        // The status is stored as given, without checking it against known values.
        agent->status = status;
        changed(false);
    }
}

void TaskModel::setAgentCurrentTask(const std::string& agentId, const std::string& text)
{
    if (TaskAgentStatus* agent = findAgent(agentId)) {
        agent->currentTask = text;
        changed(false);
    }
}

void TaskModel::syncFromRegistry(const std::map<std::string, std::string>& statuses)
{
    bool any = false;
    for (const auto& [id, status] : statuses) {
        if (TaskAgentStatus* agent = findAgent(id)) {
            // Registry "error" is shown as "offline". The listener fires if any row matched, even
            // when no status actually changed.
            agent->status = status == "error" ? "offline" : status;
            any = true;
        }
    }
    if (any)
        changed(false);
}

Json TaskModel::snapshot() const
{
    Json agents = Json::array();
    for (const auto& agent : m_agents)
        agents.push_back(agent.toJson());
    const TaskCounts c = counts();
    // Every derived list is recomputed from m_tasks on each call.
    return Json{{"tasks", listJson(m_tasks)},
                {"agents", std::move(agents)},
                {"filter", m_filter},
                {"filteredTasks", listJson(filteredTasks())},
                {"activeTasks", listJson(activeTasks())},
                {"completedTasks", listJson(completedTasks())},
                {"counts", Json{{"all", c.all}, {"running", c.running}, {"completed", c.completed}}},
                {"agentBusy", anyAgentBusy()}};
}

} // namespace orvalis
