// The bridge's door: who gets service (run key, Host, Origin) and what hostile messages do.
#include "host/Bridge.h"
#include "host/RunKey.h"
#include "support/EventLoop.h"
#include "support/RawWebSocket.h"
#include "support/ServeProcess.h"

#include <gtest/gtest.h>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Tests the bridge's door rules at three levels: run-key generation and comparison, parsing of
// single request messages, and a Bridge object driven through client callbacks. It then checks a
// real serve-mode process reached over raw HTTP and WebSocket, testing Host and Origin headers,
// served routes, keyed and unkeyed messages, event fan-out and SIGTERM shutdown. The serve-mode
// tests share one process for the whole suite. kKey has the run-key shape of 32 hex characters and
// serves as the expected key in the parser and Bridge tests.
const QByteArray kKey = "00112233445566778899aabbccddeeff";

TEST(RunKey, IsThirtyTwoHexCharactersAndDiffersPerRun)
{
    const QByteArray a = makeRunKey();
    const QByteArray b = makeRunKey();
    EXPECT_EQ(a.size(), 32);
    // Decoding and re-encoding gives back the same text only if every character is a lowercase hex
    // digit.
    EXPECT_TRUE(QByteArray::fromHex(a).toHex() == a);
    EXPECT_NE(a, b);
    EXPECT_TRUE(constantTimeEquals(a, a));
    EXPECT_FALSE(constantTimeEquals(a, b));
    EXPECT_FALSE(constantTimeEquals(a, a.left(31)));
    EXPECT_FALSE(constantTimeEquals(a, a + a));
    // Even two equal empty values compare as unequal.
    EXPECT_FALSE(constantTimeEquals(QByteArray(), QByteArray()));
}

TEST(ParseBridgeRequest, RefusesEveryMalformedOrUnkeyedMessage)
{
    // The params string alone is 2 << 20 = 2,097,152 characters, beyond what the parser accepts.
    const std::string huge = R"({"id":1,"key":")" + kKey.toStdString() + R"(","method":"app.hello","params":{"x":")"
        + std::string(2 << 20, 'a') + "\"}}";
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Only 70 levels of nesting inside params, in a short message, is still refused.
    const std::string deepInParams = R"({"id":1,"key":")" + kKey.toStdString() + R"(","method":"a","params":)"
        + std::string(70, '[') + std::string(70, ']') + "}";
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"not json", "hello"},
        {"array", "[1,2,3]"},
        {"missing key", R"({"id":1,"method":"app.hello"})"},
        {"wrong key", R"({"id":1,"key":"ffffffffffffffffffffffffffffffff","method":"app.hello"})"},
        {"key twice", R"({"id":1,"key":")" + kKey.toStdString() + R"(","key":")" + kKey.toStdString() + R"(","method":"app.hello"})"},
        {"key repeated inside its value", R"({"id":1,"key":")" + (kKey + kKey).toStdString() + R"(","method":"app.hello"})"},
        {"key not text", R"({"id":1,"key":12,"method":"app.hello"})"},
        {"no id", R"({"key":")" + kKey.toStdString() + R"(","method":"app.hello"})"},
        {"text id", R"({"id":"1","key":")" + kKey.toStdString() + R"(","method":"app.hello"})"},
        {"no method", R"({"id":1,"key":")" + kKey.toStdString() + R"("})"},
        {"huge", huge},
        {"deeply nested", deep},
        {"too deep params", deepInParams},
        {"truncated", R"({"id":1,"key":")" + kKey.toStdString() + R"(","method":"app.he)"},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(parseBridgeRequest(QByteArrayView(c.text.data(), qsizetype(c.text.size())), kKey)) << c.name;

    // A "key" that appears inside a string value is not a second key field, so this message is
    // accepted.
    const std::string good = R"({"id":7,"key":")" + kKey.toStdString() + R"(","method":"chat.sendMessage","params":{"text":"{\"key\":1}"}})";
    const auto request = parseBridgeRequest(QByteArrayView(good.data(), qsizetype(good.size())), kKey);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 7);
    EXPECT_EQ(request->method, "chat.sendMessage");
    EXPECT_EQ(request->params["text"], "{\"key\":1}");
}

TEST(Bridge, RepliesToTheAskerAndSendsEventsOnlyToClientsWithTheKey)
{
    BridgeRegistry registry;
    // The event is emitted before the handler returns, so the event reaches the asker ahead of the
    // reply.
    registry.addSync("echo", [&registry](const Json& params) -> Result<Json> {
        registry.emitEvent("echoed", params);
        return params;
    });
    Bridge bridge(registry, kKey);
    std::vector<QByteArray> toA, toB;
    bool bClosed = false;
    // connectClient takes a send callback and a close callback and returns the client's number.
    const int a = bridge.connectClient([&](const QByteArray& t) { toA.push_back(t); }, [] {});
    const int b = bridge.connectClient([&](const QByteArray& t) { toB.push_back(t); }, [&] { bClosed = true; });

    bridge.receive(a, QByteArray(R"({"id":1,"key":")" + kKey + R"(","method":"echo","params":{"v":1}})"));
    ASSERT_EQ(toA.size(), 2u); // the event, then the reply
    EXPECT_EQ(parseJson(toA[0].toStdString())->at("event"), "echoed");
    EXPECT_EQ(parseJson(toA[1].toStdString())->at("result")["v"], 1);
    EXPECT_TRUE(toB.empty()) << "a client that never showed the key must not see events";

    // A wrong key closes the client, sends it nothing and removes it from the count.
    bridge.receive(b, QByteArray(R"({"id":1,"key":"bad","method":"echo"})"));
    EXPECT_TRUE(bClosed);
    EXPECT_TRUE(toB.empty());
    EXPECT_EQ(bridge.clientCount(), 1u);

    // A client that has shown the key gets an error reply for an unknown method and stays
    // connected.
    bridge.receive(a, QByteArray(R"({"id":2,"key":")" + kKey + R"(","method":"nope"})"));
    const auto error = parseJson(toA.back().toStdString());
    EXPECT_EQ((*error)["error"]["name"], "BridgeError");
    EXPECT_EQ((*error)["error"]["code"], "UNKNOWN_METHOD");
    // Params given as an array still get a reply carrying the request's id.
    bridge.receive(a, QByteArray(R"({"id":3,"key":")" + kKey + R"(","method":"echo","params":[1]})"));
    EXPECT_EQ(parseJson(toA.back().toStdString())->at("id"), 3);
}

class ServeModeTest : public ::testing::Test {
protected:
    // One server process is started for the whole suite, so every test below talks to the same
    // process.
    static void SetUpTestSuite() { s_server = new ServeProcess(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // Builds a Host header value of the form name:port for the running server.
    static QByteArray host(const char* name) { return QByteArray(name) + ":" + QByteArray::number(s_server->port()); }
    // Plain concatenation with no escaping, so key, method and params must already be valid JSON
    // fragments.
    static QByteArray request(int id, const QByteArray& key, const char* method, const char* params = "{}")
    {
        return "{\"id\":" + QByteArray::number(id) + ",\"key\":\"" + key + "\",\"method\":\"" + method
            + "\",\"params\":" + params + "}";
    }
    static ServeProcess* s_server;
};
ServeProcess* ServeModeTest::s_server = nullptr;

TEST_F(ServeModeTest, AcceptsOnlyHostHeadersThatNameTheServer)
{
    ASSERT_TRUE(s_server->started());
    // Each loopback spelling is accepted when paired with the server's own port.
    for (const char* good : {"localhost", "127.0.0.1", "[::1]"}) {
        const auto [status, response] = rawGet(s_server->port(), "/", host(good));
        EXPECT_EQ(status, 200) << good;
        EXPECT_FALSE(response.contains(s_server->key())) << "the run key must never be in a served file";
        EXPECT_TRUE(response.contains("Content-Security-Policy: default-src 'self'; script-src 'self'"));
    }
    // A foreign name, a suffix attack, the right name with the wrong port, a foreign name with the
    // right port, and an empty Host are all refused.
    for (const QByteArray& bad : {QByteArray("evil.com"), QByteArray("localhost.evil.com"), QByteArray("127.0.0.1:9999"),
                                  QByteArray("evil.com:") + QByteArray::number(s_server->port()), QByteArray()}) {
        EXPECT_EQ(rawGet(s_server->port(), "/", bad).first, 421) << bad.constData();
        RawWebSocket socket;
        // The same Host rule stops the WebSocket upgrade, which would otherwise answer 101.
        EXPECT_NE(socket.handshake(s_server->port(), bad, "http://" + bad), 101) << bad.constData();
    }
}

TEST_F(ServeModeTest, ServesRoutesAsTheDocumentAndNothingOutsideTheTable)
{
    EXPECT_EQ(rawGet(s_server->port(), "/settings", host("127.0.0.1")).first, 200);
    EXPECT_EQ(rawGet(s_server->port(), "/no-such-file.js", host("127.0.0.1")).first, 404);
    // Path traversal, raw or under /assets, finds nothing outside the served table.
    EXPECT_EQ(rawGet(s_server->port(), "/../../etc/passwd", host("127.0.0.1")).first, 404);
    EXPECT_EQ(rawGet(s_server->port(), "/assets/../../store.db", host("127.0.0.1")).first, 404);
}

TEST_F(ServeModeTest, WebSocketNeedsItsOwnOrigin)
{
    const QByteArray own = host("127.0.0.1");
    const struct {
        QByteArray origin;
        bool accepted;
    } cases[] = {
        {"http://" + own, true},
        {"http://" + host("localhost"), false}, // another spelling than the page's own Host
        {"http://" + own + ".evil.com", false},
        {"http://evil.com", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases) {
        RawWebSocket socket;
        EXPECT_EQ(socket.handshake(s_server->port(), own, c.origin) == 101, c.accepted) << c.origin.constData();
    }
}

TEST_F(ServeModeTest, WrongMissingOrRepeatedKeyGetsNoServiceAndHostileMessagesNeverCrash)
{
    const QByteArray own = host("127.0.0.1");
    const QByteArray key = s_server->key();
    // A wrong key, a missing key, a repeated key, empty text, non-JSON, deep nesting and a 3 MiB
    // param are each answered with silence and then a close.
    const QByteArray noService[] = {
        request(1, "0123456789abcdef0123456789abcdef", "app.hello"),
        "{\"id\":1,\"method\":\"app.hello\"}",
        "{\"id\":1,\"key\":\"" + key + "\",\"key\":\"" + key + "\",\"method\":\"app.hello\"}",
        "",
        "not json at all",
        QByteArray(100000, '[') + QByteArray(100000, ']'),
        "{\"id\":1,\"key\":\"" + key + "\",\"method\":\"app.hello\",\"params\":\"" + QByteArray(3 << 20, 'x') + "\"}",
    };
    for (const QByteArray& message : noService) {
        RawWebSocket socket;
        ASSERT_EQ(socket.handshake(s_server->port(), own, "http://" + own), 101);
        socket.sendText(message);
        // No text may arrive within 1500 ms.
        EXPECT_EQ(socket.readText(1500), std::nullopt) << message.left(60).constData();
        EXPECT_TRUE(socket.waitClosed()) << message.left(60).constData();
        // The process keeps running after every hostile message.
        EXPECT_TRUE(s_server->isRunning());
    }

    RawWebSocket socket;
    ASSERT_EQ(socket.handshake(s_server->port(), own, "http://" + own), 101);
    // A fresh connection with the right key is still served afterward.
    socket.sendText(request(5, key, "app.hello"));
    const auto reply = socket.readText();
    ASSERT_TRUE(reply);
    const auto json = parseJson(reply->toStdString());
    EXPECT_EQ((*json)["id"], 5);
    EXPECT_EQ((*json)["result"]["mode"], "serve");
    EXPECT_EQ((*json)["result"]["version"], "0.1.0");
}

TEST_F(ServeModeTest, EventsReachEveryAuthenticatedClient)
{
    const QByteArray own = host("127.0.0.1");
    RawWebSocket first, second, stranger;
    // All three sockets complete the handshake, but only first and second then send the key.
    for (RawWebSocket* socket : {&first, &second, &stranger})
        ASSERT_EQ(socket->handshake(s_server->port(), own, "http://" + own), 101);
    first.sendText(request(1, s_server->key(), "app.hello"));
    ASSERT_TRUE(first.readText());
    second.sendText(request(1, s_server->key(), "app.hello"));
    ASSERT_TRUE(second.readText());

    first.sendText(request(2, s_server->key(), "theme.setMode", R"({"mode":"dark"})"));
    // The next message second receives is the event caused by first's theme change.
    const auto event = second.readText();
    ASSERT_TRUE(event);
    EXPECT_EQ(*parseJson(event->toStdString()), (Json{{"event", "theme.changed"}, {"data", {{"mode", "dark"}}}}));
    // stranger passed the handshake but never showed the key, so nothing reaches it within 500 ms.
    EXPECT_EQ(stranger.readText(500), std::nullopt);
}

TEST(ServeModeShutdown, SigtermEndsTheProcessCleanly)
{
    ServeProcess server;
    ASSERT_TRUE(server.started());
    // terminate yields exit code 0, and the process ends with a normal exit rather than a crash.
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit);
}

} // namespace
