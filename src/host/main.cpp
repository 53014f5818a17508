// Orvalis: desktop window by default, serve mode with --serve or when there is no display.
#include "host/AssetTable.h"
#include "host/Bridge.h"
#include "host/DataDir.h"
#include "host/HostDialogs.h"
#include "host/HostServices.h"
#include "host/MainWindow.h"
#include "host/RunKey.h"
#include "host/ServeMode.h"
#include "host/ShutdownSignals.h"
#include "setup/Logger.h"
#include "shell/AppServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QProcess>
#include <QElapsedTimer>
#include <QHostAddress>
#include <cstdio>
#include <memory>

using namespace orvalis;

namespace {

// Defaults are window mode, IPv4 loopback, port 0 (any free port) and an empty data folder string,
// which is passed to prepareDataDir as is.
struct LaunchOptions {
    bool serve = false;
    QHostAddress listenAddress = QHostAddress::LocalHost;
    quint16 listenPort = 0;
    QString dataDir;
};

// Either variable being non-empty counts as a display. With neither set, serve mode is forced even
// without --serve.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Parsed before any application object exists: the choice of window or serve mode decides which
// application class to create.
std::optional<LaunchOptions> parseArguments(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvalis — your AI team on your own computer."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption serve(QStringLiteral("serve"), QStringLiteral("Serve the interface over HTTP on loopback instead of opening a window."));
    QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port for serve mode (default 127.0.0.1:0)."), QStringLiteral("host:port"));
    QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Application data folder (default: the per-user folder, or ORVALIS_DATA_DIR)."), QStringLiteral("dir"));
    parser.addOptions({serve, listen, dataDir});
    parser.process(arguments); // exits for --help / --version / unknown options

    LaunchOptions options;
    options.serve = parser.isSet(serve) || !hasDisplay();
    if (parser.isSet(listen)) {
        const QString value = parser.value(listen);
        // The last colon splits host from port, so bracketed IPv6 works: "[::1]:8080" gives host
        // "::1" and port 8080.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const uint port = value.mid(colon + 1).toUInt(&portOk);
        QString host = value.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        if (colon <= 0 || !portOk || port > 65535 || !options.listenAddress.setAddress(host)) {
            *error = QStringLiteral("--listen expects HOST:PORT, e.g. 127.0.0.1:0");
            return std::nullopt;
        }
        options.listenPort = static_cast<quint16>(port);
    }
    // The command-line folder wins over the environment variable. With neither, the string is
    // empty.
    options.dataDir = parser.isSet(dataDir) ? parser.value(dataDir) : qEnvironmentVariable("ORVALIS_DATA_DIR");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    // Times startup for the log line written once the window or server is up.
    sinceStart.start();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QString error;
    std::unique_ptr<QCoreApplication> app;
    std::optional<LaunchOptions> launch;
    {
        // A throwaway core application lets the parser print --help/--version properly.
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("orvalis"));
        QCoreApplication::setApplicationVersion(QStringLiteral(ORVALIS_VERSION));
        // Only one application object may exist at a time. This parsing one is destroyed at the
        // end of the block so the real one can be made with the class the options call for.
        launch = parseArguments(arguments, &error);
    }
    if (!launch) {
        std::fprintf(stderr, "orvalis: %s\n", qPrintable(error));
        // Exit code 2 marks bad arguments. The startup failures below exit with 1.
        return 2;
    }

    if (launch->serve) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // The scheme registration and the shared OpenGL context attribute must both come before
        // QApplication is constructed. Serve mode needs neither and runs on a core application
        // without widgets.
        registerAppScheme();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("orvalis"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVALIS_VERSION));
    // The notifier is parented to the application object, which lives until main returns.
    quitOnTerminationSignals(app.get());

    // A failed data folder setup ends the run with code 1 before any service exists.
    auto dataDir = prepareDataDir(launch->dataDir);
    if (!dataDir) {
        std::fprintf(stderr, "orvalis: %s\n", dataDir.error().message.c_str());
        return 1;
    }

    AppOptions appOptions;
    appOptions.dataDir = dataDir.value();
    appOptions.mode = launch->serve ? QStringLiteral("serve") : QStringLiteral("desktop");
    appOptions.chatEndpoint = qEnvironmentVariable("ORVALIS_CHAT_ENDPOINT");
    auto services = AppServices::create(appOptions);
    if (!services) {
        std::fprintf(stderr, "orvalis: cannot start: %s\n", services.error().message.c_str());
        return 1;
    }

    // A fresh key is made every run. The Bridge gets it to check against. The page receives it
    // through MainWindow in desktop mode, or through the printed URL in serve mode.
    const QByteArray runKey = makeRunKey();
    AssetTable assets;
    Bridge bridge(services.value()->bridge(), runKey);

    // Relaunch (after an update): end in order first, then start again.
    bool relaunch = false;
    // The relauncher only sets a flag and quits the loop. The new process is started at the end of
    // main, after the orderly shutdown has run.
    services.value()->host().setRelauncher([&relaunch, &app] {
        relaunch = true;
        app->quit();
        return true;
    });

    std::unique_ptr<ServeMode> server;
    std::unique_ptr<MainWindow> window;
    if (launch->serve) {
        // Serve mode has no window, so dialogs are registered without a parent.
        registerHostDialogs(services.value()->bridge(), services.value()->chosenFolders(), nullptr);
        server = std::make_unique<ServeMode>(bridge, assets);
        // start returns 0 only when listening failed. A port of 0 in the message means a free port
        // was requested.
        if (server->start(launch->listenAddress, launch->listenPort) == 0) {
            std::fprintf(stderr, "orvalis: cannot listen on %s:%u\n", qPrintable(launch->listenAddress.toString()),
                         launch->listenPort);
            return 1;
        }
        // The run key sits in the URL fragment, which browsers do not send in requests. In serve
        // mode this line is the only place the key is handed out.
        std::printf("Orvalis is serving on %s/#key=%s\n", qPrintable(server->address()), runKey.constData());
        // Flushing makes the line visible at once when stdout is a pipe or file rather than a
        // terminal.
        std::fflush(stdout);
    } else {
        window = std::make_unique<MainWindow>(bridge, assets, runKey);
        registerHostDialogs(services.value()->bridge(), services.value()->chosenFolders(), window.get());
        // Only desktop mode gets an opener for external links, which uses the system's default
        // handler.
        services.value()->host().setExternalOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
        window->show();
    }
    Logger("Orvalis").info(QStringLiteral("started in %1 ms (%2 mode, data in %3)")
                               .arg(sinceStart.elapsed())
                               .arg(launch->serve ? QStringLiteral("serve") : QStringLiteral("desktop"), appOptions.dataDir)
                               .toStdString());

    // exec returns after any quit: a termination signal, the relauncher, or the application ending
    // on its own.
    const int code = app->exec();
    // Orderly end: window and server go first, then the services and their store.
    window.reset();
    server.reset();
    // Runs only after both front ends are gone, and only when exec has returned. Early error
    // returns above skip it.
    services.value()->markOrderlyShutdown();
    if (relaunch)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    return code;
}
