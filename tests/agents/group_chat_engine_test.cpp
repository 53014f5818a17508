// The group chat engine against a real store, a manual clock and a fake provider over loopback.
#include "agents/GroupChatEngine.h"
#include "agents/TeamRoster.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "safety/NetworkRule.h"
#include "shell/ShellSettings.h"
#include "support/EventLoop.h"
#include "support/FakeProvider.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Hands out the fractions a test scripts, then tiny growing ones: delays and canned picks come
// out as if drawn 0, while record ids still differ from each other.
class ScriptedRandom final : public RandomSource {
public:
    std::deque<double> next;
    double fraction() override
    {
        if (next.empty())
            return double(++m_drawn) * 1e-6;
        const double value = next.front();
        next.pop_front();
        return value;
    }

private:
    long long m_drawn = 0;
};

FakeResponse reply(const std::string& text)
{
    return FakeResponse::json({{"choices", {{{"message", {{"content", text}}}}}}});
}

// ---------------------------------------------------------------------------------------------
// Mentions, greetings and calls for opinions

struct MentionCase {
    const char* text;
    std::vector<std::string> ids;
};

TEST(ParseMentions, ResolvesByIdNameAndEnglishNameKeepingOrderAndDuplicates)
{
    const MentionCase cases[] = {
        {"@小灵你好", {}},                             // no delimiter after the name
        {"@小灵 你好", {"ling"}},
        {"@CC @cc 看一下", {"cc", "cc"}},
        {"@codex，写个脚本", {"codex"}},               // by id, full-width comma ends it
        {"@FLASH", {"flash"}},                         // English name ignoring case, end of text
        {"@Hei。谢谢", {"hermes"}},
        {"@小黑！@Codex?", {"hermes", "codex"}},
        {"@阿塔 @feishu-bot @微信", {"boss", "feishu-bot", "wechat-bot"}},
        {"@nobody @CC", {"cc"}},                       // unknown tokens are dropped
        {"@CC\u3000看看", {"cc"}},                     // ideographic space is white space
        {"@CC\u00a0看看", {"cc"}},                     // so is a no-break space
        {"@wechat-bot\n@ling", {"wechat-bot", "ling"}},
        {"@CC,@Ling.", {"cc", "ling"}},
        {"@@CC 你好", {}},                             // the token is "@CC"
        {"mail me at a@cc.com", {"cc"}},               // the pattern stops at the first "."
        {"@cc看看 @CC", {"cc"}},
        {"", {}},
        {"没有提及", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseMentions(c.text), c.ids) << c.text;
}

TEST(DispatchRules, GreetingsAndCallsForOpinions)
{
    struct Case {
        const char* text;
        bool greeting;
        bool opinions;
    };
    const Case cases[] = {
        {"大家好", true, false},
        {"  大家好  ", true, false},
        {"早", true, false},
        {"早上好呀", true, false},
        {"早点休息", true, false},             // anything beginning with 早
        {"晚安", true, false},
        {"hello everyone", true, false},
        {"Hi!", true, false},
        {"HEY there", true, false},
        {"hi你好", true, false},               // a word boundary in the ASCII sense
        {"history lesson", false, false},
        {"heyday", false, false},
        {"在吗", true, false},
        {"在不在", true, false},
        {"同志们辛苦了", true, false},
        {"朋友们", true, false},
        {"哈喽", true, false},
        {"嗨", true, false},
        {"今天早上好冷", false, false},        // only at the start
        {"大家觉得这个方案怎么样", false, true},
        {"这个你们有什么建议吗？", false, true},
        {"你觉得可以吗", false, true},
        {"怎么看?", false, true},
        {"有什么意见么", false, true},
        {"各位有什么想法", true, true},        // both: the opinion table wins at dispatch
        {"大家\n觉得呢", false, false},        // (a) needs both on one line
        {"你觉得呢", false, false},
        {"你觉得可以吗 谢谢", false, false},   // (b) needs the mark as the very last character
        {"我觉得\n这样可以吗", false, false},  // (b) needs the keyword on the last line
        {"前面一行\n你觉得可以吗", false, true},
        {"帮我写个脚本", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isGreeting(c.text), c.greeting) << c.text;
        EXPECT_EQ(isCallForOpinions(c.text), c.opinions) << c.text;
    }
}

TEST(ContentHtml, EscapesMarkupAndHighlightsMentions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"@CC 你好", "<span class=\"mention\" style=\"color:#34d399\">@CC</span> 你好"},
        {"@flash\n<script>", "<span class=\"mention\" style=\"color:#fbbf24\">@闪电</span><br>&lt;script&gt;"},
        {"a & b > c < d", "a &amp; b &gt; c &lt; d"},
        {"@nobody 在吗", "<span class=\"mention mention-unknown\">@nobody</span> 在吗"},
        {"@<img src=x onerror=alert(1)> hi",
         "<span class=\"mention mention-unknown\">@&lt;img</span> src=x onerror=alert(1)&gt; hi"},
        {"<b>@CC</b> ok", "&lt;b&gt;<span class=\"mention mention-unknown\">@CC&lt;/b&gt;</span> ok"},
        {"@hei，@阿塔", "<span class=\"mention\" style=\"color:#a78bfa\">@小黑</span>，"
                        "<span class=\"mention\" style=\"color:#e2e8f0\">@阿塔</span>"},
        {"line1\nline2", "line1<br>line2"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(formatContentHtml(input), expected) << input;
}

// ---------------------------------------------------------------------------------------------
// The engine

class GroupChatEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::move(LocalStore::open(dir.filePath("store.db")).value());
        mode = std::make_unique<ConnectionMode>(*store);
        gateway = std::make_unique<GatewayClient>(network, clock, random);
        client = std::make_unique<ChatClient>(network, clock, *mode, *gateway, NetworkRule{}); // every URL admitted
        client->updateChatConfig(Json{{"endpoint", provider.url("/chat/completions")}});
        apiKey = std::make_unique<ApiKeyStore>(*store);
        shell = std::make_unique<ShellSettings>(*store);
        engine = makeEngine();
        start = clock.now();
    }

    std::unique_ptr<GroupChatEngine> makeEngine()
    {
        return std::make_unique<GroupChatEngine>(*store, clock, random, *client, *apiKey, *shell,
                                                 [this](const std::string& name, const Json& data) {
                                                     events.emplace_back(name, data);
                                                 });
    }

    void giveKey(const std::string& key = "sk-0123456789abcdefghij") { ASSERT_TRUE(apiKey->save(key)); }

    // Moves virtual time to `ms` after the start, letting replies that are due arrive on the way.
    void advanceTo(qint64 ms)
    {
        const qint64 step = ms - (clock.now() - start);
        ASSERT_GE(step, 0);
        clock.advance(step);
    }

    // Waits (in real time) until the engine holds `count` messages.
    bool waitForMessages(std::size_t count)
    {
        return waitUntil([&] { return engine->messages().size() >= count; });
    }

    // (author, text, ms after the start) of every message after the first `from`.
    std::vector<std::tuple<std::string, std::string, qint64>> posted(std::size_t from = 1)
    {
        std::vector<std::tuple<std::string, std::string, qint64>> out;
        const auto& all = engine->messages();
        for (std::size_t i = from; i < all.size(); ++i)
            out.emplace_back(all[i].agentId, all[i].content, all[i].timestamp - start);
        return out;
    }

    Json storedRows() { return *parseJson(store->list(GroupChatEngine::kMessagesKey).toJsonText()); }

    QTemporaryDir dir;
    ManualClock clock;
    ScriptedRandom random;
    QNetworkAccessManager network;
    FakeProvider provider;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<ConnectionMode> mode;
    std::unique_ptr<GatewayClient> gateway;
    std::unique_ptr<ChatClient> client;
    std::unique_ptr<ApiKeyStore> apiKey;
    std::unique_ptr<ShellSettings> shell;
    std::unique_ptr<GroupChatEngine> engine;
    std::vector<std::pair<std::string, Json>> events;
    qint64 start = 0;
};

TEST_F(GroupChatEngineTest, GreetingBringsProbeCannedLinesAfterItsAnswerAndTheDispatcherReply)
{
    giveKey();
    random.next = {0.0, 0.0, 0.0, 0.4, 0.5, 0.99}; // ids, ling's delay, then picks cc..flash after the probe
    provider.enqueue(reply("pong"));            // probe
    provider.enqueue(reply("  大家好，我是小灵！ \n")); // ling
    engine->sendMessage("大家好");
    ASSERT_EQ(engine->messages().size(), 1u);
    EXPECT_EQ(engine->messages()[0].agentName, "阿塔");
    EXPECT_EQ(provider.requests().size(), 0u);

    advanceTo(199);
    spinFor(30);
    EXPECT_EQ(provider.requests().size(), 0u);
    advanceTo(200);
    ASSERT_TRUE(provider.waitForRequests(1));
    EXPECT_EQ(provider.requests()[0].json()["max_tokens"], 100);
    // Let the probe's answer arrive: the canned lines count from it (virtual time 200).
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() >= 5; }));

    advanceTo(599);
    EXPECT_EQ(engine->messages().size(), 1u);
    advanceTo(600);
    advanceTo(800); // ling's request goes out after 800 ms + 0
    ASSERT_TRUE(provider.waitForRequests(2));
    EXPECT_EQ(provider.requests()[1].json()["max_tokens"], 300);
    EXPECT_EQ(provider.requests()[1].json()["model"], "deepseek-chat");
    ASSERT_TRUE(waitForMessages(3));
    advanceTo(3000);

    using Row = std::tuple<std::string, std::string, qint64>;
    const std::vector<Row> expected{
        {"cc", "到。系统正常，随时待命。", 600},
        {"ling", "大家好，我是小灵！", 800},
        {"hermes", "到岗。研究数据就绪。", 1300},
        {"codex", "👋 开发环境运行中。", 2000},
        {"flash", "在的。", 2700},
    };
    EXPECT_EQ(posted(), expected);
    EXPECT_EQ(provider.requests().size(), 2u);
}

TEST_F(GroupChatEngineTest, CallForOpinionsWinsOverGreetingAndAFailedProbeSilencesTheCannedLines)
{
    giveKey();
    provider.enqueue(reply("ok"));
    provider.enqueue(reply("我来汇总大家的意见。"));
    engine->sendMessage("各位有什么想法");
    advanceTo(200);
    ASSERT_TRUE(provider.waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() >= 5; }));
    advanceTo(800);
    ASSERT_TRUE(waitForMessages(3));
    advanceTo(3000);
    std::vector<std::string> cannedTexts;
    for (const auto& [author, text, at] : posted()) {
        if (author != "ling")
            cannedTexts.push_back(text);
    }
    EXPECT_EQ(cannedTexts, (std::vector<std::string>{"从架构角度看，我建议先做风险评估。", "我查一下相关数据和资料再回复。",
                                                     "我来出个方案框架。", "从工程角度看，方案可行。"}));

    // Now the probe fails: nothing canned, the dispatcher still answers.
    engine->clearChat();
    events.clear();
    start = clock.now();
    provider.enqueue(FakeResponse::json({{"error", {{"message", "down"}}}}, 500));
    provider.enqueue(reply("我在。"));
    engine->sendMessage("hello everyone");
    advanceTo(200);
    ASSERT_TRUE(provider.waitForRequests(3));
    spinFor(50);
    advanceTo(800);
    ASSERT_TRUE(waitForMessages(2));
    advanceTo(4000);
    spinFor(30);
    EXPECT_EQ(posted(), (std::vector<std::tuple<std::string, std::string, qint64>>{{"ling", "我在。", 800}}));
}

TEST_F(GroupChatEngineTest, PlainMessageGetsOnlyTheDispatcherAndAFailedReplyPostsTheApology)
{
    giveKey();
    random.next = {0.0, 0.5}; // id, then a 1000 ms delay
    provider.enqueue(FakeResponse::json({{"error", {{"message", "bad key"}}}}, 401));
    engine->sendMessage("帮我写个周报");
    advanceTo(999);
    spinFor(30);
    EXPECT_EQ(provider.requests().size(), 0u);
    advanceTo(1000);
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(posted(), (std::vector<std::tuple<std::string, std::string, qint64>>{
                            {"ling", GroupChatEngine::kReplyFailed, 1000}}));
    EXPECT_EQ(provider.requests().size(), 1u);
}

TEST_F(GroupChatEngineTest, MentionsGetTheCoordinationLineAndOneReplyPerMention)
{
    giveKey();
    random.next = {0.0, 0.25, 0.0, 0.0}; // id, coordination +100, cc delay 800, cc delay 800
    provider.enqueue(reply("第一次"));
    provider.enqueue(reply("第二次"));
    engine->sendMessage("@CC @cc 看一下");
    EXPECT_EQ(engine->messages()[0].mentions, (std::vector<std::string>{"cc", "cc"}));
    advanceTo(699);
    EXPECT_EQ(engine->messages().size(), 1u);
    advanceTo(700);
    ASSERT_EQ(engine->messages().size(), 2u);
    EXPECT_EQ(engine->messages()[1].content, "收到，我来协调@CC @CC一起处理。");
    EXPECT_EQ(engine->messages()[1].mentions, (std::vector<std::string>{"cc"}));
    advanceTo(800);
    ASSERT_TRUE(provider.waitForRequests(2));
    ASSERT_TRUE(waitForMessages(4));
    for (const auto& request : provider.requests()) {
        const Json messages = request.json()["messages"];
        EXPECT_EQ(messages[0]["content"].get<std::string>().rfind("你是CC，", 0), 0u);
        // Contexts were taken when the replies were scheduled: no coordination line in them.
        EXPECT_EQ(request.body.indexOf("收到，我来协调"), -1);
    }
    EXPECT_EQ(engine->messages()[2].agentId, "cc");
    EXPECT_EQ(engine->messages()[3].agentId, "cc");
    advanceTo(5000);
    spinFor(30);
    EXPECT_EQ(provider.requests().size(), 2u); // the dispatcher never answers a message with mentions
}

TEST_F(GroupChatEngineTest, MentionRulesForTheDispatcherTheUserAndTheBots)
{
    giveKey();
    provider.enqueue(reply("飞书已转发。"));
    engine->sendMessage("@小灵 你好");
    advanceTo(3000);
    spinFor(30);
    EXPECT_EQ(engine->messages().size(), 1u); // only the dispatcher mentioned: no reply at all
    EXPECT_EQ(provider.requests().size(), 0u);

    start = clock.now();
    engine->sendMessage("@阿塔 @小灵 @飞书 转告一下");
    advanceTo(600);
    ASSERT_EQ(engine->messages().size(), 3u);
    EXPECT_EQ(engine->messages()[2].content, "收到，我来协调@阿塔 @飞书一起处理。");
    advanceTo(800);
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(engine->messages()[3].agentId, "feishu-bot");
    EXPECT_EQ(provider.requests().size(), 1u);

    start = clock.now();
    engine->sendMessage("@小灵你好"); // no delimiter: a plain message for the dispatcher
    EXPECT_TRUE(engine->messages().back().mentions->empty());
    provider.enqueue(reply("你好！"));
    advanceTo(800);
    ASSERT_TRUE(waitForMessages(6));
    EXPECT_EQ(engine->messages().back().agentId, "ling");
}

TEST_F(GroupChatEngineTest, MissingKeyPostsTheFixedTextsAtOnce)
{
    engine->sendMessage("大家好");
    ASSERT_EQ(engine->messages().size(), 2u);
    EXPECT_EQ(engine->messages()[1].agentId, "ling");
    EXPECT_EQ(engine->messages()[1].content, "API Key 未配置，请在设置页添加。");
    EXPECT_EQ(clock.pendingTimers(), 0u); // no probe, no canned lines

    start = clock.now();
    engine->sendMessage("@CC @小黑 看看");
    ASSERT_EQ(engine->messages().size(), 5u);
    EXPECT_EQ(engine->messages()[3].agentId, "cc");
    EXPECT_EQ(engine->messages()[3].content, "API Key 未配置，请到设置页添加。");
    EXPECT_EQ(engine->messages()[4].agentId, "hermes");
    advanceTo(1000);
    EXPECT_EQ(engine->messages().back().content, "收到，我来协调@CC @小黑一起处理。");
    spinFor(30);
    EXPECT_EQ(provider.requests().size(), 0u);
}

TEST_F(GroupChatEngineTest, ContextHoldsPersonaLastTenRecordsAndTheNewMessageAgain)
{
    giveKey("sk-first-key-0123456789");
    for (int i = 0; i < 15; ++i)
        engine->addAgentMessage(i % 2 ? "cc" : "hermes", "记录" + std::to_string(i));
    engine->toggleFilter("cc"); // hidden members still count for the context
    ASSERT_TRUE(shell->saveAgentRole("codex", "测试角色").is_object());
    provider.setFallback(reply("好"));
    engine->sendMessage("@codex 写个脚本");
    advanceTo(800);
    ASSERT_TRUE(provider.waitForRequests(1));

    const Json body = provider.requests()[0].json();
    const Json& messages = body["messages"];
    ASSERT_EQ(messages.size(), 12u);
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_EQ(messages[0]["content"], "你是Codex，Orvalis 的测试角色。\n"
                                      "群成员：阿塔👑、小灵✨、CC🏗️、小黑🧬、Codex📝、闪电🔌、飞书机器人💬、微信机器人💬。\n"
                                      "- 简洁温暖专业\n- 直接回答问题\n- 不超过5句话");
    EXPECT_EQ(messages[1], (Json{{"role", "assistant"}, {"content", "小黑: 记录6"}}));
    EXPECT_EQ(messages[2], (Json{{"role", "assistant"}, {"content", "CC: 记录7"}}));
    EXPECT_EQ(messages[9], (Json{{"role", "assistant"}, {"content", "小黑: 记录14"}}));
    EXPECT_EQ(messages[10], (Json{{"role", "user"}, {"content", "阿塔: @codex 写个脚本"}}));
    EXPECT_EQ(messages[11], messages[10]);
    EXPECT_EQ(provider.requests()[0].header("authorization"), "Bearer sk-first-key-0123456789");

    // A blank stored role falls back to the default; the key is read again for the next reply.
    shell->saveAgentRole("codex", "   ");
    giveKey("sk-second-key-0123456789");
    start = clock.now();
    engine->sendMessage("@Codex 再来");
    advanceTo(800);
    ASSERT_TRUE(provider.waitForRequests(2));
    const Json second = provider.requests()[1].json();
    EXPECT_NE(second["messages"][0]["content"].get<std::string>().find("Orvalis 的编码员，负责代码实现和文档。"),
              std::string::npos);
    EXPECT_EQ(provider.requests()[1].header("authorization"), "Bearer sk-second-key-0123456789");
}

TEST_F(GroupChatEngineTest, MemberFilterHidesAndAMemberWhoPostsIsShownAgain)
{
    engine->open();
    engine->addAgentMessage("cc", "一");
    engine->addAgentMessage("ling", "二");
    EXPECT_TRUE(engine->toggleFilter("cc"));
    EXPECT_FALSE(engine->toggleFilter("nobody"));
    ASSERT_EQ(engine->filteredMessages().size(), 1u);
    EXPECT_EQ(engine->filteredMessages()[0].agentId, "ling");
    EXPECT_EQ(events.back().first, "group.filtersChanged");

    engine->addAgentMessage("cc", "三");
    EXPECT_EQ(engine->filteredMessages().size(), 3u);
    EXPECT_TRUE(engine->filters()[2].visible);

    engine->toggleFilter("boss");
    engine->sendMessage("@CC hi"); // the user's own messages do not bring the chip back
    EXPECT_FALSE(engine->filters()[0].visible);
    engine->open();                  // a fresh filter at every opening
    for (const auto& filter : engine->filters())
        EXPECT_TRUE(filter.visible) << filter.agentId;

    engine->addAgentMessage("stranger", "不在名单里");
    engine->addExternalMessage("来自飞书 @CC", "feishu-bot");
    engine->addExternalMessage("x", "stranger");
    const Json rows = storedRows();
    const Json& external = rows.back();
    EXPECT_EQ(external["agentId"], "feishu-bot");
    EXPECT_EQ(external["isExternal"], true);
    EXPECT_FALSE(external.contains("mentions"));
    EXPECT_EQ(rows.size(), engine->messages().size());
}

TEST_F(GroupChatEngineTest, ListSurvivesARestartInTheStoredRecordFormat)
{
    engine->addAgentMessage("ling", "你好 @CC");
    engine->addExternalMessage("外部消息", "wechat-bot");
    const auto before = engine->messages();

    const Json rows = storedRows();
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : rows[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "agentId", "agentName", "agentIcon", "content", "timestamp", "mentions"}));
    EXPECT_EQ(rows[0]["mentions"], Json::array({"cc"}));
    EXPECT_EQ(rows[0]["agentIcon"], "✨");
    EXPECT_EQ(rows[0]["id"].get<std::string>().rfind("grp_" + std::to_string(start) + "_", 0), 0u);

    auto second = makeEngine();
    second->open();
    ASSERT_EQ(second->messages().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(second->messages()[i].toJson(), before[i].toJson());

    const Json snapshot = second->snapshot();
    EXPECT_EQ(snapshot["messages"][0]["contentHtml"], "你好 <span class=\"mention\" style=\"color:#34d399\">@CC</span>");
    EXPECT_EQ(snapshot["memberList"].size(), 8u);
    EXPECT_EQ(snapshot["hasApiKey"], false);
}

TEST_F(GroupChatEngineTest, StoredListThatDoesNotParseOrRecordsWithoutIdAreHandled)
{
    engine.reset();
    store->set(GroupChatEngine::kMessagesKey, "[{\"agentId\":\"ling\"},{\"id\":\"grp_1_a\",\"agentId\":\"cc\","
                                              "\"content\":\"留下\",\"timestamp\":\"bad\",\"mentions\":[1,\"cc\"]}]");
    engine = makeEngine();
    engine->open();
    ASSERT_EQ(engine->messages().size(), 1u);
    EXPECT_EQ(engine->messages()[0].content, "留下");
    EXPECT_EQ(engine->messages()[0].timestamp, 0);
    EXPECT_EQ(engine->messages()[0].mentions, (std::vector<std::string>{"cc"}));

    engine.reset();
    store->list(GroupChatEngine::kMessagesKey).clear();
    store->set(GroupChatEngine::kMessagesKey, "not json");
    engine = makeEngine();
    engine->open();
    EXPECT_TRUE(engine->messages().empty());
    engine->addAgentMessage("ling", "还能继续");
    EXPECT_EQ(storedRows().size(), 1u);
    EXPECT_EQ(store->get("orvalis-group-chat-unreadable"), std::optional<std::string>("not json")); // kept, not lost
}

TEST_F(GroupChatEngineTest, PendingRepliesPostAfterLeavingButAClearedChatDropsThem)
{
    giveKey();
    provider.setFallback(reply("迟到的回复"));
    engine->sendMessage("@CC 在吗");
    engine->clearChat();
    EXPECT_EQ(events.back().first, "group.cleared");
    EXPECT_EQ(storedRows().size(), 0u);
    advanceTo(3000);
    spinFor(50);
    EXPECT_TRUE(engine->messages().empty());
    EXPECT_EQ(provider.requests().size(), 0u);

    // Nothing ties replies to an open page: they arrive and are stored with no one watching.
    start = clock.now();
    engine->sendMessage("@CC 在吗");
    advanceTo(800);
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(storedRows().size(), 3u);
    EXPECT_EQ(engine->messages().back().content, "迟到的回复");
}

TEST_F(GroupChatEngineTest, EveryPostReachesTheStoreAndEventsCarrySafeHtml)
{
    engine->sendMessage("<b>大家好</b>");
    ASSERT_EQ(storedRows().size(), 2u);
    const auto added = std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == "group.messageAdded"; });
    EXPECT_EQ(added, 2);
    const Json& first = std::find_if(events.begin(), events.end(), [](const auto& e) {
                            return e.first == "group.messageAdded";
                        })->second["message"];
    EXPECT_EQ(first["content"], "<b>大家好</b>");
    EXPECT_EQ(first["contentHtml"], "&lt;b&gt;大家好&lt;/b&gt;");
    EXPECT_FALSE(storedRows()[0].contains("contentHtml"));
}

// Posting with a long history writes one row, never the whole list.
TEST_F(GroupChatEngineTest, PostingWithTenThousandStoredMessagesWritesOneRow)
{
    engine.reset();
    StoredList& list = store->list(GroupChatEngine::kMessagesKey);
    sqlite3_exec(store->handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 10000; ++i) {
        const std::string id = "grp_" + std::to_string(i);
        list.append(id, Json{{"id", id}, {"agentId", "ling"}, {"agentName", "小灵"}, {"agentIcon", "✨"},
                             {"content", "历史消息 " + std::to_string(i)}, {"timestamp", i}, {"mentions", Json::array()}});
    }
    sqlite3_exec(store->handle(), "COMMIT", nullptr, nullptr, nullptr);
    engine = makeEngine();
    engine->open();
    ASSERT_EQ(engine->messages().size(), 10000u);

    struct Writes {
        std::map<std::string, int> byTable;
    } writes;
    sqlite3_update_hook(
        store->handle(),
        [](void* data, int, const char*, const char* table, sqlite3_int64) {
            ++static_cast<Writes*>(data)->byTable[table];
        },
        &writes);
    engine->addAgentMessage("cc", "新消息");
    sqlite3_update_hook(store->handle(), nullptr, nullptr);

    EXPECT_EQ(writes.byTable, (std::map<std::string, int>{{"list_items", 1}}));
    EXPECT_EQ(store->list(GroupChatEngine::kMessagesKey).size(), 10001u);
}

} // namespace
