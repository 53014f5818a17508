// The AI team's bridge operations on the real composition root: shapes, typed errors, events.
#include "core/Clock.h"
#include "core/Random.h"
#include "shell/AppServices.h"
#include "support/EventLoop.h"
#include "support/FakeProvider.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;
using namespace orvalis::test;

namespace {

class AgentBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start()
    {
        app.reset();
        AppOptions options;
        options.dataDir = dir.path();
        options.clock = &clock;
        options.random = &random;
        options.chatEndpoint = QString::fromStdString(provider.url("/chat/completions"));
        auto created = AppServices::create(options);
        ASSERT_TRUE(created.ok()) << created.error().message;
        app = std::move(created.value());
        app->bridge().addEventSink([this](const std::string& event, const Json& data) { events.emplace_back(event, data); });
    }

    // Calls a bridge method and waits for its answer.
    Result<Json> call(const std::string& method, const Json& params = Json::object())
    {
        std::optional<Result<Json>> answer;
        app->bridge().call(method, params, Responder([&](const Result<Json>& r) { answer = r; }));
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << method;
        return answer.value_or(Result<Json>(ErrorValue::plain("no answer")));
    }

    std::vector<std::string> agentIds()
    {
        std::vector<std::string> ids;
        const Json listed = call("agents.list").value();
        for (const auto& agent : listed["agents"])
            ids.push_back(agent["id"]);
        return ids;
    }

    int count(const std::string& event) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; }));
    }

    QTemporaryDir dir;
    ManualClock clock;
    SeededRandom random{11};
    FakeProvider provider;
    std::unique_ptr<AppServices> app;
    std::vector<std::pair<std::string, Json>> events;
};

TEST_F(AgentBridgeTest, CustomAgentsJoinTheRegistryAndAnswerWithTheirErrorResult)
{
    EXPECT_EQ(agentIds(), (std::vector<std::string>{"ling", "cc", "hermes", "codex", "flash"}));

    const auto refused = call("customAgents.create", Json{{"name", std::string(31, 'a')}, {"icon", "🤖"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().name, "CustomAgentError");
    EXPECT_EQ(refused.error().code, "NAME_TOO_LONG");

    const auto created = call("customAgents.create", Json{{"name", "小助手"}, {"icon", "🤖"}});
    ASSERT_TRUE(created.ok());
    const std::string id = created.value()["agent"]["id"];
    EXPECT_EQ(count("customAgents.changed"), 1);
    EXPECT_EQ(count("agents.changed"), 1);
    EXPECT_EQ(agentIds().back(), id);

    const auto result = call("agents.execute", Json{{"agentId", id}, {"task", {{"id", "task_9"}}}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["status"], "error");
    EXPECT_EQ(result.value()["error"]["code"], "CUSTOM_AGENT_NOT_IMPLEMENTED");
    EXPECT_EQ(call("agents.execute", Json{{"agentId", "nobody"}, {"task", {{"id", "t"}}}}).error().code, "UNKNOWN_AGENT");

    // Connected at start: a restart registers the stored agent again.
    start();
    EXPECT_EQ(agentIds().back(), id);
    EXPECT_EQ(call("customAgents.delete", Json{{"id", id}}).value()["deleted"], true);
    EXPECT_EQ(call("customAgents.delete", Json{{"id", id}}).value()["deleted"], false);
    EXPECT_EQ(agentIds().size(), 5u);
    EXPECT_TRUE(call("customAgents.list").value()["agents"].empty());
}

TEST_F(AgentBridgeTest, TeamMemberExecutesAChatTaskThroughTheModel)
{
    EXPECT_EQ(call("agents.execute", Json{{"agentId", "cc"}, {"task", {{"id", "t1"}, {"title", "看看架构"}}}}).value()["error"]["code"],
              "NO_API_KEY");
    ASSERT_TRUE(call("model.saveApiKey", Json{{"apiKey", "sk-0123456789abcdefghij"}}).ok());
    provider.enqueue(FakeResponse::json({{"choices", {{{"message", {{"content", " 分层清晰。 "}}}}}}}));
    const auto result = call("agents.execute", Json{{"agentId", "cc"}, {"task", {{"id", "t1"}, {"title", "看看架构"}}}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value()["status"], "completed");
    EXPECT_EQ(result.value()["content"], "分层清晰。");
    const Json body = provider.requests().at(0).json();
    EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", "看看架构"}}));
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().rfind("你是CC，Orvalis 的架构师", 0), 0u);
}

TEST_F(AgentBridgeTest, GroupAndTaskOperationsAnswerWithSnapshotsOrTypedErrors)
{
    const struct {
        const char* method;
        Json params;
        const char* name;
        const char* code;
    } refusals[] = {
        {"group.sendMessage", {{"text", " \n "}}, "GroupChatError", "EMPTY_MESSAGE"},
        {"group.toggleFilter", {{"agentId", "nobody"}}, "GroupChatError", "UNKNOWN_MEMBER"},
        {"tasks.setFilter", {{"filter", "failed"}}, "TaskError", "INVALID_FILTER"},
    };
    for (const auto& r : refusals) {
        const auto answer = call(r.method, r.params);
        ASSERT_FALSE(answer.ok()) << r.method;
        EXPECT_EQ(answer.error().name, r.name);
        EXPECT_EQ(answer.error().code, r.code);
    }

    ASSERT_TRUE(call("group.sendMessage", Json{{"text", "  大家好  "}}).ok());
    const Json group = call("group.open").value();
    ASSERT_EQ(group["messages"].size(), 2u);
    EXPECT_EQ(group["messages"][0]["content"], "大家好"); // trimmed
    EXPECT_EQ(group["messages"][1]["content"], "API Key 未配置，请在设置页添加。");
    EXPECT_EQ(group["filters"].size(), 8u);
    EXPECT_EQ(group["memberList"][0]["nameEn"], "Tavo");
    EXPECT_EQ(count("group.messageAdded"), 2);
    EXPECT_EQ(call("group.toggleFilter", Json{{"agentId", "cc"}}).value()["filters"][2]["visible"], false);

    const Json tasks = call("tasks.setFilter", Json{{"filter", "completed"}}).value();
    EXPECT_EQ(tasks["filter"], "completed");
    EXPECT_EQ(count("tasks.changed"), 1);
    EXPECT_EQ(call("tasks.open").value()["filter"], "all");
    EXPECT_EQ(call("app.snapshot").value()["agentBusy"], false);

    ASSERT_TRUE(call("group.clearChat").ok());
    EXPECT_TRUE(call("group.snapshot").value()["messages"].empty());
}

} // namespace
