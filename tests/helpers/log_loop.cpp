// Logs records in a loop until killed: the crash-safety test kills it with SIGKILL mid-write.
#include "core/Clock.h"
#include "setup/Logger.h"

#include <QCoreApplication>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    orvalis::RealClock clock;
    orvalis::LogSink sink(QString::fromLocal8Bit(argv[1]), clock, false);
    orvalis::Logger log("loop", &sink);
    const std::string padding(700, 'p');
    for (long i = 0;; ++i)
        log.info("record " + std::to_string(i) + " " + padding, orvalis::Json{{"i", i}, {"token", "t0ps3cret"}});
}
