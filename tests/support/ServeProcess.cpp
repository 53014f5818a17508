/*
 * Launches the server executable as a child process with the merged environment and a data folder,
 * then polls its standard output until a loopback URL line reveals the port and a 32-hex-digit
 * key, the process exits, or 30 seconds pass. A port still zero afterwards means startup failed.
 * The destructor kills a still-running child.
 */
#include "support/ServeProcess.h"

#include "support/EventLoop.h"

#include <QRegularExpression>

namespace orvalis::test {

ServeProcess::ServeProcess(const QProcessEnvironment& extra, const QString& dataDir)
{
    if (dataDir.isEmpty()) {
        // The owned QTemporaryDir removes the folder when this object is destroyed.
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = dataDir;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted before the extra entries, so an ASAN_OPTIONS in extra overrides it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString& name : extra.keys())
        env.insert(name, extra.value(name));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(ORVALIS_BINARY),
                    {QStringLiteral("--serve"), QStringLiteral("--data-dir"), m_dataDir});

    static const QRegularExpression urlPattern(QStringLiteral(R"(http://127\.0\.0\.1:(\d+)/#key=([0-9a-f]{32}))"));
    QByteArray output;
    waitUntil(
        [&] {
            // Output accumulates because the URL line may arrive split across reads.
            output += m_process.readAllStandardOutput();
            const auto match = urlPattern.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                m_port = static_cast<quint16>(match.captured(1).toUInt());
                m_key = match.captured(2).toLatin1();
            }
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        },
        30000);
}

ServeProcess::~ServeProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int ServeProcess::terminate()
{
    m_process.terminate();
    waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, 15000);
    return m_process.exitCode();
}

} // namespace orvalis::test
