// Event-stream reading speed on a long chat-completion transcript, fed in network-sized pieces.
// The transcript is written to a file so the Node peer (bench/peers/sse_peer.mjs) reads the very
// same bytes: sse_reader_bench --transcript=PATH [benchmark flags].
#include "model/SseReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

using namespace orvalis;

namespace {

// The target size is 50 MiB. The generator stops only after finishing the reply that crosses it,
// so the transcript always ends on a whole reply and is slightly longer than the target.
constexpr std::size_t kTranscriptBytes = 50u * 1024 * 1024;
// Pieces of 16 KiB mean that event lines regularly straddle two feed() calls. This exercises how
// the reader carries a partial line from one piece to the next.
constexpr std::size_t kPieceBytes = 16 * 1024;

// This is the default file. main() replaces it with the value of --transcript= before
// loadOrWrite() reads or writes it.
std::string g_path = "sse_transcript.txt";
std::string g_transcript;

// A deterministic mix of what providers send: English and Chinese fragments, escapes, role and
// finish events, usage, keep-alive comments and [DONE] between replies.
std::string makeTranscript()
{
    static const char* english[] = {"The", " quick", " answer", " is", " that", " streaming", " works", ",", " and",
                                    " tokens", " arrive", " one", " by", " one", ".", " Here", " `code`", " **bold**"};
    static const char* chinese[] = {"你好", "，", "这是", "一个", "流式", "回复", "。", "我们", "逐字", "显示",
                                    "内容", "：", "模型", "正在", "思考", "结果", "如下", "“引号”"};
    static const char* escapes[] = {"\\n", "\\n\\n", "\\\"", "\\t", "\\u4f60"};
    // The fixed seed makes regeneration produce byte-identical transcripts on every run.
    std::mt19937 random(20261213);
    std::string out;
    out.reserve(kTranscriptBytes + 4096);
    long reply = 0;
    // Each pass writes one whole reply: a role event with empty content, then 50 to 449 content
    // events, then a stop event with usage, then [DONE]. For example, random() % 400 = 123 gives
    // 173 fragments, with completion_tokens 173 and total_tokens 204.
    while (out.size() < kTranscriptBytes) {
        const std::string id = "chatcmpl-" + std::to_string(100000 + reply++);
        const std::string head = R"({"id":")" + id +
                                 R"(","object":"chat.completion.chunk","created":1765584000,"model":"deepseek-chat",)"
                                 R"("system_fingerprint":"fp_8802369eaa_prod0820_fp8_kvcache","choices":[{"index":0,"delta":)";
        out += "data: " + head + R"({"role":"assistant","content":""},"logprobs":null,"finish_reason":null}]})" "\n\n";
        const int fragments = 50 + static_cast<int>(random() % 400);
        for (int i = 0; i < fragments; ++i) {
            std::string text;
            // A pick of 0–44 selects an English fragment (45%), 45–91 selects a Chinese one (47%),
            // and 92–99 selects a JSON escape sequence (8%).
            const unsigned pick = random() % 100;
            if (pick < 45)
                text = english[random() % std::size(english)];
            else if (pick < 92)
                text = chinese[random() % std::size(chinese)];
            else
                text = escapes[random() % std::size(escapes)];
            out += "data: " + head + R"({"content":")" + text + R"("},"logprobs":null,"finish_reason":null}]})" "\n\n";
            // About one content event in 200 is followed by a comment line, which carries no data
            // for the reader.
            if (random() % 200 == 0)
                out += ": keep-alive\n\n";
        }
        out += "data: " + head +
               R"({"content":""},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":31,)"
               R"("completion_tokens":)" + std::to_string(fragments) + R"(,"total_tokens":)" +
               std::to_string(fragments + 31) + "}}\n\n";
        out += "data: [DONE]\n\n";
    }
    return out;
}

// A non-empty existing file is reused as is, even if it was made by a different generator. A
// missing or empty file is regenerated and written back. The function returns false only when that
// write fails.
bool loadOrWrite()
{
    std::ifstream in(g_path, std::ios::binary);
    if (in) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        g_transcript = buffer.str();
        if (!g_transcript.empty())
            return true;
    }
    g_transcript = makeTranscript();
    std::ofstream out(g_path, std::ios::binary);
    out.write(g_transcript.data(), static_cast<std::streamsize>(g_transcript.size()));
    return static_cast<bool>(out);
}

void ReadChatStream(benchmark::State& state)
{
    std::size_t replyBytes = 0;
    std::size_t fragments = 0;
    for (auto _ : state) {
        std::string full;
        fragments = 0;
        // Only events with non-empty content are counted. The role event and the stop event both
        // carry empty content, so they add nothing to full or fragments. The handler returns true
        // for every event.
        SseReader reader(SseReader::ChatEventHandler([&](const ChatEvent& event) {
            if (!event.content.empty()) {
                full.append(event.content);
                ++fragments;
            }
            return true;
        }));
        // The last piece is shorter whenever the size is not a multiple of 16 KiB, because substr
        // clamps the count to the remaining bytes.
        for (std::size_t at = 0; at < g_transcript.size(); at += kPieceBytes)
            reader.feed(std::string_view(g_transcript).substr(at, kPieceBytes));
        // finish() is called once, after the last piece, on a reader that is built fresh for each
        // iteration.
        reader.finish();
        replyBytes = full.size();
        benchmark::DoNotOptimize(full.data());
    }
    // Every iteration feeds the whole transcript, so the bytes processed are iterations ×
    // transcript size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_transcript.size()));
    // Both counters are reset inside each iteration, so they report only the last pass.
    state.counters["reply_bytes"] = static_cast<double>(replyBytes);
    state.counters["fragments"] = static_cast<double>(fragments);
}
BENCHMARK(ReadChatStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // "--transcript=" is 13 characters long. Only the first such flag is taken, and it is
        // removed by shifting the later arguments left, so benchmark::Initialize never sees it.
        if (std::strncmp(argv[i], "--transcript=", 13) == 0) {
            g_path = argv[i] + 13;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!loadOrWrite()) {
        std::fprintf(stderr, "cannot write the transcript to %s\n", g_path.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
