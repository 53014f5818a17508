#pragma once
// The desktop window: the interface in a web view, loaded from the embedded files over the
// app's own scheme, with the bridge on a web channel.
#include <QMainWindow>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace orvalis {

class AssetTable;
class Bridge;

constexpr const char* kAppScheme = "orvalis";
constexpr const char* kAppHost = "app";

// Must run before the application object exists.
void registerAppScheme();

// The single object on the web channel: messages in through send(), out through message().
class BridgePipe final : public QObject {
    Q_OBJECT
public:
    explicit BridgePipe(Bridge& bridge, QObject* parent = nullptr);
    ~BridgePipe() override;
    Q_INVOKABLE void send(const QString& text);
Q_SIGNALS:
    void message(const QString& text);

private:
    Bridge& m_bridge;
    int m_client;
};

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit AppSchemeHandler(AssetTable& assets, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetTable& m_assets;
};

// Keeps the web view on the app: other places open in the system browser or not at all.
class AppPage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit AppPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Bridge& bridge, AssetTable& assets, const QByteArray& runKey);

private:
    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
    QWebChannel* m_channel;
};

} // namespace orvalis
