// Gateway mode: routing from the chat client, the gateway request shape and its failure texts.
#include "model/ChatFixture.h"

#include <regex>

namespace orvalis::test {
namespace {

// The web_ prefix, base-36 time digits, then exactly eight base-36 random digits.
const std::regex kKeyShape("^web_[0-9a-z]+_[0-9a-z]{8}$");

// Returns the same fraction on every call, so the random part of a key can be predicted.
class FixedFraction final : public RandomSource {
public:
    explicit FixedFraction(double value) : m_value(value) {}
    double fraction() override { return m_value; }

private:
    double m_value;
};

TEST(IdempotencyKey, TimeAndRandomDigitsInBase36)
{
    FixedFraction a(0.123456789);
    EXPECT_EQ(makeIdempotencyKey(1700000000000, a), "web_loyw3v28_4fzzzxjy");
    FixedFraction b(0.5);
    // 35 is z in base 36; 0.5 times 36 is 18, which is i, and every later digit is 0, giving eight
    // digits.
    EXPECT_EQ(makeIdempotencyKey(35, b), "web_z_i0000000");
    FixedFraction c(0.9999999999999999);
    // A fraction just below one must still give eight random digits and keep the shape.
    EXPECT_TRUE(std::regex_match(makeIdempotencyKey(0, c), kKeyShape));
}

using GatewayRouting = ChatFixture;

TEST_F(GatewayRouting, StreamGoesToTheGatewayWithoutTheApiKey)
{
    useGateway();
    // Neither the config timeout nor the config model may reach the gateway request, which has no
    // model field here.
    client->updateChatConfig(Json{{"timeout", 1000}, {"model", "ignored-model"}});
    provider.enqueue(FakeResponse::sse({deltaEvent("网关"), "data: [DONE]\n\n"}));
    StreamLog log;
    // A recognisable API key is passed in so the checks below can show it is sent in no header and
    // not in the body.
    client->streamChat(hello(), "sk-secret-api-key-0123456789", log.callbacks());
    settle(log);
    EXPECT_EQ(log.done, std::vector<std::string>{"网关"});
    // The network rule was not consulted for this gateway request.
    EXPECT_TRUE(ruleCalls.empty()) << "gateway requests bypass the network rule";
    ASSERT_EQ(provider.requests().size(), 1u);
    const auto& request = provider.requests()[0];
    EXPECT_EQ(request.path, "/gw/v1/chat/completions") << "trailing slash of the stored address removed";
    // With no token stored, the request has no authorization header at all.
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("content-type"), "application/json");
    for (const auto& [name, value] : request.headers)
        EXPECT_FALSE(value.contains("sk-secret")) << name.toStdString();
    EXPECT_FALSE(request.body.contains("sk-secret"));
    const Json body = request.json();
    std::vector<std::string> order;
    // The expected order is not alphabetical, so this check relies on Json keeping keys in the
    // order they were parsed.
    for (auto it = body.begin(); it != body.end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"messages", "provider", "stream", "idempotency_key"}));
    EXPECT_EQ(body["messages"], Json::parse(R"([{"role":"system","content":"be brief"},{"role":"user","content":"你好"}])"));
    EXPECT_EQ(body["provider"], "deepseek");
    EXPECT_EQ(body["stream"], true);
    EXPECT_TRUE(std::regex_match(body["idempotency_key"].get<std::string>(), kKeyShape));
}

TEST_F(GatewayRouting, StreamTimeOutIsThirtySecondsWhateverTheConfigSays)
{
    useGateway("tok");
    // A config timeout of 1000 would fire long before 30 seconds; the test shows it is ignored in
    // gateway mode.
    client->updateChatConfig(Json{{"timeout", 1000}});
    // A silent response takes the request and never answers, so only the client's own timer can
    // end the stream.
    provider.enqueue(FakeResponse::silent());
    StreamLog log;
    client->streamChat(hello(), "sk-key", log.callbacks());
    ASSERT_TRUE(provider.waitForRequests(1));
    EXPECT_EQ(provider.requests()[0].header("authorization"), "Bearer tok");
    // 29999 ms is one short of the limit; the 20 ms spin gives a wrongly fired timer time to
    // report, and the next millisecond must end the stream with the timeout text.
    clock.advance(29999);
    spinFor(20);
    EXPECT_FALSE(log.settled());
    clock.advance(1);
    settle(log);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].message, "请求超时");
}

TEST_F(GatewayRouting, OneShotIgnoresEndpointAndKeyAndSendsTheCallersModel)
{
    useGateway("tok");
    client->updateChatConfig(Json{{"model", "config-model"}});
    // The three replies show the lookup order: a top-level content wins over choices, then the
    // first choice's message content, and a body with neither gives an empty string, not an error.
    provider.enqueue(FakeResponse::json({{"content", "直接"}, {"choices", {{{"message", {{"content", "no"}}}}}}}));
    provider.enqueue(FakeResponse::json({{"choices", {{{"message", {{"content", "choice"}}}}}}}));
    provider.enqueue(FakeResponse::json({{"id", 1}}));
    CompleteOptions options;
    // An endpoint that would fail if used, so a passing test shows the gateway address was taken
    // instead.
    options.endpoint = "http://127.0.0.1:9/never";
    options.max_tokens = 300;
    options.temperature = 0.5;
    std::vector<std::string> replies;
    for (int i = 0; i < 3; ++i) {
        ReplyLog log;
        client->completeChat(hello(), "sk-secret-api-key-0123456789", "deepseek-chat", options, log.callback());
        ASSERT_TRUE(waitUntil([&] { return !log.replies.empty(); }));
        ASSERT_TRUE(log.replies[0].ok()) << log.replies[0].error().message;
        replies.push_back(log.replies[0].value());
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"直接", "choice", ""}));
    ASSERT_EQ(provider.requests().size(), 3u);
    std::set<std::string> keys;
    for (const auto& request : provider.requests()) {
        EXPECT_EQ(request.path, "/gw/v1/chat/completions");
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        // One-shot requests must not ask for an event stream; sending no accept header also
        // passes.
        EXPECT_FALSE(request.hasHeader("accept") && request.header("accept") == "text/event-stream");
        EXPECT_FALSE(request.body.contains("sk-secret"));
        const Json body = request.json();
        std::vector<std::string> order;
        for (auto it = body.begin(); it != body.end(); ++it)
            order.push_back(it.key());
        // temperature and max_tokens come after idempotency_key and are sent only when set, as the
        // next test checks.
        EXPECT_EQ(order, (std::vector<std::string>{"messages", "model", "provider", "stream", "idempotency_key",
                                                   "temperature", "max_tokens"}));
        EXPECT_EQ(body["model"], "deepseek-chat");
        EXPECT_EQ(body["stream"], false);
        EXPECT_EQ(body["provider"], "deepseek");
        EXPECT_EQ(body["temperature"], 0.5);
        EXPECT_EQ(body["max_tokens"], 300);
        keys.insert(body["idempotency_key"].get<std::string>());
        EXPECT_TRUE(std::regex_match(body["idempotency_key"].get<std::string>(), kKeyShape));
    }
    EXPECT_EQ(keys.size(), 3u) << "a fresh key per request";
}

TEST_F(GatewayRouting, OneShotTimeOutDefaultsToThirtySeconds)
{
    useGateway();
    provider.enqueue(FakeResponse::silent());
    ReplyLog log;
    // Empty options: neither sampling field is sent and the default 30 second limit applies.
    client->completeChat(hello(), "sk-key", "deepseek-chat", {}, log.callback());
    ASSERT_TRUE(provider.waitForRequests(1));
    const Json body = provider.requests()[0].json();
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("max_tokens"));
    clock.advance(29999);
    spinFor(20);
    EXPECT_TRUE(log.replies.empty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !log.replies.empty(); }));
    ASSERT_FALSE(log.replies[0].ok());
    // One-shot time-outs carry the name Error and the same text as the stream path.
    EXPECT_EQ(log.replies[0].error().name, "Error");
    EXPECT_EQ(log.replies[0].error().message, "请求超时");
}

using GatewayStream = ChatFixture;

TEST_F(GatewayStream, ErrorEventDeliversTheFragmentThenFails)
{
    useGateway();
    // A single event carrying both a content fragment and an error string.
    const QByteArray both = R"(data: {"choices":[{"delta":{"content":"部分"}}],"error":"额度已用完"})" "\n\n";
    provider.enqueue(FakeResponse::sse({deltaEvent("前"), both, deltaEvent("之后")}).delay(10));
    StreamLog log;
    client->streamChat(hello(), "sk-key", log.callbacks());
    settle(log);
    // The fragment in the failing event is delivered before the error, and the event after it
    // never reaches the log.
    EXPECT_EQ(log.chunks, (std::vector<std::string>{"前", "部分"}));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].message, "额度已用完");
    EXPECT_TRUE(log.done.empty());

    // The unterminated last line gives its fragment; its error is not looked at.
    provider.enqueue(FakeResponse::sse({deltaEvent("a"), both.trimmed()}));
    StreamLog last;
    client->streamChat(hello(), "sk-key", last.callbacks());
    settle(last);
    // The done text joins the fragments: a, then the fragment of the unterminated last event.
    EXPECT_EQ(last.done, std::vector<std::string>{"a部分"});
    EXPECT_TRUE(last.errors.empty());

    // Direct mode reads the same event and ignores its error.
    mode->setConnectMode("local");
    provider.enqueue(FakeResponse::sse({both, deltaEvent("b")}));
    StreamLog direct;
    client->streamChat(hello(), "sk-key", direct.callbacks());
    settle(direct);
    EXPECT_EQ(direct.done, std::vector<std::string>{"部分b"});
}

TEST_F(GatewayStream, NonStreamBodies)
{
    useGateway();
    // A plain JSON body in gateway mode is one whole reply, sent as a single chunk and as the done
    // text; a body that is not JSON fails with the parse-failure prefix and no chunk.
    provider.enqueue(FakeResponse::json({{"content", "整段"}}));
    provider.enqueue(FakeResponse::raw(200, "application/json", {"{broken"}));
    StreamLog ok;
    client->streamChat(hello(), "sk-key", ok.callbacks());
    settle(ok);
    EXPECT_EQ(ok.chunks, std::vector<std::string>{"整段"});
    EXPECT_EQ(ok.done, std::vector<std::string>{"整段"});
    StreamLog bad;
    client->streamChat(hello(), "sk-key", bad.callbacks());
    settle(bad);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].message.rfind("解析响应失败: ", 0), 0u) << bad.errors[0].message;
    EXPECT_TRUE(bad.chunks.empty());
}

TEST_F(GatewayStream, FailedStatusTexts)
{
    useGateway();
    struct Case {
        FakeResponse response;
        std::string text;
    };
    // Failure text is detail when it is a string, even if error is also present, else error; a
    // non-string detail is sent as compact JSON; a JSON body with neither gives HTTP and the
    // status; a non-JSON body is passed through as raw text, and an empty one gives HTTP and the
    // status.
    const std::vector<Case> cases = {
        {FakeResponse::json({{"detail", "Invalid token"}, {"error", "unused"}}, 401), "Invalid token"},
        {FakeResponse::json({{"error", "Rate limit"}}, 429), "Rate limit"},
        {FakeResponse::json({{"detail", {{{"loc", {"body"}}, {"msg", "field required"}}}}}, 422),
         R"([{"loc":["body"],"msg":"field required"}])"},
        {FakeResponse::json({{"message", "neither"}}, 500), "HTTP 500"},
        {FakeResponse::raw(502, "text/html", {"Bad gateway page"}), "Bad gateway page"},
        {FakeResponse::raw(503, "", {}), "HTTP 503"},
    };
    for (const auto& c : cases) {
        provider.enqueue(c.response);
        StreamLog log;
        client->streamChat(hello(), "sk-key", log.callbacks());
        settle(log);
        ASSERT_EQ(log.errors.size(), 1u) << c.text;
        EXPECT_EQ(log.errors[0].name, "Error");
        EXPECT_EQ(log.errors[0].message, c.text);

        // The same response is queued again so the one-shot call must produce the same text.
        provider.enqueue(c.response);
        ReplyLog reply;
        client->completeChat(hello(), "sk-key", "deepseek-chat", {}, reply.callback());
        ASSERT_TRUE(waitUntil([&] { return !reply.replies.empty(); }));
        ASSERT_FALSE(reply.replies[0].ok());
        EXPECT_EQ(reply.replies[0].error().message, c.text);
    }
}

TEST_F(GatewayStream, AbortBeforeAndDuringTheStream)
{
    useGateway();
    provider.enqueue(FakeResponse::silent());
    StreamLog early;
    StreamHandle first = client->streamChat(hello(), "sk-key", early.callbacks());
    ASSERT_TRUE(provider.waitForRequests(1));
    // Aborting before any data still gives one done outcome, an empty string, and no error.
    first.abort();
    settle(early);
    EXPECT_EQ(early.done, std::vector<std::string>{""});

    // The test waits for the first chunk before aborting, so the abort lands mid-stream; the
    // fragment received so far becomes the done text and no error is reported.
    provider.enqueue(FakeResponse::sse({deltaEvent("一半")}).held());
    StreamLog mid;
    StreamHandle second = client->streamChat(hello(), "sk-key", mid.callbacks());
    ASSERT_TRUE(waitUntil([&] { return !mid.chunks.empty(); }));
    second.abort();
    settle(mid);
    EXPECT_EQ(mid.done, std::vector<std::string>{"一半"});
    EXPECT_TRUE(mid.errors.empty());
}

TEST_F(GatewayStream, TransportFailureTexts)
{
    // Nothing is expected to listen on loopback port 1, so both calls meet a transport failure.
    store->set(ConnectionMode::kUrlKey, "http://127.0.0.1:1");
    mode->setConnectMode("gateway");
    StreamLog stream;
    client->streamChat(hello(), "sk-key", stream.callbacks());
    ReplyLog reply;
    client->completeChat(hello(), "sk-key", "deepseek-chat", {}, reply.callback());
    settle(stream);
    ASSERT_TRUE(waitUntil([&] { return !reply.replies.empty(); }));
    ASSERT_EQ(stream.errors.size(), 1u);
    const std::string streamText = stream.errors[0].message;
    // The stream path puts the network-error prefix in front of the transport's text.
    EXPECT_EQ(streamText.rfind("网络错误: ", 0), 0u);
    ASSERT_FALSE(reply.replies[0].ok());
    // One-shot failures pass through with the transport's own text.
    EXPECT_EQ("网络错误: " + reply.replies[0].error().message, streamText);
}

} // namespace
} // namespace orvalis::test
