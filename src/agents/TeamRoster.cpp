/*
 * Keeps a fixed, ordered list of chat members, built once, and looks members up by id or by
 * mention token. resolve tries the exact id, then the exact display name, then the English name
 * under Unicode case folding, and takes the first match in list order. toJson emits the members in
 * that same order.
 */
#include "agents/TeamRoster.h"

#include <QString>

namespace orvalis {

Json TeamMember::toJson() const
{
    // Keys come out in this order because Json keeps insertion order.
    return Json{{"id", id}, {"name", name}, {"nameEn", nameEn}, {"icon", icon}, {"color", color},
                {"defaultRole", defaultRole}};
}

const std::vector<TeamMember>& TeamRoster::members()
{
    // A function-local static is built once, thread-safely, on the first call, so the pointers
    // that find and resolve return stay valid for the rest of the program.
    static const std::vector<TeamMember> roster{
        {"boss", "阿塔", "Tavo", "👑", "#e2e8f0", ""},
        {"ling", "小灵", "Ling", "✨", "#60a5fa", "总调度官，负责协调团队"},
        {"cc", "CC", "CC", "🏗️", "#34d399", "架构师，负责技术分析和安全审计"},
        {"hermes", "小黑", "Hei", "🧬", "#a78bfa", "研究员，负责搜索和数据分析"},
        {"codex", "Codex", "Codex", "📝", "#f472b6", "编码员，负责代码实现和文档"},
        {"flash", "闪电", "Flash", "🔌", "#fbbf24", "电力专家，负责电气工程问题"},
        {"feishu-bot", "飞书", "Feishu", "💬", "#3b82f6", "外部联络员，负责收发飞书消息"},
        {"wechat-bot", "微信", "WeChat", "💬", "#10b981", "外部联络员，负责收发微信消息"},
    };
    return roster;
}

const TeamMember* TeamRoster::find(std::string_view id)
{
    for (const auto& member : members()) {
        if (member.id == id)
            return &member;
    }
    return nullptr;
}

const TeamMember* TeamRoster::resolve(std::string_view token)
{
    if (const TeamMember* byId = find(token))
        return byId;
    for (const auto& member : members()) {
        if (member.name == token)
            return &member;
    }
    // Unicode case folding, so "FLASH" and "Flash" meet and non-ASCII letters fold too.
    const QString folded = QString::fromUtf8(token.data(), qsizetype(token.size())).toCaseFolded();
    for (const auto& member : members()) {
        if (QString::fromStdString(member.nameEn).toCaseFolded() == folded)
            return &member;
    }
    return nullptr;
}

Json TeamRoster::toJson()
{
    Json list = Json::array();
    for (const auto& member : members())
        list.push_back(member.toJson());
    return list;
}

} // namespace orvalis
