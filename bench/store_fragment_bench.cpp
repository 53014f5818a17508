// Store cost of one streamed fragment, with a short and a long stored history. The row-backed
// list must stay flat; the whole-value rewrite it replaced is measured beside it as the peer.
#include "core/LocalStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvalis;

namespace {

// Even indices get the role "user" and odd ones "assistant". The id "msg_" plus the index matches
// the row key used by the row list.
Json message(long long i, const std::string& content)
{
    return Json{{"id", "msg_" + std::to_string(i)}, {"role", i % 2 ? "assistant" : "user"},
                {"content", content}, {"timestamp", 1700000000000LL + i}, {"status", "done"}};
}

// Every seeded message carries 400 characters, so the whole-value rewrite serialises roughly 400
// bytes per message of history on every fragment.
const std::string kTypical(400, 'x');

void FragmentRowUpdate(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    StoredList& list = store->list("orvalis_messages");
    for (long long i = 0; i < state.range(0); ++i)
        list.append("msg_" + std::to_string(i), message(i, kTypical));
    // The reply starts empty. Each iteration appends "片段" (6 UTF-8 bytes), so after 1000
    // iterations the reply holds 6000 bytes in both benchmarks, and its growth is common to both.
    Json reply = message(state.range(0), "");
    list.append(reply["id"], reply);
    std::string content;
    for (auto _ : state) {
        content += "片段";
        reply["content"] = content;
        // Only the reply's own row is rewritten, whatever range(0) is.
        list.update(reply["id"], reply);
    }
    state.SetLabel(std::to_string(state.range(0)) + " stored messages");
}
BENCHMARK(FragmentRowUpdate)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

void FragmentWholeValueRewrite(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    Json all = Json::array();
    for (long long i = 0; i < state.range(0); ++i)
        all.push_back(message(i, kTypical));
    all.push_back(message(state.range(0), ""));
    std::string content;
    for (auto _ : state) {
        content += "片段";
        all.back()["content"] = content;
        // The whole array, including every seeded message, is serialised and stored again for each
        // fragment.
        store->set("orvalis_messages_whole", dumpJson(all));
    }
    state.SetLabel(std::to_string(state.range(0)) + " stored messages");
}
BENCHMARK(FragmentWholeValueRewrite)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
