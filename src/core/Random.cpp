/*
 * Supplies SystemRandom's uniform fraction from Qt's global generator.
 */
#include "core/Random.h"

#include <QRandomGenerator>

namespace orvalis {

double SystemRandom::fraction()
{
    return QRandomGenerator::global()->generateDouble();
}

} // namespace orvalis
