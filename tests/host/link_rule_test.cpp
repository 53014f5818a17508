// Which link targets the host hands to the system browser or mail/phone handler.
#include "host/LinkRule.h"

#include <gtest/gtest.h>

using orvalis::isAllowedExternalLink;

TEST(LinkRule, OpensWebMailAndPhoneTargetsOnly)
{
    const struct {
        const char* target;
        bool allowed;
    } cases[] = {
        {"https://docs.docker.com/get-docker/", true},
        {"http://example.org", true},
        {"mailto:someone@example.org", true},
        {"tel:12345", true},
        {"https://", false},
        {"https://a", false}, // the pattern needs at least one more character after the first
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"orvalis://app/settings", false},
        {"data:text/html,<script>1</script>", false},
        {"ftp://example.org/file", false},
        {" https://example.org", false},
        {"mailto:", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAllowedExternalLink(QString::fromUtf8(c.target)), c.allowed) << c.target;
}
