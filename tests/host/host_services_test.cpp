// Host services: the grants refuse with nothing done, the guarded wrappers, programs, watching.
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "host/Grants.h"
#include "host/HostServices.h"
#include "safety/ChosenFolders.h"
#include "safety/SafetyPolicy.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvalis;
using orvalis::test::waitUntil;

namespace {

struct HostFixture : ::testing::Test {
    QTemporaryDir root;
    QString appData, vault, work, outside, resources;
    ManualClock clock;
    QNetworkAccessManager network;
    ChosenFolders chosen;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Grants> grants;
    std::unique_ptr<SafetyPolicy> policy;
    std::unique_ptr<HostServices> host;
    QStringList reached;

    void SetUp() override
    {
        for (const char* name : {"appdata/tools", "appdata/tmp/installers", "vault", "work", "outside", "res"})
            QDir().mkpath(root.filePath(name));
        appData = root.filePath("appdata");
        vault = root.filePath("vault");
        work = root.filePath("work");
        outside = root.filePath("outside");
        resources = root.filePath("res");
        write(outside + "/secret.txt", "outside secret");
        write(work + "/notes.txt", "work notes");
        chosen.add(vault, FolderKind::Vault);
        chosen.add(work, FolderKind::WorkFolder);
        store = std::move(LocalStore::open(appData + "/store.db").value());
        grants = std::make_unique<Grants>(appData, resources, chosen);
        policy = std::make_unique<SafetyPolicy>(*store, appData, chosen);
        host = std::make_unique<HostServices>(*grants, policy.get(), clock, network);
        host->setObserver([this](const char* op, const QString& target) { reached << QString::fromLatin1(op) + " " + target; });
    }

    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = appData + "/tools/" + name;
        write(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    Result<ProgramOutput> run(const QString& program, const QStringList& arguments)
    {
        std::optional<Result<ProgramOutput>> result;
        host->runProgram(program, arguments, [&](const Result<ProgramOutput>& r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
        return result.value_or(Result<ProgramOutput>(ErrorValue::plain("no answer")));
    }
};

} // namespace

TEST_F(HostFixture, FileOperationsOutsideTheGrantsAreRefusedWithNothingDone)
{
    ASSERT_TRUE(QFile::link(outside, vault + "/escape"));
    ASSERT_TRUE(QFile::link(outside + "/gone.txt", vault + "/dangling")); // a link to a file not yet there

    struct Case {
        const char* what;
        std::function<bool()> refused;
    };
    const std::vector<Case> cases = {
        {"read outside every scope", [&] { return !host->readText(outside + "/secret.txt").ok(); }},
        {"read through a link in the vault", [&] { return !host->readText(vault + "/escape/secret.txt").ok(); }},
        {"list through a link in the vault", [&] { return !host->listDir(vault + "/escape").ok(); }},
        {"../ out of the vault", [&] { return !host->readBytes(vault + "/../outside/secret.txt").ok(); }},
        {"../ out of the app data", [&] { return !host->pathExists(appData + "/tools/../../outside").ok(); }},
        {"write in a read-only chosen folder", [&] { return !host->writeText(work + "/new.txt", "x").ok(); }},
        {"write outside", [&] { return !host->writeText(outside + "/new.txt", "x").ok(); }},
        {"write through a dangling link", [&] { return !host->writeText(vault + "/dangling", "x").ok(); }},
        {"bytes outside", [&] { return !host->writeBytes(outside + "/b.bin", "x").ok(); }},
        {"folder outside", [&] { return !host->makeDir(outside + "/made", true).ok(); }},
        {"stat outside", [&] { return !host->statPath(outside + "/secret.txt").ok(); }},
        {"relative escape", [&] { return !host->readText("../../../../../../../../etc/passwd").ok(); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.refused()) << c.what;
    EXPECT_TRUE(reached.isEmpty()) << reached.join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(work + "/new.txt"));
    EXPECT_FALSE(QFile::exists(outside + "/new.txt"));
    EXPECT_FALSE(QFile::exists(outside + "/gone.txt"));
    EXPECT_FALSE(QFile::exists(outside + "/made"));
    EXPECT_EQ(host->readText(outside + "/secret.txt").error().code, "NOT_GRANTED");
}

TEST_F(HostFixture, GrantedFileOperationsBehaveAsSpecified)
{
    EXPECT_EQ(host->readText(work + "/notes.txt").value(), "work notes");
    ASSERT_TRUE(host->makeDir(appData + "/logs", true).ok());
    ASSERT_TRUE(host->makeDir(appData + "/logs", true).ok()); // existing folder with the flag: no error
    EXPECT_FALSE(host->makeDir(appData + "/logs", false).ok());
    ASSERT_TRUE(host->writeText(vault + "/note.md", "one", true).ok()); // append creates
    ASSERT_TRUE(host->writeText(vault + "/note.md", " two", true).ok());
    EXPECT_EQ(read(vault + "/note.md"), "one two");
    ASSERT_TRUE(host->writeText(vault + "/note.md", "replaced").ok());
    EXPECT_EQ(read(vault + "/note.md"), "replaced");
    ASSERT_TRUE(host->makeDir(appData + "/empty").ok());
    EXPECT_TRUE(host->listDir(appData + "/empty").value().empty());
    EXPECT_FALSE(host->listDir(appData + "/missing").ok());
    EXPECT_FALSE(host->pathExists(vault + "/none.md").value());
    const auto info = host->statPath(vault + "/note.md").value();
    EXPECT_TRUE(info.isFile);
    EXPECT_EQ(info.size, 8);
    EXPECT_TRUE(info.mtime.has_value());
    EXPECT_EQ(HostServices::joinPath({appData, "tmp", "installers"}), appData + "/tmp/installers");
}

TEST_F(HostFixture, GuardedWrapperRefusedByThePolicyMakesNoHostCall)
{
    store->set(kSafetyConfigKey, R"({"level":"strict","fileAccess":"app","networkAccess":"local","configured":true})");
    policy->invalidateSafetyPolicy();
    auto written = host->guardedWriteText(vault + "/blocked.md", "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().name, "SafetyDeniedError");
    EXPECT_EQ(written.error().fields["reason"], "PATH_OUTSIDE_APP");
    EXPECT_FALSE(host->guardedReadText(work + "/notes.txt").ok());
    EXPECT_FALSE(host->guardedExists(vault).ok());
    EXPECT_FALSE(host->guardedMakeDir(vault + "/sub").ok());
    EXPECT_FALSE(host->guardedListDir(vault).ok());
    EXPECT_FALSE(host->guardedStat(vault).ok());
    EXPECT_FALSE(host->guardedReadBytes(vault).ok());
    EXPECT_TRUE(reached.isEmpty()) << reached.join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(vault + "/blocked.md"));
    EXPECT_FALSE(QFile::exists(vault + "/sub"));

    // Inside the app data folder the same wrapper goes through.
    ASSERT_TRUE(host->guardedWriteText(appData + "/ok.txt", "fine").ok());
    EXPECT_EQ(reached.size(), 1);
}

TEST_F(HostFixture, ProgramsOffTheListAreNotStarted)
{
    const QString marker = outside + "/ran";
    const QString stray = outside + "/tool.sh";
    write(stray, "#!/bin/sh\ntouch " + marker.toUtf8() + "\n");
    QFile::setPermissions(stray, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(stray, appData + "/tools/linked.sh"));
    for (const QString& program : {QStringLiteral("rm"), QStringLiteral("sh"), stray, appData + "/tools/../../outside/tool.sh",
                                   appData + "/tools/linked.sh", QStringLiteral("tools/x")}) {
        auto result = run(program, {"-c", "touch " + marker});
        ASSERT_FALSE(result.ok()) << program.toStdString();
        EXPECT_EQ(result.error().code, "NOT_GRANTED") << program.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(reached.isEmpty());
}

TEST_F(HostFixture, RunProgramOutputsAndFailures)
{
    // A program that cannot be started fails the call instead of giving an output.
    auto missing = run(appData + "/tools/not-installed", {"--version"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "SPAWN_FAILED");

    const QString python = script("python3", "echo 'Python 3.12.1' >&2\nexit 0\n");
    auto version = run(python, {"--version"});
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version.value().code, 0);
    EXPECT_EQ(version.value().stdoutText, "");
    EXPECT_EQ(version.value().stderrText, "Python 3.12.1\n");

    auto failing = run(script("fail", "echo oops; exit 3\n"), {});
    ASSERT_TRUE(failing.ok()); // ran and failed: a result for the caller to inspect
    EXPECT_EQ(failing.value().code, 3);
    EXPECT_EQ(failing.value().stdoutText, "oops\n");

    auto reading = run(script("reads", "if read line; then echo got; else echo eof; fi\n"), {});
    ASSERT_TRUE(reading.ok());
    EXPECT_EQ(reading.value().stdoutText, "eof\n"); // nothing on standard input
}

TEST_F(HostFixture, ArgumentsReachTheProgramUnchanged)
{
    const QString echo = script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    const QString marker = outside + "/pwned";
    const QStringList arguments{"two words", "it's \"quoted\"", "a; touch " + marker, "$(touch " + marker + ")",
                                "`id`", "| cat", "", "*", "日本語"};
    auto result = run(echo, arguments);
    ASSERT_TRUE(result.ok());
    QString expected;
    for (const QString& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(result.value().stdoutText, expected);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(HostFixture, DownloadsOnlyFromGrantedTargets)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://www.python.org/ftp/python/3.12.0/Python-3.12.0.tar.xz", true},
        {"https://nodejs.org/dist/v22.0.0/node-v22.0.0-linux-x64.tar.xz", true},
        {"https://api.deepseek.com/chat/completions", true},
        {"http://127.0.0.1:8000/health", true},
        {"https://www.python.org/downloads/", false},
        {"https://nodejs.org/dist/../evil", false},
        {"http://www.python.org/ftp/python/3.12.0/x", false},
        {"https://nodejs.org:8443/dist/v22.0.0/x", false},
        {"https://evil.example/dist/x", false},
        {"https://nodejs.org.evil.example/dist/x", false},
        {"https://user:pw@nodejs.org/dist/x", false},
        {"http://127.0.0.1:3000/", false},
    };
    for (const auto& [url, granted] : cases)
        EXPECT_EQ(!grants->checkFetch(QUrl(url)).has_value(), granted) << url;

    bool ended = false;
    auto refused = host->hostFetch(QUrl("https://evil.example/file"), {}, {nullptr, nullptr, [&](const Result<Unit>&) { ended = true; }});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "NOT_GRANTED");
    EXPECT_FALSE(ended);
    EXPECT_TRUE(reached.isEmpty());
}

TEST_F(HostFixture, WatchReportsChangesOnceQuietForTheDelay)
{
    QDir().mkpath(vault + "/sub");
    std::vector<WatchEvent> events;
    auto watch = host->watchPaths(vault, [&](const WatchEvent& e) { events.push_back(e); }, {true, 2000});
    ASSERT_TRUE(watch.ok());
    write(vault + "/sub/a.md", "a");
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    clock.advance(1500);
    write(vault + "/sub/b.md", "b");
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return clock.pendingTimers() > 0;
    }));
    orvalis::test::spinFor(100);
    clock.advance(1999);
    EXPECT_TRUE(events.empty()); // the second change restarted the quiet period
    clock.advance(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "create");
    EXPECT_TRUE(events[0].paths.contains(QFileInfo(vault).canonicalFilePath() + "/sub/a.md"));
    EXPECT_TRUE(events[0].paths.contains(QFileInfo(vault).canonicalFilePath() + "/sub/b.md"));

    watch.value()->stop();
    write(vault + "/sub/c.md", "c");
    orvalis::test::spinFor(200);
    clock.advance(5000);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(host->watchPaths(outside, [](const WatchEvent&) {}).ok());
}
