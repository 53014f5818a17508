// Posting one group chat message (record, event, store row) with a short and a long stored
// history. The row-backed list must stay flat; writing the whole list as one value, which the
// row list replaces, is measured beside it as the peer.
#include "agents/GroupChatEngine.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "safety/NetworkRule.h"
#include "shell/ShellSettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace orvalis;

namespace {

// Builds the stored shape of one group chat message. Odd indices go to agent "cc" and even ones to
// "boss", so a seeded history mixes two speakers. The id is "grp_" plus the index, which is the
// same key that seed() uses for the row.
Json record(long long i)
{
    const std::string id = "grp_" + std::to_string(i);
    return Json{{"id", id}, {"agentId", i % 2 ? "cc" : "boss"}, {"agentName", i % 2 ? "CC" : "阿塔"},
                {"agentIcon", i % 2 ? "🏗️" : "👑"}, {"content", "这是第 " + std::to_string(i) + " 条消息，内容长度接近日常对话。"},
                {"timestamp", 1700000000000LL + i}, {"mentions", Json::array()}};
}

void seed(LocalStore& store, long long count)
{
    StoredList& list = store.list(GroupChatEngine::kMessagesKey);
    // All appends share one explicit transaction, so seeding 10000 rows costs one commit rather
    // than one per row.
    sqlite3_exec(store.handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (long long i = 0; i < count; ++i)
        list.append("grp_" + std::to_string(i), record(i));
    sqlite3_exec(store.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

void PostMessage(benchmark::State& state)
{
    QTemporaryDir dir;
    // open() returns a result whose value is moved out. The store file sits inside dir, which is
    // removed when the function returns.
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    seed(*store, state.range(0));
    ManualClock clock;
    SeededRandom random(1);
    QNetworkAccessManager network;
    ConnectionMode mode(*store);
    GatewayClient gateway(network, clock, random);
    ChatClient client(network, clock, mode, gateway, NetworkRule{}); // never called here
    ApiKeyStore apiKey(*store);
    ShellSettings shell(*store);
    std::size_t eventBytes = 0;
    // The event sink only adds up data.size(), the element count of each event's JSON. Event
    // delivery therefore costs almost nothing, and DoNotOptimize keeps the sum alive.
    GroupChatEngine engine(*store, clock, random, client, apiKey, shell,
                           [&](const std::string&, const Json& data) { eventBytes += data.size(); });
    // The engine is opened before the timed loop, so loading the seeded history is not part of the
    // measure.
    engine.open();
    for (auto _ : state)
        engine.addAgentMessage("cc", "收到，我看一下 @小灵 的方案。");
    benchmark::DoNotOptimize(eventBytes);
    state.SetLabel(std::to_string(state.range(0)) + " stored messages");
}
// The 100 and 10000 arguments give a short and a long history. A flat row-backed list shows about
// the same time per post for both.
BENCHMARK(PostMessage)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void PostMessageWholeListRewrite(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    Json all = Json::array();
    for (long long i = 0; i < state.range(0); ++i)
        all.push_back(record(i));
    for (auto _ : state) {
        all.push_back(record(state.range(0)));
        store->set("orvalis-group-chat-whole", dumpJson(all));
        // The record pushed at the start of the step is removed again, so every rewrite serialises
        // range(0) + 1 records and the measure does not drift as iterations accumulate.
        all.erase(all.size() - 1); // the same length at every step
    }
    state.SetLabel(std::to_string(state.range(0)) + " stored messages");
}
BENCHMARK(PostMessageWholeListRewrite)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
