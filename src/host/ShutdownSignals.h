#pragma once
// SIGINT and SIGTERM end the event loop in an orderly way instead of killing the process.
class QObject;

namespace orvalis {

void quitOnTerminationSignals(QObject* context);

} // namespace orvalis
