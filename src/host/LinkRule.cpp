#include "host/LinkRule.h"

#include <QRegularExpression>

namespace orvalis {

bool isAllowedExternalLink(const QString& target)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(target).hasMatch();
}

} // namespace orvalis
