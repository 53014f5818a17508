#pragma once
// Starts the real `orvalis --serve` executable with a fresh data folder and reads its URL.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

namespace orvalis::test {

class ServeProcess {
public:
    // Extra environment entries (e.g. ORVALIS_CHAT_ENDPOINT) are added to the current ones.
    explicit ServeProcess(const QProcessEnvironment& extra = {}, const QString& dataDir = {});
    ~ServeProcess();

    bool started() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QByteArray key() const { return m_key; }
    QString dataDir() const { return m_dataDir; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }
    // SIGTERM and wait; the exit code.
    int terminate();

private:
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_key;
};

} // namespace orvalis::test
