#pragma once
// The per-run key: only a page holding it gets service from the bridge.
#include <QByteArray>

namespace orvalis {

// 16 bytes from the operating system's random source, hex-encoded.
QByteArray makeRunKey();
// Compares without leaking, through timing, how much of a guess was right.
bool constantTimeEquals(const QByteArray& expected, const QByteArray& candidate);

} // namespace orvalis
