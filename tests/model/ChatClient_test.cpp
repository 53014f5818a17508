// The direct route of the chat client, over real HTTP to a loopback fake provider.
#include "model/ChatFixture.h"

#include <QFile>
#include <QTcpServer>

namespace orvalis::test {
namespace {

TEST(ChatClientRules, IsValidApiKey)
{
    struct Case {
        std::optional<std::string> key;
        bool valid;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {"", false},
        {std::string(19, 'k'), false},
        {std::string(20, 'k'), true},
        {"         sk-abc         ", false},           // 25 long, 6 after trimming
        {"  " + std::string(20, 'k') + "\t\n", true}, // still 20 after trimming
        {"\xE3\x80\x80" + std::string(19, 'k') + "\xC2\xA0", false}, // ideographic space and NBSP trim
        {std::string(19, 'k') + "钥", true},                       // characters, not bytes
        {"密钥密钥密钥密钥密钥密钥密钥密钥密钥", false},            // 18 characters, 54 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidApiKey(c.key), c.valid) << (c.key ? "'" + *c.key + "'" : "nullopt");
}

TEST(ChatClientRules, ErrorForStatus)
{
    struct Case {
        int status;
        const char* code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {401, "INVALID_API_KEY", "API Key 无效或权限不足"},
        {403, "INVALID_API_KEY", "API Key 无效或权限不足"},
        {429, "RATE_LIMITED", "请求过于频繁，请稍后重试"},
        {500, "SERVER_ERROR", "DeepSeek 服务暂时不可用"},
        {502, "SERVER_ERROR", "DeepSeek 服务暂时不可用"},
        {503, "SERVER_ERROR", "DeepSeek 服务暂时不可用"},
        {400, "CLIENT_ERROR", "请求错误 (HTTP 400)"},
        {402, "CLIENT_ERROR", "请求错误 (HTTP 402)"},
        {499, "CLIENT_ERROR", "请求错误 (HTTP 499)"},
        {504, "SERVER_ERROR", "服务错误 (HTTP 504)"},
        {501, "SERVER_ERROR", "服务错误 (HTTP 501)"},
        {302, "SERVER_ERROR", "服务错误 (HTTP 302)"},
    };
    for (const auto& c : cases) {
        const ErrorValue error = errorForStatus(c.status);
        EXPECT_EQ(error.name, "DeepSeekApiError");
        EXPECT_EQ(error.code, c.code) << c.status;
        EXPECT_EQ(error.message, c.message) << c.status;
        EXPECT_EQ(error.fields.value("httpStatus", 0), c.status);
    }
}

using ChatClientStream = ChatFixture;

TEST_F(ChatClientStream, SendsTheDirectRequest)
{
    provider.enqueue(FakeResponse::sse({deltaEvent("嗨"), "data: [DONE]\n\n"}));
    StreamLog log;
    client->streamChat(hello(), "sk-key-0123456789abcdef", log.callbacks());
    settle(log);
    EXPECT_EQ(log.done, std::vector<std::string>{"嗨"});
    ASSERT_EQ(provider.requests().size(), 1u);
    const auto& request = provider.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/chat/completions");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-key-0123456789abcdef");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.body, R"({"model":"deepseek-chat","messages":[{"role":"system","content":"be brief"},)"
                            R"({"role":"user","content":"你好"}],"stream":true})");
    EXPECT_EQ(ruleCalls, std::vector<std::string>{provider.url("/chat/completions")});
}

// Each case is one response streamed over loopback; the pieces arrive apart.
TEST_F(ChatClientStream, ReadsEventStreams)
{
    const QByteArray ni = "\xE4\xBD\xA0"; // 你
    struct Case {
        const char* name;
        QByteArray contentType;
        QList<QByteArray> pieces;
        std::vector<std::string> chunks;
    };
    const std::vector<Case> cases = {
        {"data after [DONE]", "text/event-stream", {deltaEvent("a"), "data: [DONE]\n\n", deltaEvent("b")}, {"a", "b"}},
        {"last line without newline", "text/event-stream", {deltaEvent("a"), deltaEvent("b").trimmed()}, {"a", "b"}},
        {"CRLF line ends", "text/event-stream", {deltaEvent("a").replace("\n", "\r\n"), "data: [DONE]\r\n\r\n"}, {"a"}},
        {"JSON split over two lines", "text/event-stream",
         {"data: {\"choices\":[{\"delta\":\n", "data: {\"content\":\"lost\"}}]}\n\n", deltaEvent("kept")}, {"kept"}},
        {"data: with and without a space", "text/event-stream",
         {"data:" + deltaEvent("x").mid(5), deltaEvent("y")}, {"x", "y"}},
        {"comments, other fields and blank lines", "text/event-stream",
         {": ping\n\n", "event: delta\nid: 1\nretry: 10\n\n\n", deltaEvent("c")}, {"c"}},
        {"text/plain is read as a stream", "text/plain; charset=utf-8", {deltaEvent("p"), deltaEvent("q")}, {"p", "q"}},
        {"a character split across network pieces", "text/event-stream",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"" + ni.left(1), ni.mid(1, 1), ni.mid(2) + "好\"}}]}\n\n"},
         {"你好"}},
        {"a broken byte does not lose the event", "text/event-stream",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n\n"}, {"a\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        provider.enqueue(FakeResponse::sse(c.pieces, c.contentType).delay(25));
        StreamLog log;
        client->streamChat(hello(), "sk-key", log.callbacks());
        settle(log);
        EXPECT_EQ(log.chunks, c.chunks) << c.name;
        std::string full;
        for (const auto& chunk : c.chunks)
            full += chunk;
        EXPECT_EQ(log.done, std::vector<std::string>{full}) << c.name;
        EXPECT_TRUE(log.errors.empty()) << c.name;
    }
}

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(ORVALIS_FIXTURES "/sse/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A provider-shaped transcript cut into 7-byte pieces: lines and characters split everywhere.
TEST_F(ChatClientStream, ProviderTranscriptInSmallPieces)
{
    const QByteArray transcript = fixture("chat_stream.sse");
    const std::string expected = fixture("chat_stream.expected.txt").toStdString();
    ASSERT_FALSE(transcript.isEmpty());
    for (const QByteArray& variant : {transcript, QByteArray(transcript).replace("\n", "\r\n")}) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < variant.size(); at += 7)
            pieces.append(variant.mid(at, 7));
        provider.enqueue(FakeResponse::sse(pieces).delay(1));
        StreamLog log;
        client->streamChat(hello(), "sk-key", log.callbacks());
        settle(log);
        EXPECT_EQ(log.chunks.size(), 10u);
        std::string joined;
        for (const auto& chunk : log.chunks)
            joined += chunk;
        EXPECT_EQ(joined, expected);
        EXPECT_EQ(log.done, std::vector<std::string>{expected});
    }
}

TEST_F(ChatClientStream, NonStreamBodies)
{
    struct Case {
        const char* name;
        FakeResponse response;
        std::optional<std::string> reply; // nullopt: an error starting with errorPrefix
        std::string errorPrefix;
    };
    const std::vector<Case> cases = {
        {"JSON reply", FakeResponse::json({{"choices", {{{"message", {{"content", "OK"}}}}}}}), "OK", ""},
        {"JSON without content", FakeResponse::json({{"id", "x"}}), "", ""},
        {"no content type at all", FakeResponse::raw(200, "", {R"({"choices":[{"message":{"content":"bare"}}]})"}), "bare", ""},
        {"JSON in pieces without chunked encoding",
         [] {
             auto r = FakeResponse::raw(200, "application/json", {R"({"choices":[{"mess)", R"(age":{"content":"split"}}]})"});
             r.chunked = false;
             return r.delay(20);
         }(),
         "split", ""},
        {"a body that is not JSON", FakeResponse::raw(200, "application/json", {"<html>oops</html>"}), std::nullopt,
         "网络错误: "},
    };
    for (const auto& c : cases) {
        provider.enqueue(c.response);
        StreamLog log;
        client->streamChat(hello(), "sk-key", log.callbacks());
        settle(log);
        EXPECT_EQ(log.outcomes(), 1u) << c.name;
        if (c.reply) {
            EXPECT_EQ(log.chunks, std::vector<std::string>{*c.reply}) << c.name;
            EXPECT_EQ(log.done, std::vector<std::string>{*c.reply}) << c.name;
        } else {
            ASSERT_EQ(log.errors.size(), 1u) << c.name;
            EXPECT_EQ(log.errors[0].name, "Error");
            EXPECT_EQ(log.errors[0].message.rfind(c.errorPrefix, 0), 0u) << log.errors[0].message;
            EXPECT_GT(log.errors[0].message.size(), c.errorPrefix.size()) << "the parser's message follows";
            EXPECT_TRUE(log.chunks.empty());
        }
    }
}

TEST_F(ChatClientStream, FailedStatusGivesTypedErrorAndDiscardsTheBody)
{
    provider.enqueue(FakeResponse::json({{"error", {{"message", "secret server detail"}}}}, 402));
    provider.enqueue(FakeResponse::raw(503, "text/event-stream", {deltaEvent("never")}));
    for (const auto& [status, code] : {std::pair{402, "CLIENT_ERROR"}, std::pair{503, "SERVER_ERROR"}}) {
        StreamLog log;
        client->streamChat(hello(), "sk-key", log.callbacks());
        settle(log);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_TRUE(log.done.empty());
        EXPECT_TRUE(log.chunks.empty()) << "an error body is never read as a stream";
        EXPECT_EQ(log.errors[0].name, "DeepSeekApiError");
        EXPECT_EQ(log.errors[0].code, code);
        EXPECT_EQ(log.errors[0].message, errorForStatus(status).message);
        EXPECT_EQ(log.errors[0].fields["httpStatus"], status);
    }
}

TEST_F(ChatClientStream, HeadTimeOutUsesTheConfiguredTime)
{
    client->updateChatConfig(Json{{"timeout", 5000}});
    provider.enqueue(FakeResponse::silent());
    StreamLog log;
    client->streamChat(hello(), "sk-key", log.callbacks());
    ASSERT_TRUE(provider.waitForRequests(1));
    clock.advance(4999);
    spinFor(30);
    EXPECT_FALSE(log.settled());
    clock.advance(1);
    settle(log);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].message, "请求超时");
    EXPECT_EQ(log.outcomes(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ChatClientStream, SlowStreamIsNotCutOnceTheHeadArrived)
{
    provider.enqueue(FakeResponse::sse({deltaEvent("先")}).held());
    StreamLog log;
    client->streamChat(hello(), "sk-key", log.callbacks());
    ASSERT_TRUE(waitUntil([&] { return log.chunks.size() == 1; }));
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the head stops the timer";
    clock.advance(120000);
    provider.push(deltaEvent("后"));
    ASSERT_TRUE(waitUntil([&] { return log.chunks.size() == 2; }));
    clock.advance(120000);
    provider.end();
    settle(log);
    EXPECT_EQ(log.done, std::vector<std::string>{"先后"});
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(ChatClientStream, AbortBeforeTheHeadEndsWithAnEmptyReply)
{
    provider.enqueue(FakeResponse::silent());
    StreamLog log;
    StreamHandle handle = client->streamChat(hello(), "sk-key", log.callbacks());
    ASSERT_TRUE(provider.waitForRequests(1));
    handle.abort();
    settle(log);
    EXPECT_EQ(log.done, std::vector<std::string>{""});
    EXPECT_EQ(log.outcomes(), 1u);
    clock.advance(60000); // a cancelled head timer must not report a time-out later
    handle.abort();
    spinFor(30);
    EXPECT_EQ(log.outcomes(), 1u);
}

TEST_F(ChatClientStream, AbortWhileStreamingKeepsThePartialReply)
{
    provider.enqueue(FakeResponse::sse({deltaEvent("半"), deltaEvent("句")}).held());
    StreamLog log;
    StreamHandle handle = client->streamChat(hello(), "sk-key", log.callbacks());
    ASSERT_TRUE(waitUntil([&] { return log.chunks.size() == 2; }));
    handle.abort();
    provider.push(deltaEvent("不该到"));
    provider.end();
    settle(log);
    EXPECT_EQ(log.done, std::vector<std::string>{"半句"});
    EXPECT_EQ(log.chunks.size(), 2u);
    EXPECT_EQ(log.outcomes(), 1u);
}

// The session stops a reply from inside its chunk callback and may drop its own state there.
TEST_F(ChatClientStream, AbortFromInsideACallbackSettlesOnce)
{
    provider.enqueue(FakeResponse::sse({deltaEvent("a") + deltaEvent("b") + deltaEvent("c")}));
    auto log = std::make_unique<StreamLog>();
    StreamHandle handle;
    std::vector<std::string> chunks;
    std::vector<std::string> done;
    StreamCallbacks callbacks;
    callbacks.onChunk = [&](const std::string& fragment) {
        chunks.push_back(fragment);
        handle.abort();
    };
    callbacks.onDone = [&](const std::string& reply) {
        done.push_back(reply);
        log.reset();
    };
    callbacks.onError = [&](const ErrorValue&) { ADD_FAILURE() << "no error expected"; };
    handle = client->streamChat(hello(), "sk-key", callbacks);
    ASSERT_TRUE(waitUntil([&] { return !done.empty(); }));
    spinFor(30);
    EXPECT_EQ(chunks, std::vector<std::string>{"a"});
    EXPECT_EQ(done, std::vector<std::string>{"a"});
}

TEST_F(ChatClientStream, TransportFailures)
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/chat/completions";
    probe.close();

    StreamLog refused;
    client->updateChatConfig(Json{{"endpoint", closedUrl}});
    client->streamChat(hello(), "sk-key", refused.callbacks());
    settle(refused);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].name, "Error");
    EXPECT_EQ(refused.errors[0].message.rfind("网络错误: ", 0), 0u);
    EXPECT_GT(refused.errors[0].message.size(), std::string("网络错误: ").size());

    client->updateChatConfig(Json{{"endpoint", provider.url("/chat/completions")}});
    auto dropped = FakeResponse::sse({deltaEvent("部分")});
    dropped.dropMidBody = true;
    provider.enqueue(dropped);
    StreamLog cut;
    client->streamChat(hello(), "sk-key", cut.callbacks());
    settle(cut);
    EXPECT_EQ(cut.chunks, std::vector<std::string>{"部分"});
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_EQ(cut.errors[0].message.rfind("网络错误: ", 0), 0u);
}

TEST_F(ChatClientStream, NetworkRuleRefusalSendsNothing)
{
    refusal = ErrorValue{"SafetyDeniedError", "该地址已被安全策略阻止", "NETWORK_DENIED", Json::object()};
    StreamLog log;
    bool returned = false;
    client->streamChat(hello(), "sk-key", log.callbacks());
    returned = true;
    EXPECT_FALSE(log.settled()) << "outcomes come after streamChat returns";
    settle(log);
    EXPECT_TRUE(returned);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].name, "Error");
    EXPECT_EQ(log.errors[0].message, "网络错误: 该地址已被安全策略阻止");
    EXPECT_TRUE(provider.requests().empty());

    ReplyLog reply;
    client->completeChat(hello(), "sk-key", "deepseek-chat", {}, reply.callback());
    ASSERT_TRUE(waitUntil([&] { return !reply.replies.empty(); }));
    ASSERT_FALSE(reply.replies[0].ok());
    EXPECT_EQ(reply.replies[0].error().message, "网络错误: 该地址已被安全策略阻止");
    EXPECT_TRUE(provider.requests().empty());
}

using ChatClientComplete = ChatFixture;

TEST_F(ChatClientComplete, OneShotRequestAndReply)
{
    provider.enqueue(FakeResponse::json({{"choices", {{{"message", {{"content", "Hello!"}}}}}}}));
    CompleteOptions options;
    options.temperature = 0;
    options.max_tokens = 10;
    ReplyLog log;
    client->completeChat({{"user", "Hi"}}, "sk-key", "deepseek-chat", options, log.callback());
    ASSERT_TRUE(waitUntil([&] { return !log.replies.empty(); }));
    ASSERT_TRUE(log.replies[0].ok());
    EXPECT_EQ(log.replies[0].value(), "Hello!");
    const auto& request = provider.requests().at(0);
    EXPECT_FALSE(request.hasHeader("accept") && request.header("accept") == "text/event-stream");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-key");
    const Json body = request.json();
    EXPECT_EQ(body, Json::parse(R"({"model":"deepseek-chat","messages":[{"role":"user","content":"Hi"}],)"
                                R"("stream":false,"temperature":0,"max_tokens":10})"));
    std::vector<std::string> order;
    for (auto it = body.begin(); it != body.end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"model", "messages", "stream", "temperature", "max_tokens"}));
}

TEST_F(ChatClientComplete, Failures)
{
    ReplyLog log;
    provider.enqueue(FakeResponse::json({{"error", "bad key"}}, 401));
    client->completeChat(hello(), "sk-key", "deepseek-chat", {}, log.callback());
    provider.enqueue(FakeResponse::raw(200, "application/json", {"not json"}));
    client->completeChat(hello(), "sk-key", "deepseek-chat", {}, log.callback());
    ASSERT_TRUE(waitUntil([&] { return log.replies.size() == 2; }));
    // The two may finish in either order.
    std::map<std::string, ErrorValue> byName;
    for (const auto& reply : log.replies) {
        ASSERT_FALSE(reply.ok());
        byName[reply.error().name] = reply.error();
    }
    EXPECT_EQ(byName["DeepSeekApiError"].code, "INVALID_API_KEY");
    EXPECT_EQ(byName["DeepSeekApiError"].message, "API Key 无效或权限不足");
    EXPECT_EQ(byName["Error"].message.rfind("网络错误: ", 0), 0u);

    provider.enqueue(FakeResponse::silent());
    CompleteOptions options;
    options.timeout = 2000;
    ReplyLog slow;
    client->completeChat(hello(), "sk-key", "deepseek-chat", options, slow.callback());
    ASSERT_TRUE(provider.waitForRequests(3));
    clock.advance(1999);
    spinFor(20);
    EXPECT_TRUE(slow.replies.empty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !slow.replies.empty(); }));
    ASSERT_FALSE(slow.replies[0].ok());
    EXPECT_EQ(slow.replies[0].error().message, "请求超时");
    EXPECT_EQ(slow.replies.size(), 1u);
}

TEST_F(ChatClientComplete, ConfigModelReachesStreamsButNotOneShots)
{
    FakeProvider other;
    client->updateChatConfig(Json{{"model", "deepseek-reasoner"}});
    EXPECT_EQ(client->config().endpoint, provider.url("/chat/completions")) << "merging keeps other fields";
    provider.enqueue(FakeResponse::sse({deltaEvent("s")}));
    other.enqueue(FakeResponse::json({{"choices", {{{"message", {{"content", "c"}}}}}}}));
    StreamLog stream;
    client->streamChat(hello(), "sk-key", stream.callbacks());
    CompleteOptions options;
    options.endpoint = other.url("/v1/chat/completions");
    ReplyLog reply;
    client->completeChat(hello(), "sk-key", "deepseek-chat", options, reply.callback());
    ASSERT_TRUE(waitUntil([&] { return stream.settled() && !reply.replies.empty(); }));
    EXPECT_EQ(provider.requests().at(0).json()["model"], "deepseek-reasoner");
    ASSERT_EQ(other.requests().size(), 1u) << "the endpoint option wins over the config";
    EXPECT_EQ(other.requests()[0].json()["model"], "deepseek-chat");
    EXPECT_EQ(provider.requests().size(), 1u);
}

} // namespace
} // namespace orvalis::test
