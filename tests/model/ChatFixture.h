/*
 * Sets up a gtest fixture in which a ChatClient reaches a FakeProvider through a real
 * QNetworkAccessManager, with a ManualClock driving time-outs and a LocalStore holding the routing
 * settings. SetUp opens the store first, then builds ConnectionMode on it, then the GatewayClient,
 * and last the ChatClient, which takes references to all of them. The network rule given to the
 * client records each URL it is asked about in ruleCalls and answers with refusal. StreamLog and
 * ReplyLog collect callbacks so tests can check the order and number of outcomes.
 */
#pragma once
// A chat client wired to a loopback fake provider, a manual clock and a scratch store.
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ChatClient.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "support/EventLoop.h"
#include "support/FakeProvider.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orvalis::test {

// Everything a stream reported, for asserting order and the one-outcome rule.
struct StreamLog {
    std::vector<std::string> chunks;
    std::vector<std::string> done;
    std::vector<ErrorValue> errors;

    // The lambdas capture this, so a log must outlive the request it is handed to; each callback
    // only appends, in arrival order.
    StreamCallbacks callbacks()
    {
        return {[this](const std::string& f) { chunks.push_back(f); }, [this](const std::string& r) { done.push_back(r); },
                [this](const ErrorValue& e) { errors.push_back(e); }};
    }
    // Settled once either a done text or an error has arrived; outcomes() counts both so a test
    // can require exactly one.
    bool settled() const { return !done.empty() || !errors.empty(); }
    std::size_t outcomes() const { return done.size() + errors.size(); }
};

struct ReplyLog {
    std::vector<Result<std::string>> replies;
    ReplyCallback callback()
    {
        // Successes and failures are appended alike; tests wait for a non-empty vector and read
        // its first entry.
        return [this](const Result<std::string>& reply) { replies.push_back(reply); };
    }
};

class ChatFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before any use of the store if the directory or database
        // could not be made.
        ASSERT_TRUE(dir.isValid());
        auto opened = LocalStore::open(dir.filePath("store.db"));
        ASSERT_TRUE(opened.ok());
        store = std::move(opened.value());
        mode = std::make_unique<ConnectionMode>(*store);
        gateway = std::make_unique<GatewayClient>(network, clock, random);
        client = std::make_unique<ChatClient>(network, clock, *mode, *gateway,
                                              [this](const std::string& url) -> std::optional<ErrorValue> {
                                                  ruleCalls.push_back(url);
                                                  return refusal;
                                              });
        client->updateChatConfig(Json{{"endpoint", provider.url("/chat/completions")}});
    }

    // The stored address keeps a trailing slash that gateway tests expect to be stripped; the
    // token key is written only when a token is given.
    void useGateway(const std::optional<std::string>& token = std::nullopt)
    {
        store->set(ConnectionMode::kUrlKey, provider.url("/gw/"));
        if (token)
            store->set(ConnectionMode::kAccessTokenKey, *token);
        mode->setConnectMode("gateway");
    }

    static CompletionMessages hello() { return {{"system", "be brief"}, {"user", "你好"}}; }

    // Waits for the outcome, then lets the loop run a little to catch a second one.
    static void settle(const StreamLog& log)
    {
        // ASSERT inside this void helper returns only from the helper, so the calling test goes on
        // after a failed wait.
        ASSERT_TRUE(waitUntil([&] { return log.settled(); }));
        spinFor(30);
    }

    // Members are destroyed in reverse order, so client, gateway and mode go before the network
    // and store they hold references to.
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    ManualClock clock;
    // The fixed seed makes the random source repeat from run to run.
    SeededRandom random{7};
    QNetworkAccessManager network;
    FakeProvider provider;
    std::unique_ptr<ConnectionMode> mode;
    std::unique_ptr<GatewayClient> gateway;
    std::unique_ptr<ChatClient> client;
    std::vector<std::string> ruleCalls;
    std::optional<ErrorValue> refusal;
};

// One chat-completion stream event carrying a content fragment.
inline QByteArray deltaEvent(const std::string& content)
{
    // The triple braces make choices an array holding one object; the trailing blank line closes
    // the event.
    return QByteArray::fromStdString("data: " + Json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n");
}

} // namespace orvalis::test
