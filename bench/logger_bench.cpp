// Logging throughput with 1 KB masked messages: the background writer that tracks file sizes
// against the naïve way of re-reading the day file for every record; and what one log call costs
// its caller.
#include "core/Clock.h"
#include "setup/Logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvalis;

namespace {

constexpr int kBatch = 2000;

std::string message(int i)
{
    std::string text = "request " + std::to_string(i) + " GET /v1/models?api_key=abc123&page=2 Authorization: Bearer eyJ0eXAi ";
    text.resize(1024, 'x');
    return text;
}

const Json& meta()
{
    static const Json value{{"user", {{"id", 7}, {"accessToken", "t0k3n"}}}, {"items", {1, 2, 3}}};
    return value;
}

// What the naïve writer does for every record: mask, build, read the whole day file to test its
// length, then append.
void naiveWrite(const QString& dir, const std::string& text)
{
    Json record{{"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
                {"level", "INFO"},
                {"module", "bench"},
                {"message", maskMessage(text)},
                {"meta", maskMeta(meta())}};
    const std::string line = dumpJson(record) + "\n";
    const QString path = QDir(dir).filePath(LogSink::dayFileName(QDate::currentDate()));
    QFile file(path);
    qint64 length = 0;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        length = utf16Length(all.constData(), all.size());
        file.close();
    }
    QFile out(length > LogSink::kFileLimit ? path + ".1" : path);
    if (out.open(QIODevice::Append))
        out.write(line.data(), static_cast<qint64>(line.size()));
}

} // namespace

static void LoggerTrackedSize(benchmark::State& state)
{
    RealClock clock;
    for (auto _ : state) {
        QTemporaryDir dir;
        LogSink sink(dir.path(), clock, false);
        Logger log("bench", &sink);
        for (int i = 0; i < kBatch; ++i)
            log.info(message(i), meta());
        sink.flush();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(LoggerTrackedSize)->Unit(benchmark::kMillisecond)->UseRealTime();

static void LoggerNaiveReread(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        for (int i = 0; i < kBatch; ++i)
            naiveWrite(dir.path(), message(i));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(LoggerNaiveReread)->Unit(benchmark::kMillisecond)->UseRealTime();

static void LogCallCallerSide(benchmark::State& state)
{
    RealClock clock;
    QTemporaryDir dir;
    LogSink sink(dir.path(), clock, false);
    Logger log("bench", &sink);
    const std::string text = message(1);
    int n = 0;
    for (auto _ : state) {
        log.info(text, meta());
        if (++n % 1000 == 0) {
            state.PauseTiming();
            sink.flush(); // keep the queue short so the measure is the call, not memory growth
            state.ResumeTiming();
        }
    }
}
BENCHMARK(LogCallCallerSide)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
