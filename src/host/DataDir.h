#pragma once
#include "core/Errors.h"

#include <QString>

namespace orvalis {

// The application data folder: the given one, else the per-user folder named after the app
// identifier. Created with mode 0700 (it holds the user's keys) along with its standard children.
Result<QString> prepareDataDir(const QString& requested);

} // namespace orvalis
