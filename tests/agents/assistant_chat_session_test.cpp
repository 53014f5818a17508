// The assistant chat session against a real store and a fake provider over loopback HTTP.
#include "agents/AssistantChatSession.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "safety/NetworkRule.h"
#include "support/EventLoop.h"
#include "support/FakeProvider.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;
using namespace orvalis::test;

namespace {

QByteArray delta(const std::string& text)
{
    return QByteArray::fromStdString("data: " + dumpJson(Json{{"choices", {{{"delta", {{"content", text}}}}}}}) + "\n\n");
}

class AssistantChatSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::move(LocalStore::open(dir.filePath("store.db")).value());
        startSession();
        client->updateChatConfig(Json{{"endpoint", provider.url("/chat/completions")}});
    }

    void startSession()
    {
        session.reset();
        mode = std::make_unique<ConnectionMode>(*store);
        gateway = std::make_unique<GatewayClient>(network, clock, random);
        client = std::make_unique<ChatClient>(network, clock, *mode, *gateway, NetworkRule{});
        client->updateChatConfig(Json{{"endpoint", provider.url("/chat/completions")}});
        apiKey = std::make_unique<ApiKeyStore>(*store);
        session = std::make_unique<AssistantChatSession>(*store, clock, random, *client, *apiKey,
                                                         [this](const std::string& name, const Json& data) {
                                                             events.push_back(name);
                                                             lastEventData = data;
                                                         });
        session->open();
    }

    void giveKey() { ASSERT_TRUE(apiKey->save("sk-0123456789abcdefghij")); }
    bool waitIdle() { return waitUntil([&] { return !session->isStreaming(); }); }
    Json stored() const { return *parseJson(store->list("orvalis_messages").toJsonText()); }

    QTemporaryDir dir;
    ManualClock clock;
    SeededRandom random{42};
    QNetworkAccessManager network;
    FakeProvider provider;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<ConnectionMode> mode;
    std::unique_ptr<GatewayClient> gateway;
    std::unique_ptr<ChatClient> client;
    std::unique_ptr<ApiKeyStore> apiKey;
    std::unique_ptr<AssistantChatSession> session;
    std::vector<std::string> events;
    Json lastEventData;
};

TEST_F(AssistantChatSessionTest, StreamsAReplyAndKeepsEveryStepInTheStore)
{
    giveKey();
    provider.enqueue(FakeResponse::sse({delta("你好"), delta("，世界"), "data: [DONE]\n\n"}).delay(10));
    session->sendMessage("嗨");
    EXPECT_TRUE(session->isStreaming());
    ASSERT_EQ(session->messages().size(), 2u);
    EXPECT_EQ(session->messages()[1].status, "streaming");
    ASSERT_TRUE(waitIdle());

    const auto& reply = session->messages()[1];
    EXPECT_EQ(reply.content, "你好，世界");
    EXPECT_EQ(reply.status, "done");
    EXPECT_EQ(reply.role, "assistant");
    EXPECT_EQ(reply.timestamp, clock.now());
    EXPECT_TRUE(QString::fromStdString(reply.id).contains(QRegularExpression("^msg_\\d+_[0-9a-z]{7}$")));

    const Json saved = stored();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], session->messages()[0].toJson());
    EXPECT_EQ(saved[1]["content"], "你好，世界");
    EXPECT_EQ(saved[1]["status"], "done");
    std::vector<std::string> fields;
    for (const auto& [name, value] : saved[1].items())
        fields.push_back(name);
    EXPECT_EQ(fields, (std::vector<std::string>{"id", "role", "content", "timestamp", "status"}));

    const std::vector<std::string> expected{"chat.messageAdded", "chat.messageAdded", "chat.streamingChanged",
                                            "chat.chunk", "chat.chunk", "chat.messageUpdated",
                                            "chat.streamingChanged"};
    EXPECT_EQ(events, expected);

    // The request carried the system prompt first, then the history without the placeholder.
    const Json body = provider.requests().at(0).json();
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], AssistantChatSession::kSystemPrompt);
    EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", "嗨"}}));
    EXPECT_EQ(provider.requests().at(0).header("authorization"), "Bearer sk-0123456789abcdefghij");
}

TEST_F(AssistantChatSessionTest, SendsTheWholeHistoryIncludingFailedRepliesButNotStreamingOnes)
{
    const Json history = Json::array({
        {{"id", "msg_1_aaaaaaa"}, {"role", "user"}, {"content", "A"}, {"timestamp", 1}, {"status", "done"}},
        {{"id", "msg_2_bbbbbbb"}, {"role", "assistant"}, {"content", "API Key 无效或权限不足"}, {"timestamp", 2}, {"status", "error"}},
        {{"id", "msg_3_ccccccc"}, {"role", "assistant"}, {"content", "half a rep"}, {"timestamp", 3}, {"status", "streaming"}},
    });
    store->set("orvalis_messages", dumpJson(history)); // as an earlier version stored it, whole
    startSession();
    ASSERT_EQ(session->messages().size(), 3u);
    EXPECT_EQ(session->messages()[2].status, "streaming") << "an interrupted reply keeps its state";
    EXPECT_FALSE(session->isStreaming()) << "and does not block new sends";

    giveKey();
    provider.enqueue(FakeResponse::sse({delta("ok"), "data: [DONE]\n\n"}));
    session->sendMessage("B");
    ASSERT_TRUE(waitIdle());
    const Json sent = provider.requests().at(0).json()["messages"];
    std::vector<std::string> contents;
    for (const auto& m : sent)
        contents.push_back(m["content"]);
    EXPECT_EQ(contents, (std::vector<std::string>{AssistantChatSession::kSystemPrompt, "A", "API Key 无效或权限不足", "B"}));
    EXPECT_EQ(stored().size(), 5u);
}

TEST_F(AssistantChatSessionTest, FailuresEndInTheReplyBubble)
{
    giveKey();
    // Fails before any fragment: the error text becomes the content.
    provider.enqueue(FakeResponse::json(Json{{"error", "bad key"}}, 401));
    session->sendMessage("one");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->messages()[0].status, "done");
    EXPECT_EQ(session->messages()[1].status, "error");
    EXPECT_EQ(session->messages()[1].content, "API Key 无效或权限不足");

    // Fails after two fragments: the partial text is kept.
    FakeResponse broken = FakeResponse::sse({delta("部分"), delta("回复")});
    broken.dropMidBody = true;
    provider.enqueue(broken);
    session->sendMessage("two");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->messages()[3].status, "error");
    EXPECT_EQ(session->messages()[3].content, "部分回复");
    EXPECT_EQ(stored()[3]["status"], "error");

    // No response head within the time-out.
    provider.enqueue(FakeResponse::silent());
    session->sendMessage("three");
    ASSERT_TRUE(provider.waitForRequests(3));
    clock.advance(30000);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(session->messages()[5].content, "请求超时");
    EXPECT_EQ(session->messages()[5].status, "error");
}

TEST_F(AssistantChatSessionTest, IgnoresSendsWithoutKeyOrWhileAReplyStreams)
{
    session->sendMessage("no key yet");
    EXPECT_TRUE(session->messages().empty());
    EXPECT_TRUE(events.empty());

    giveKey();
    provider.enqueue(FakeResponse::sse({delta("first")}).held());
    session->sendMessage("first");
    ASSERT_TRUE(provider.waitForRequests(1));
    session->sendMessage("second");
    EXPECT_EQ(session->messages().size(), 2u);
    provider.end();
    ASSERT_TRUE(waitIdle());
    spinFor(50);
    EXPECT_EQ(provider.requests().size(), 1u);
}

TEST_F(AssistantChatSessionTest, ClearingDuringAStreamDropsLaterFragments)
{
    giveKey();
    provider.enqueue(FakeResponse::sse({delta("early")}).held());
    session->sendMessage("hello");
    ASSERT_TRUE(waitUntil([&] { return session->messages().size() == 2 && session->messages()[1].content == "early"; }));
    session->clearChat();
    EXPECT_TRUE(session->messages().empty());
    EXPECT_EQ(stored().size(), 0u);
    EXPECT_TRUE(session->isStreaming());

    provider.push(delta("late"));
    provider.end();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(session->messages().empty());
    EXPECT_EQ(stored().size(), 0u);

    startSession(); // a restart finds nothing
    EXPECT_TRUE(session->messages().empty());
}

TEST_F(AssistantChatSessionTest, MessagesSurviveARestartAndUnreadableStoredTextReadsAsEmpty)
{
    giveKey();
    provider.enqueue(FakeResponse::sse({delta("保存"), "data: [DONE]\n\n"}));
    session->sendMessage("keep me");
    ASSERT_TRUE(waitIdle());
    const Json before = session->snapshot();
    startSession();
    EXPECT_EQ(session->snapshot(), before);

    session->clearChat();
    store->set("orvalis_messages", "{not json");
    startSession();
    EXPECT_TRUE(session->messages().empty());
    provider.enqueue(FakeResponse::sse({delta("new"), "data: [DONE]\n\n"}));
    session->sendMessage("again");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_FALSE(store->get("orvalis_messages")) << "the unreadable whole value is replaced by rows";
}

} // namespace
