/*
 * Acts as a minimal WebSocket client over a raw TCP socket. handshake sends the upgrade request
 * for /bridge and returns the HTTP status, keeping any bytes that follow the head in m_buffer.
 * readFrame parses frames from that same buffer, so handshake must run before the read calls.
 * sendText builds masked client text frames, readText skips frames until a text or close frame
 * arrives, and waitClosed drains frames until the connection ends. rawGet makes a separate one-off
 * HTTP GET and returns the status with the raw response.
 */
#include "support/RawWebSocket.h"

#include "support/EventLoop.h"

#include <QRandomGenerator>

namespace orvalis::test {

namespace {

int statusOf(const QByteArray& response)
{
    // "HTTP/1.1 101 Switching Protocols" yields 101; a line with fewer than two parts yields 0.
    const QList<QByteArray> parts = response.left(response.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

} // namespace

int RawWebSocket::handshake(quint16 port, const QByteArray& host, const QByteArray& origin)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A status of 0 means no connection or no complete response head.
    if (!m_socket.waitForConnected(3000))
        return 0;
    QByteArray request = "GET /bridge HTTP/1.1\r\nHost: " + host
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n";
    // The Origin header is sent only when one is given.
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    m_socket.write(request);
    waitUntil(
        [&] {
            m_buffer += m_socket.readAll();
            return m_buffer.contains("\r\n\r\n") || m_socket.state() != QAbstractSocket::ConnectedState;
        },
        3000);
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const int status = statusOf(m_buffer);
    // Only the head is removed; frame bytes that arrived with it stay buffered for readFrame.
    m_buffer.remove(0, end + 4);
    return status;
}

void RawWebSocket::sendText(const QByteArray& payload)
{
    QByteArray frame;
    // FIN bit plus the text opcode.
    frame.append(char(0x81));
    const quint64 size = static_cast<quint64>(payload.size());
    // Lengths below 126 fit the seven-bit field; up to 65535 use marker 126 plus two bytes, and
    // larger ones use 127 plus eight bytes. For example, 300 bytes give 0xFE, 0x01, 0x2C. The 0x80
    // bit marks the frame as masked.
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((size >> shift) & 0xFF));
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char maskBytes[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(maskBytes, 4);
    QByteArray masked = payload;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ maskBytes[i % 4]);
    frame.append(masked);
    m_socket.write(frame);
    m_socket.flush();
}

std::optional<std::pair<int, QByteArray>> RawWebSocket::readFrame(int timeoutMs)
{
    std::optional<std::pair<int, QByteArray>> frame;
    waitUntil(
        [&] {
            m_buffer += m_socket.readAll();
            if (m_buffer.size() >= 2) {
                // Only the low four bits are read, so the FIN bit is not checked and every
                // fragment comes back as its own frame.
                const int opcode = m_buffer[0] & 0x0F;
                quint64 length = static_cast<unsigned char>(m_buffer[1]) & 0x7F;
                qsizetype offset = 2;
                if (length == 126 && m_buffer.size() >= 4) {
                    length = (quint64(static_cast<unsigned char>(m_buffer[2])) << 8) | static_cast<unsigned char>(m_buffer[3]);
                    offset = 4;
                } else if (length == 127 && m_buffer.size() >= 10) {
                    length = 0;
                    for (int i = 0; i < 8; ++i)
                        length = (length << 8) | static_cast<unsigned char>(m_buffer[2 + i]);
                    offset = 10;
                } else if (length >= 126) {
                    // The extended length bytes have not all arrived yet, so this check waits.
                    return false;
                }
                // A frame is taken only when complete; for example, a five-byte payload with a
                // two-byte header needs seven buffered bytes.
                if (m_buffer.size() >= offset + qsizetype(length)) {
                    frame = std::make_pair(opcode, m_buffer.mid(offset, qsizetype(length)));
                    m_buffer.remove(0, offset + qsizetype(length));
                    return true;
                }
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState) {
                // A dropped connection ends the wait with no frame, and m_closed is set.
                m_closed = true;
                return true;
            }
            return false;
        },
        timeoutMs);
    return frame;
}

std::optional<QByteArray> RawWebSocket::readText(int timeoutMs)
{
    for (;;) {
        // Each frame gets the full timeout, so skipping many frames can take longer than timeoutMs
        // overall.
        auto frame = readFrame(timeoutMs);
        if (!frame)
            return std::nullopt;
        if (frame->first == 0x8) {
            m_closed = true;
            return std::nullopt;
        }
        // Frames other than text and close, such as ping or binary, are read and discarded.
        if (frame->first == 0x1)
            return frame->second;
    }
}

bool RawWebSocket::waitClosed(int timeoutMs)
{
    while (!m_closed) {
        auto frame = readFrame(timeoutMs);
        if (!frame)
            break;
        if (frame->first == 0x8)
            m_closed = true;
    }
    // True when a close frame was seen or the socket has disconnected, even if no frame arrived.
    return m_closed || m_socket.state() != QAbstractSocket::ConnectedState;
}

std::pair<int, QByteArray> rawGet(quint16 port, const QByteArray& path, const QByteArray& host)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(3000))
        return {0, {}};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray response;
    waitUntil(
        [&] {
            response += socket.readAll();
            // The server closing the connection also ends the wait.
            if (socket.state() != QAbstractSocket::ConnectedState)
                return true;
            const qsizetype headEnd = response.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            // The head is lowercased so the header name matches in any case.
            const QByteArray head = response.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at < 0)
                return false;
            const qsizetype lineEnd = head.indexOf("\r\n", at);
            // The offset 15 is the length of "content-length:"; for example, "content-length: 42"
            // gives 42.
            const qsizetype length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
            // Without a Content-Length header the wait lasts until the socket closes or five
            // seconds pass.
            return response.size() - headEnd - 4 >= length;
        },
        5000);
    // Picks up any bytes that arrived after the wait's last read.
    response += socket.readAll();
    return {statusOf(response), response};
}

} // namespace orvalis::test
