// Store, clock, ids and the bridge registry: the pieces every service stands on.
#include "core/BridgeRegistry.h"
#include "core/Clock.h"
#include "core/Ids.h"
#include "core/LocalStore.h"
#include "core/Random.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;

namespace {

// Exercises the shared foundation on its own: the local store and its file permissions, error
// values for a file that is not a database, in-place updates of a stored list, record id shape and
// base-36 helpers, timer ordering in the manual clock, and how the bridge registry answers each
// call exactly once. Every test builds its own objects, and each store lives in a fresh temporary
// directory.
TEST(LocalStore, KeepsValuesAcrossReopenWithPrivateFileMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("store.db");
    {
        auto store = std::move(LocalStore::open(path).value());
        EXPECT_FALSE(store->get("missing"));
        EXPECT_TRUE(store->set("orvalis-theme", "dark"));
        EXPECT_TRUE(store->set("unicode", "中文 ✨ \"quoted\" \n line"));
        EXPECT_TRUE(store->set("gone", "x"));
        EXPECT_TRUE(store->remove("gone"));
        EXPECT_TRUE(store->set("empty", ""));
    }
    // None of the group-read, other-read or other-write bits may be set on the database file.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    auto store = std::move(LocalStore::open(path).value());
    EXPECT_EQ(store->get("orvalis-theme"), "dark");
    EXPECT_EQ(store->get("unicode"), "中文 ✨ \"quoted\" \n line");
    EXPECT_FALSE(store->get("gone"));
    EXPECT_EQ(store->get("empty"), "") << "an empty value is present, not absent";
}

TEST(LocalStore, OpeningSomethingThatIsNotADatabaseIsAnErrorValue)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath("store.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Eight KiB of the byte 'z' is not a database, so opening it must return an error value rather
    // than throw.
    junk.write(QByteArray(8192, 'z'));
    junk.close();
    auto store = LocalStore::open(junk.fileName());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().name, "StoreError");
}

TEST(StoredList, UpdatesOneRecordInPlaceAndKeepsOrder)
{
    QTemporaryDir dir;
    auto store = std::move(LocalStore::open(dir.filePath("store.db")).value());
    StoredList& list = store->list("orvalis_messages");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(list.append("m" + std::to_string(i), Json{{"id", "m" + std::to_string(i)}, {"n", i}}));
    // The update replaces m2, found by its key, and leaves its position and the list size
    // unchanged.
    ASSERT_TRUE(list.update("m2", Json{{"id", "m2"}, {"n", 20}}));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.toJsonText(), R"([{"id":"m0","n":0},{"id":"m1","n":1},{"id":"m2","n":20},{"id":"m3","n":3},{"id":"m4","n":4}])");
    ASSERT_TRUE(list.clear());
    EXPECT_EQ(list.toJsonText(), "[]");
    // After a clear, the same list accepts new records.
    list.append("again", Json{{"id", "again"}});
    EXPECT_EQ(list.size(), 1u);
}

TEST(Ids, HavePrefixTimeAndSevenBase36Characters)
{
    SeededRandom random(7);
    const QRegularExpression shape("^msg_1700000000123_[0-9a-z]{7}$");
    std::set<std::string> seen;
    // All 200 ids share one timestamp, so the seven random characters alone have to keep them
    // apart.
    for (int i = 0; i < 200; ++i) {
        const std::string id = makeRecordId("msg", 1700000000123, random);
        EXPECT_TRUE(shape.match(QString::fromStdString(id)).hasMatch()) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(toBase36(0), "0");
    EXPECT_EQ(toBase36(35), "z");
    EXPECT_EQ(toBase36(36), "10");
    EXPECT_EQ(toBase36(1700000000000), "loyw3v28");
    // 0.5 × 36 = 18, which is the digit 'i'. The remainder is 0, so the other two digits are '0'.
    EXPECT_EQ(base36FractionDigits(0.5, 3), "i00");
    EXPECT_EQ(base36FractionDigits(0.0, 7), "0000000");
    // 0.9999999999999 × 36 stays below 36, so each digit is 35 ('z') and nothing carries over.
    EXPECT_EQ(base36FractionDigits(0.9999999999999, 2), "zz");
}

TEST(ManualClock, FiresDueTimersInOrderAndSkipsCancelledOnes)
{
    // The clock starts at 1000, so the timers are due at 1300, 1100 and 1200.
    ManualClock clock(1000);
    std::vector<std::string> fired;
    clock.singleShot(300, [&] { fired.push_back("b@" + std::to_string(clock.now())); });
    clock.singleShot(100, [&] {
        fired.push_back("a@" + std::to_string(clock.now()));
        // Scheduled at 1100, the nested timer is due at 1150, still inside the first advance, so
        // it fires during that same call.
        clock.singleShot(50, [&] { fired.push_back("nested@" + std::to_string(clock.now())); });
    });
    const TimerId cancelled = clock.singleShot(200, [&] { fired.push_back("cancelled"); });
    clock.cancel(cancelled);
    // Advancing to 1299 leaves the 1300 timer one millisecond short.
    clock.advance(299);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@1100", "nested@1150"}));
    clock.advance(1);
    EXPECT_EQ(fired.back(), "b@1300");
    EXPECT_EQ(clock.now(), 1300);
    // Nothing is left pending afterward, the cancelled timer included.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(BridgeRegistry, AnswersOnceTurnsThrowsIntoErrorsAndNeverLeavesACallerWaiting)
{
    BridgeRegistry registry;
    std::vector<Result<Json>> answers;
    const auto collect = [&answers](const Result<Json>& r) { answers.push_back(r); };

    // The second respond.ok is dropped, so only the value 1 reaches the caller.
    registry.add("twice", [](const Json&, const Responder& respond) {
        respond.ok(1);
        respond.ok(2);
    });
    // This handler never responds, yet the caller still receives NO_REPLY before call returns.
    registry.add("forgets", [](const Json&, const Responder&) {});
    // get<std::string> throws on the number 5, and the registry reports that as INVALID_PARAMS
    // instead of letting it escape.
    registry.addSync("needsText", [](const Json& params) -> Result<Json> { return Json(params.at("text").get<std::string>()); });

    registry.call("twice", {}, Responder(collect));
    registry.call("forgets", {}, Responder(collect));
    registry.call("needsText", Json{{"text", 5}}, Responder(collect));
    registry.call("missing", {}, Responder(collect));

    // Exactly one answer per call, in call order, all delivered synchronously.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].value(), 1);
    EXPECT_EQ(answers[1].error().code, "NO_REPLY");
    EXPECT_EQ(answers[2].error().code, "INVALID_PARAMS");
    EXPECT_EQ(answers[3].error().code, "UNKNOWN_METHOD");
}

} // namespace
