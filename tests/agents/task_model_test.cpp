// The task model over a real store: derived lists, clamps, agent resets, persistence.
#include "agents/TaskModel.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

namespace {

// Tests the task model against a real on-disk store opened in a temporary directory, with a manual
// clock and a seeded random source so ids and timestamps are repeatable. Some tests write raw task
// JSON under TaskModel::kKey before constructing a model, so the model has to read it at
// construction. The checks cover the derived lists, counts and filters, the clamping of progress,
// calls with unknown ids that must change nothing, releasing agents when a task ends, persistence
// across a second model on the same store, and how stored text that cannot be read is handled.
class TaskModelTest : public ::testing::Test {
protected:
    // Each test gets a fresh database file inside its own temporary directory, so no stored key
    // carries over from one test to the next.
    void SetUp() override { store = std::move(LocalStore::open(dir.filePath("store.db")).value()); }

    // Tasks of every status, stored as an earlier run would have left them.
    void storeFixture()
    {
        // One task per case. The completed order comes from completedAt: t5 has 39600000, t6 has
        // none and uses its createdAt of 37800000, and t2 has 36000000, giving t5, t6, t2.
        const Json tasks = Json::array({
            {{"id", "t1"}, {"title", "排队"}, {"agentId", "cc"}, {"agentName", "CC"}, {"status", "queued"}, {"progress", 0}, {"createdAt", 1000}},
            {{"id", "t2"}, {"title", "十点完成"}, {"agentId", "ling"}, {"agentName", "小灵"}, {"status", "completed"}, {"progress", 100}, {"createdAt", 1100}, {"completedAt", 36000000}},
            {{"id", "t3"}, {"title", "运行"}, {"agentId", "codex"}, {"agentName", "Codex"}, {"status", "running"}, {"progress", 40}, {"createdAt", 1200}},
            {{"id", "t4"}, {"title", "失败"}, {"agentId", "hei"}, {"agentName", "小黑"}, {"status", "failed"}, {"progress", 30}, {"createdAt", 1300}, {"completedAt", 1400}},
            {{"id", "t5"}, {"title", "十一点完成"}, {"agentId", "cc"}, {"agentName", "CC"}, {"status", "completed"}, {"progress", 100}, {"createdAt", 1500}, {"completedAt", 39600000}},
            {{"id", "t6"}, {"title", "无完成时间"}, {"agentId", "cc"}, {"agentName", "CC"}, {"status", "completed"}, {"progress", 100}, {"createdAt", 37800000}},
        });
        // The raw text is stored before any model exists, standing in for what an earlier run
        // would have left.
        store->set(TaskModel::kKey, dumpJson(tasks));
    }

    // Order is kept, so the comparisons below check both membership and list order.
    static std::vector<std::string> ids(const std::vector<TaskRecord>& tasks)
    {
        std::vector<std::string> out;
        for (const auto& task : tasks)
            out.push_back(task.id);
        return out;
    }

    // Throwing rather than returning something makes an agent that is absent fail the test
    // outright, and no dangling reference is ever returned.
    const TaskAgentStatus& agent(const TaskModel& model, const std::string& id)
    {
        for (const auto& a : model.agents()) {
            if (a.agentId == id)
                return a;
        }
        throw std::runtime_error("no agent " + id);
    }

    // The directory is declared before the store, so the store is destroyed first and closes
    // before its directory is deleted.
    QTemporaryDir dir;
    ManualClock clock;
    SeededRandom random{7};
    std::unique_ptr<LocalStore> store;
};

TEST_F(TaskModelTest, DerivedListsCountsAndFilters)
{
    storeFixture();
    TaskModel model(*store, clock, random);
    // The active list is queued plus running tasks, in stored order.
    EXPECT_EQ(ids(model.activeTasks()), (std::vector<std::string>{"t1", "t3"}));
    // Newest first by completedAt, createdAt standing in where completedAt is missing.
    EXPECT_EQ(ids(model.completedTasks()), (std::vector<std::string>{"t5", "t6", "t2"}));
    const TaskCounts counts = model.counts();
    EXPECT_EQ(counts.all, 6); // the failed task counts here only
    EXPECT_EQ(counts.running, 2);
    EXPECT_EQ(counts.completed, 3);

    // The "running" filter also shows the queued t1, matching activeTasks. The failed t4 appears
    // only under "all".
    const std::pair<const char*, std::vector<std::string>> filters[] = {
        {"all", {"t1", "t2", "t3", "t4", "t5", "t6"}},
        {"running", {"t1", "t3"}},
        {"completed", {"t2", "t5", "t6"}},
    };
    for (const auto& [filter, expected] : filters) {
        ASSERT_TRUE(model.setFilter(filter));
        EXPECT_EQ(ids(model.filteredTasks()), expected) << filter;
    }
    // An unknown filter name is refused and leaves "completed", set by the last loop pass, in
    // place.
    EXPECT_FALSE(model.setFilter("failed"));
    EXPECT_EQ(model.filter(), "completed");

    const Json snapshot = model.snapshot();
    EXPECT_EQ(snapshot["counts"], (Json{{"all", 6}, {"running", 2}, {"completed", 3}}));
    // The snapshot lists five agents even though the fixture names only four agent ids, so the
    // agent list does not come from the tasks.
    EXPECT_EQ(snapshot["agents"].size(), 5u);
    EXPECT_EQ(snapshot["agentBusy"], false);
}

TEST_F(TaskModelTest, ProgressIsClampedAndUnknownIdsChangeNothing)
{
    TaskModel model(*store, clock, random);
    const TaskRecord task = model.addTask(Json{{"title", "写文档"}, {"agentId", "codex"}, {"agentName", "Codex"}, {"status", "running"}});
    // rfind at position 0 works as a starts-with test: the id begins with "task_", then the clock
    // time, then an underscore.
    EXPECT_EQ(task.id.rfind("task_" + std::to_string(clock.now()) + "_", 0), 0u);
    EXPECT_EQ(task.createdAt, clock.now());

    // Each pair is an input and the value it must store: 140 clamps to 100, -5 clamps to 0, 55.6
    // rounds to 56, and NaN becomes 0.
    const std::pair<double, int> cases[] = {{140, 100}, {-5, 0}, {55.6, 56}, {100, 100}, {0, 0}, {std::nan(""), 0}};
    for (const auto& [input, stored] : cases) {
        model.updateTaskProgress(task.id, input);
        EXPECT_EQ(model.tasks()[0].progress, stored) << input;
        // Every update is also written to the store at once, not only held in memory.
        EXPECT_EQ(parseJson(*store->get(TaskModel::kKey))->at(0)["progress"], stored) << input;
    }

    int changes = 0;
    // The callback is registered after the valid updates, so only the unknown-id calls below can
    // increment it.
    model.setOnChanged([&] { ++changes; });
    const std::string before = *store->get(TaskModel::kKey);
    model.updateTaskProgress("task_missing", 50);
    model.completeTask("task_missing");
    model.failTask("task_missing");
    model.removeTask("task_missing");
    model.updateAgentStatus("nobody", "busy");
    model.setAgentCurrentTask("nobody", "x");
    EXPECT_EQ(changes, 0);
    // The stored text stays byte-for-byte the same, so none of these calls rewrote it.
    EXPECT_EQ(*store->get(TaskModel::kKey), before);
}

TEST_F(TaskModelTest, CompletingOrFailingReleasesABusyAgent)
{
    TaskModel model(*store, clock, random);
    const TaskRecord a = model.addTask(Json{{"title", "审计"}, {"agentId", "cc"}, {"agentName", "CC"}, {"status", "running"}, {"progress", 30}});
    const TaskRecord b = model.addTask(Json{{"title", "检索"}, {"agentId", "hei"}, {"agentName", "小黑"}, {"status", "running"}, {"progress", 60}});
    model.updateAgentStatus("cc", "busy");
    model.setAgentCurrentTask("cc", "审计");
    EXPECT_TRUE(model.anyAgentBusy());

    // Advancing the clock makes completedAt differ from the creation time.
    clock.advance(5000);
    model.completeTask(a.id);
    EXPECT_EQ(model.tasks()[0].status, "completed");
    EXPECT_EQ(model.tasks()[0].progress, 100);
    EXPECT_EQ(model.tasks()[0].completedAt, clock.now());
    // Completing the task frees the agent named by its agentId, because that agent was busy, and
    // it also clears the agent's current task.
    EXPECT_EQ(agent(model, "cc").status, "idle");
    EXPECT_FALSE(agent(model, "cc").currentTask.has_value());
    EXPECT_FALSE(model.anyAgentBusy());

    model.failTask(b.id); // "hei" is offline, not busy: it stays offline
    EXPECT_EQ(model.tasks()[1].status, "failed");
    // A failed task keeps its progress instead of being set to 100.
    EXPECT_EQ(model.tasks()[1].progress, 60);
    EXPECT_EQ(agent(model, "hei").status, "offline");
}

TEST_F(TaskModelTest, ClearHistoryKeepsOnlyQueuedAndRunningAndSurvivesARestart)
{
    storeFixture();
    {
        TaskModel model(*store, clock, random);
        // The completed t2, t5 and t6 are dropped, and so is the failed t4.
        model.clearHistory();
        EXPECT_EQ(ids(model.tasks()), (std::vector<std::string>{"t1", "t3"}));
    }
    // A second model on the same store sees the cleared list, so clearHistory persisted its
    // result. The filter starts at "all" again.
    TaskModel reopened(*store, clock, random);
    EXPECT_EQ(ids(reopened.tasks()), (std::vector<std::string>{"t1", "t3"}));
    EXPECT_EQ(reopened.tasks()[1].progress, 40);
    EXPECT_EQ(reopened.filter(), "all");
}

TEST_F(TaskModelTest, SyncFromRegistryMapsErrorToOfflineAndIgnoresUnknownIds)
{
    TaskModel model(*store, clock, random);
    // "error" maps to offline. "hermes" is not among the model's agents and is ignored, so the
    // count stays at five.
    model.syncFromRegistry({{"cc", "error"}, {"ling", "busy"}, {"hermes", "idle"}, {"lightning", "idle"}});
    EXPECT_EQ(agent(model, "cc").status, "offline");
    EXPECT_EQ(agent(model, "ling").status, "busy");
    EXPECT_EQ(agent(model, "lightning").status, "idle");
    EXPECT_EQ(agent(model, "hei").status, "offline");
    EXPECT_EQ(model.agents().size(), 5u);
    // The busy agent "ling" makes agentBusy true.
    EXPECT_TRUE(model.snapshot()["agentBusy"].get<bool>());
    // The agent list is never stored.
    EXPECT_FALSE(store->get(TaskModel::kKey).has_value());
}

TEST_F(TaskModelTest, UnreadableStoredTasksReadAsEmptyAndAreKeptAside)
{
    // In the third case only the entry with id "ok" survives, even though its progress is text.
    // The entry with no id and the bare number 7 are dropped.
    const std::pair<const char*, std::size_t> cases[] = {
        {"not json", 0},
        {"{\"id\":\"t1\"}", 0},
        {"[{\"id\":\"ok\",\"status\":\"running\",\"progress\":\"lots\"},{\"title\":\"no id\"},7]", 1},
    };
    for (const auto& [text, readable] : cases) {
        // The aside key is cleared first, so each case has to produce its own copy.
        store->remove("orvalis_tasks-unreadable");
        store->set(TaskModel::kKey, text);
        TaskModel model(*store, clock, random);
        EXPECT_EQ(model.tasks().size(), readable) << text;
        // The original raw text is kept unchanged under a separate key.
        EXPECT_EQ(store->get("orvalis_tasks-unreadable"), std::optional<std::string>(text)) << text;
        model.addTask(Json{{"title", "新任务"}});
        // Saving the task list again after adding a task leaves the aside copy untouched.
        EXPECT_EQ(store->get("orvalis_tasks-unreadable"), std::optional<std::string>(text)) << text;
    }
}

} // namespace
