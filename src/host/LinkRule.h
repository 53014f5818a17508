#pragma once
#include <QUrl>

namespace orvalis {

// Targets the system browser or mail/phone handler may open: web addresses, mailto: and tel:.
bool isAllowedExternalLink(const QString& target);

} // namespace orvalis
