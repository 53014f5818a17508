// User-created agents: validation, the stored format, the registry adapter and its error result.
#include "agents/AgentRegistry.h"
#include "agents/CustomAgentStore.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

namespace {

class CustomAgentStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store = std::move(LocalStore::open(dir.filePath("store.db")).value()); }

    std::vector<std::string> registeredIds(const AgentRegistry& registry)
    {
        std::vector<std::string> out;
        for (const auto& agent : registry.getAllAgents())
            out.push_back(agent.id);
        return out;
    }

    QTemporaryDir dir;
    ManualClock clock;
    SeededRandom random{3};
    std::unique_ptr<LocalStore> store;
};

TEST_F(CustomAgentStoreTest, AdapterDescribesTheAgentAndExecuteAnswersWithItsErrorResult)
{
    CustomAgentStore agents(*store, clock, random);
    auto created = agents.createAgent(Json{{"name", "  小助手 "}, {"description", ""}, {"icon", "🤖"}});
    ASSERT_TRUE(created.ok()) << created.error().message;
    const CustomAgentRecord& record = created.value();
    EXPECT_EQ(record.name, "小助手");
    EXPECT_EQ(record.id.rfind("custom_" + std::to_string(clock.now()) + "_", 0), 0u);
    EXPECT_EQ(record.id.size(), std::string("custom_").size() + std::to_string(clock.now()).size() + 8);

    const AgentDescriptor descriptor = agents.adapter(record);
    EXPECT_EQ(descriptor.type, "local");
    EXPECT_EQ(descriptor.status, "idle");
    ASSERT_EQ(descriptor.capabilities.size(), 1u);
    EXPECT_EQ(descriptor.capabilities[0].id, "custom-chat");
    EXPECT_EQ(descriptor.capabilities[0].name, "自定义: 小助手");
    EXPECT_EQ(descriptor.capabilities[0].description, "自定义智能体对话");
    EXPECT_EQ(descriptor.capabilities[0].tasks, (std::vector<std::string>{"chat"}));

    clock.advance(1234);
    std::optional<TaskResult> result;
    descriptor.execute(Json{{"id", "task_1"}, {"title", "写首诗"}}, Json(), [&](const TaskResult& r) { result = r; });
    ASSERT_TRUE(result.has_value()); // answered at once
    EXPECT_EQ(result->toJson(), (Json{{"taskId", "task_1"},
                                      {"status", "error"},
                                      {"content", ""},
                                      {"contentType", "text"},
                                      {"error", {{"code", "CUSTOM_AGENT_NOT_IMPLEMENTED"}, {"message", "Agent \"小助手\" 尚未实现适配器"}}},
                                      {"completedAt", clock.now()}}));
    descriptor.cancel(Json{{"id", "task_1"}}); // does nothing, and does not throw

    auto described = agents.createAgent(Json{{"name", "画师"}, {"description", "负责插图"}, {"icon", "🎨"}});
    EXPECT_EQ(agents.adapter(described.value()).capabilities[0].description, "负责插图");
}

TEST_F(CustomAgentStoreTest, CreateValidatesAndTrimsTheFormFields)
{
    std::string cjk30, cjk31, desc200, desc201;
    for (int i = 0; i < 30; ++i)
        cjk30 += "智";
    cjk31 = cjk30 + "能";
    for (int i = 0; i < 200; ++i)
        desc200 += "述";
    desc201 = desc200 + "x";

    struct Case {
        const char* label;
        Json fields;
        const char* code; // "" when accepted
    };
    const Case cases[] = {
        {"empty name", {{"name", ""}, {"icon", "🤖"}}, "NAME_REQUIRED"},
        {"spaces only", {{"name", " \u3000 "}, {"icon", "🤖"}}, "NAME_REQUIRED"},
        {"missing name", {{"icon", "🤖"}}, "NAME_REQUIRED"},
        {"30 characters", {{"name", cjk30}, {"icon", "🤖"}}, ""},
        {"31 characters", {{"name", cjk31}, {"icon", "🤖"}}, "NAME_TOO_LONG"},
        {"30 after trimming", {{"name", "  " + cjk30 + "  "}, {"icon", "🤖"}}, ""},
        {"200 description", {{"name", "a"}, {"description", desc200}, {"icon", "🤖"}}, ""},
        {"201 description", {{"name", "a"}, {"description", desc201}, {"icon", "🤖"}}, "DESCRIPTION_TOO_LONG"},
        {"icon outside the list", {{"name", "a"}, {"icon", "💩"}}, "INVALID_ICON"},
        {"no icon", {{"name", "a"}}, "INVALID_ICON"},
        {"icon with a joiner", {{"name", "a"}, {"icon", "🧑\u200d💻"}}, ""},
        {"icon as listed", {{"name", "a"}, {"icon", "👩🔬"}}, ""},
        {"bad file level", {{"name", "a"}, {"icon", "🤖"}, {"permissions", {{"fileAccess", "root"}, {"networkAccess", "inherit"}}}}, "INVALID_PERMISSION"},
        {"bad network level", {{"name", "a"}, {"icon", "🤖"}, {"permissions", {{"fileAccess", "all"}, {"networkAccess", "everything"}}}}, "INVALID_PERMISSION"},
        {"explicit levels", {{"name", "a"}, {"icon", "🤖"}, {"permissions", {{"fileAccess", "project"}, {"networkAccess", "api"}}}}, ""},
        {"not an object", Json::array({"a"}), "INVALID_FIELDS"},
    };
    CustomAgentStore agents(*store, clock, random);
    std::size_t accepted = 0;
    for (const auto& c : cases) {
        auto result = agents.createAgent(c.fields);
        if (std::string(c.code).empty()) {
            EXPECT_TRUE(result.ok()) << c.label << ": " << (result.ok() ? "" : result.error().code);
            accepted += result.ok();
        } else {
            ASSERT_FALSE(result.ok()) << c.label;
            EXPECT_EQ(result.error().name, "CustomAgentError") << c.label;
            EXPECT_EQ(result.error().code, c.code) << c.label;
        }
    }
    EXPECT_EQ(agents.agents().size(), accepted); // refusals add nothing
    EXPECT_EQ(agents.createAgent(Json{{"icon", "🤖"}}).error().message, "请输入智能体名称");
}

TEST_F(CustomAgentStoreTest, StoredFormatOptionalPathAndASecondInstanceSeesTheList)
{
    CustomAgentStore agents(*store, clock, random);
    auto withPath = agents.createAgent(Json{{"name", "研究员"}, {"icon", "📊"}, {"knowledgeBasePath", "  notes/research "},
                                            {"permissions", {{"fileAccess", "app"}, {"networkAccess", "local"}}}});
    auto withoutPath = agents.createAgent(Json{{"name", "助理"}, {"icon", "🦊"}, {"knowledgeBasePath", "   "}});
    ASSERT_TRUE(withPath.ok() && withoutPath.ok());

    const Json stored = *parseJson(*store->get(CustomAgentStore::kKey));
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "icon", "knowledgeBasePath", "permissions", "createdAt"}));
    EXPECT_EQ(stored[0]["knowledgeBasePath"], "notes/research");
    EXPECT_EQ(stored[0]["permissions"], (Json{{"fileAccess", "app"}, {"networkAccess", "local"}}));
    EXPECT_FALSE(stored[1].contains("knowledgeBasePath"));
    EXPECT_EQ(stored[1]["permissions"], (Json{{"fileAccess", "inherit"}, {"networkAccess", "inherit"}}));

    CustomAgentStore reopened(*store, clock, random);
    ASSERT_EQ(reopened.agents().size(), 2u);
    EXPECT_EQ(reopened.toJson(), agents.toJson());
    EXPECT_EQ(reopened.getAgent(withPath.value().id)->name, "研究员");
    EXPECT_FALSE(reopened.getAgent("custom_missing").has_value());
}

TEST_F(CustomAgentStoreTest, ConnectedRegistryFollowsCreateUpdateAndDelete)
{
    {
        CustomAgentStore earlier(*store, clock, random);
        earlier.createAgent(Json{{"name", "旧的"}, {"icon", "🐙"}});
    }
    CustomAgentStore agents(*store, clock, random);
    AgentRegistry registry;
    registry.registerAgent(AgentDescriptor{"ling", "小灵", "builtin", {}, "idle", "✨", {}, {}});
    int registryChanges = 0;
    registry.setOnChanged([&] { ++registryChanges; });
    agents.registerAllWithRegistry(registry);
    const std::string oldId = agents.agents()[0].id;
    EXPECT_EQ(registeredIds(registry), (std::vector<std::string>{"ling", oldId}));

    const std::string newId = agents.createAgent(Json{{"name", "新的"}, {"icon", "🔧"}}).value().id;
    EXPECT_EQ(registeredIds(registry), (std::vector<std::string>{"ling", oldId, newId}));

    auto updated = agents.updateAgent(newId, Json{{"name", "改名了"}});
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(updated.value().icon, "🔧"); // fields not given stay
    EXPECT_EQ(registry.find(newId)->name, "改名了");
    EXPECT_EQ(registry.find(newId)->capabilities[0].name, "自定义: 改名了");
    EXPECT_EQ(agents.updateAgent(newId, Json{{"name", ""}}).error().code, "NAME_REQUIRED");
    EXPECT_EQ(agents.getAgent(newId)->name, "改名了"); // a refused update changes nothing
    EXPECT_EQ(agents.updateAgent("custom_missing", Json{{"name", "x"}}).error().code, "NOT_FOUND");

    EXPECT_TRUE(agents.deleteAgent(oldId));
    EXPECT_FALSE(agents.deleteAgent(oldId));
    EXPECT_EQ(registeredIds(registry), (std::vector<std::string>{"ling", newId}));
    EXPECT_GT(registryChanges, 0);
    EXPECT_EQ(CustomAgentStore(*store, clock, random).agents().size(), 1u);
}

TEST_F(CustomAgentStoreTest, UnreadableStoredListReadsAsEmptyAndIsKeptAside)
{
    store->set(CustomAgentStore::kKey, "[{\"id\":\"custom_1_a\",\"name\":\"留下\"},{\"name\":\"没有 id\"}]");
    CustomAgentStore agents(*store, clock, random);
    ASSERT_EQ(agents.agents().size(), 1u);
    EXPECT_EQ(agents.agents()[0].icon, "🤖");
    EXPECT_EQ(agents.agents()[0].fileAccess, "inherit");
    agents.createAgent(Json{{"name", "新的"}, {"icon", "🤖"}});
    EXPECT_EQ(store->get("orvalis-custom-agents-unreadable"),
              std::optional<std::string>("[{\"id\":\"custom_1_a\",\"name\":\"留下\"},{\"name\":\"没有 id\"}]"));

    store->set(CustomAgentStore::kKey, "{broken");
    EXPECT_TRUE(CustomAgentStore(*store, clock, random).agents().empty());
}

} // namespace
