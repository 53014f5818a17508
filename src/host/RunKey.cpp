/*
 * Creates the per-run key and compares a presented key against it. The comparison loop's length
 * depends only on the expected key, not on where a guess first goes wrong.
 */
#include "host/RunKey.h"

#include <QRandomGenerator>

namespace orvalis {

QByteArray makeRunKey()
{
    QByteArray bytes(16, Qt::Uninitialized);
    // Four 32-bit words fill the 16 bytes. Hex encoding then makes the key 32 lowercase
    // characters, the form main prints after #key=.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return bytes.toHex();
}

bool constantTimeEquals(const QByteArray& expected, const QByteArray& candidate)
{
    // Walk the expected key fully whatever the candidate's length.
    unsigned char difference = expected.size() == candidate.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Bytes past the candidate's end are compared against 0, so a short candidate still costs
        // a full walk. The size check above has already made its result false.
        const char other = i < candidate.size() ? candidate[i] : 0;
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    // An empty expected key matches nothing, not even an empty candidate.
    return difference == 0 && !expected.isEmpty();
}

} // namespace orvalis
