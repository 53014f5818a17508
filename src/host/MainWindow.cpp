/*
 * Hosts the interface in a web view that stays on the app's own scheme. The scheme handler serves
 * AssetTable entries and puts the content security policy into HTML. The page refuses to navigate
 * anywhere else, and new-window links go to the system handler. The bridge is exposed to the page
 * as the web channel object "bridge", and a script fixes the run key on the top-level app
 * document. registerAppScheme has to run before the web engine starts, because schemes can only be
 * registered then.
 */
#include "host/MainWindow.h"

#include "host/AssetTable.h"
#include "host/Bridge.h"
#include "host/LinkRule.h"
#include "setup/Logger.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

namespace orvalis {

namespace {

// Both scheme and host must match, so another host on the same scheme counts as foreign.
bool isAppUrl(const QUrl& url)
{
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

// The page a "_blank" link would open: it never shows; its first navigation goes to the system
// handler when the link rule allows it.
class ExternalLinkPage final : public QWebEnginePage {
public:
    explicit ExternalLinkPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
    }

protected:
    // Only the first navigation is ever seen, because the page deletes itself and returns false so
    // nothing loads in it.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        const QString target = url.toString(QUrl::FullyEncoded);
        if (isAllowedExternalLink(target))
            QDesktopServices::openUrl(url);
        else
            Logger("Host").warn("refused to open link: " + target.left(200).toStdString());
        deleteLater();
        return false;
    }
};

} // namespace

void registerAppScheme()
{
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

BridgePipe::BridgePipe(Bridge& bridge, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
{
    // Bridge messages are re-emitted as a signal, which the web channel forwards to the page's
    // script.
    m_client = m_bridge.connectClient([this](const QByteArray& text) { Q_EMIT message(QString::fromUtf8(text)); },
                                      [] { /* the window's own page: nothing to close */ });
}

BridgePipe::~BridgePipe()
{
    m_bridge.disconnectClient(m_client);
}

void BridgePipe::send(const QString& text)
{
    m_bridge.receive(m_client, text.toUtf8());
}

AppSchemeHandler::AppSchemeHandler(AssetTable& assets, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_assets(assets)
{
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    // Anything other than a GET to the app host is denied before the asset table is consulted.
    if (!isAppUrl(url) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto asset = m_assets.lookup(url.path());
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray body = asset->body;
    if (asset->contentType.startsWith("text/html")) {
        // Custom-scheme replies carry no headers here, so the policy travels in the document.
        const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + contentSecurityPolicy() + "\">";
        const qsizetype head = body.indexOf("<head>");
        // The meta tag goes straight after a lowercase "<head>" (6 characters), or at the very
        // start when no such tag exists.
        body.insert(head >= 0 ? head + 6 : 0, meta);
    }
    // Parented to the job, so the buffer is freed together with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    job->reply(asset->contentType, buffer);
}

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // The bridge must never be reachable from another page: the view stays on the app.
    if (isAppUrl(url))
        return true;
    // Only main-frame refusals are logged; sub-frame ones are dropped silently.
    if (isMainFrame)
        Logger("Host").warn("refused navigation away from the app: " + url.toString().left(200).toStdString());
    return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType)
{
    // Each new-window request gets a fresh throwaway page that sends the link out and then deletes
    // itself.
    return new ExternalLinkPage(profile(), this);
}

MainWindow::MainWindow(Bridge& bridge, AssetTable& assets, const QByteArray& runKey)
    : m_profile(new QWebEngineProfile(this)) // off the record: the interface keeps no web storage
    , m_view(new QWebEngineView(this))
    , m_channel(new QWebChannel(this))
{
    setWindowTitle(QStringLiteral("Orvalis"));
    resize(1200, 800);
    setMinimumSize(900, 600);

    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // If Qt's channel script is missing from the resources, it is skipped silently and the page
    // has no channel client.
    if (channelScript.open(QIODevice::ReadOnly))
        assets.addExtra(QStringLiteral("/qwebchannel.js"), Asset{channelScript.readAll(), "text/javascript; charset=utf-8"});
    m_profile->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(assets, this));

    QWebEngineScript keyScript;
    keyScript.setName(QStringLiteral("orvalis-run-key"));
    // It runs at document creation, in the page's own world and top frame only, and sets the key
    // only on the app origin. Because the property is non-writable and non-configurable, page code
    // cannot replace it.
    keyScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    keyScript.setWorldId(QWebEngineScript::MainWorld);
    keyScript.setRunsOnSubFrames(false);
    keyScript.setSourceCode(QStringLiteral(
        "if (location.protocol === '%1:' && location.host === '%2' && window.top === window)"
        " Object.defineProperty(window, '__ORVALIS_KEY__', {value: '%3', writable: false, configurable: false});")
                                .arg(QLatin1String(kAppScheme), QLatin1String(kAppHost), QString::fromLatin1(runKey)));
    m_profile->scripts()->insert(keyScript);

    auto* page = new AppPage(m_profile, m_view);
    // Registered under the name the page script uses to find the bridge.
    m_channel->registerObject(QStringLiteral("bridge"), new BridgePipe(bridge, m_channel));
    page->setWebChannel(m_channel);
    m_view->setPage(page);
    setCentralWidget(m_view);
    // The app root is loaded last, after the scheme handler, the key script and the channel are
    // all in place.
    m_view->load(QUrl(QStringLiteral("%1://%2/").arg(QLatin1String(kAppScheme), QLatin1String(kAppHost))));
}

} // namespace orvalis
