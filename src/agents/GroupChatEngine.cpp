/*
 * Runs the team group chat: it finds mentions, greetings and calls for opinions in message text,
 * renders content as escaped HTML with highlighted mentions, and stores one row per message. Every
 * message enters through post, which appends the row, adds a lazily filled HTML slot and emits
 * group.messageAdded. sendMessage then dispatches the user's text either to the mentioned members
 * or to "ling". Replies arrive through Clock timers and ChatClient callbacks wrapped by later and
 * guard. These drop the work once the engine is destroyed or clearChat has bumped the shared Life
 * generation.
 */
#include "agents/GroupChatEngine.h"

#include "agents/TeamRoster.h"
#include "core/Clock.h"
#include "core/Ids.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "setup/Logger.h"
#include "shell/ShellSettings.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <array>

namespace orvalis {

// requestAgentReply posts this under the member's own name when no key exists at reply time;
// dispatchMessage posts the dispatcher variant as "ling" before it requests any reply.
const char* const GroupChatEngine::kMissingKeyForMember = "API Key 未配置，请到设置页添加。";
const char* const GroupChatEngine::kMissingKeyForDispatcher = "API Key 未配置，请在设置页添加。";
// Posted under the member's name in place of a reply whenever completeChat returns an error.
const char* const GroupChatEngine::kReplyFailed = "抱歉，我暂时无法回复，请检查 API 连接。";

namespace {

// Unicode-aware \s, so a full-width space ends a mention the way an ASCII one does.
const QRegularExpression& mentionPattern()
{
    // Captures the shortest run of non-space characters after @ that is followed by whitespace, an
    // ASCII or full-width punctuation mark, a line feed or the end; e.g. "@cc，请看" captures "cc".
    // TeamRoster::resolve decides later whether the token names anyone.
    static const QRegularExpression pattern(QStringLiteral("@(\\S+?)(?=[\\s,，。！？.!?\\n]|$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& opinionOnLine()
{
    // Matches when a word from the first group is followed, later on the same line, by a keyword
    // from the second group; [^\n]* stops the pair from spanning two lines.
    static const QRegularExpression pattern(
        QStringLiteral("(大家|各位|你们)[^\\n]*(觉得|怎么看|想法|建议|意见|讨论|议一议|商量|提提)"));
    return pattern;
}

const QRegularExpression& opinionQuestion()
{
    // The question mark or particle must be the very last character, on the keyword's line.
    static const QRegularExpression pattern(
        QStringLiteral("(觉得|怎么看|有什么想法|有什么建议|有什么意见)[^\\n]*[吗么？?]\\z"));
    // match() searches rather than anchoring the start, so the keyword may appear anywhere, as
    // long as no line feed lies between it and the final mark.
    return pattern;
}

QString trimmed(const std::string& text)
{
    // Trimming first means the prefix tests in isGreeting start at the first visible character.
    return QString::fromStdString(trimText(text));
}

bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII letters, digits and underscore count, so "hi你好" reads as the word hi followed by
    // a boundary and counts as a greeting.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// One fixed speaker with three greeting lines and three opinion lines; postCannedLines picks one
// line per row.
struct CannedRow {
    const char* agentId;
    std::array<const char*, 3> greeting;
    std::array<const char*, 3> opinions;
};

// The row order sets both the posting order and the 700 ms spacing in postCannedLines;
// addAgentMessage drops a row whose agentId is not found in the roster.
const std::array<CannedRow, 4>& cannedLines()
{
    static const std::array<CannedRow, 4> rows{{
        {"cc",
         {"到。系统正常，随时待命。", "在。审计模块已加载。", "待命中。"},
         {"从架构角度看，我建议先做风险评估。", "技术层面可行，需要评估资源。", "建议分阶段实施，降低风险。"}},
        {"hermes",
         {"在的，知识库已同步。", "到岗。研究数据就绪。", "准备好了。"},
         {"我查一下相关数据和资料再回复。", "之前有类似案例，我整理一下。", "研究了一下，有几个方案供参考。"}},
        {"codex",
         {"🖐️ 代码环境就绪。", "👋 开发环境运行中。", "Ready to go!"},
         {"我来出个方案框架。", "代码层面可以实现，需要明确接口。", "建议先定义好边界条件。"}},
        {"flash",
         {"到岗。工程参数已加载。", "就绪。电力系统正常。", "在的。"},
         {"从工程角度看，方案可行。", "注意施工安全和工期。", "需要落实执行标准和验收条件。"}},
    }};
    return rows;
}

QString escapeHtml(const QString& text)
{
    // Escapes &, < and > in one pass, so the & of an inserted entity is never escaped again;
    // quotes are left unchanged.
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

std::vector<std::string> parseMentions(const std::string& text)
{
    std::vector<std::string> ids;
    auto matches = mentionPattern().globalMatch(QString::fromStdString(text));
    // globalMatch walks non-overlapping matches from left to right, which gives the returned ids
    // their text order.
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (const TeamMember* member = TeamRoster::resolve(match.captured(1).toStdString()))
            ids.push_back(member->id);
    }
    return ids;
}

bool isGreeting(const std::string& text)
{
    const QString p = trimmed(text);
    static const char16_t* const kPrefixes[] = {u"大家好", u"早上好", u"下午好", u"晚上好", u"晚安", u"早",
                                               u"在吗", u"同志们", u"各位", u"朋友们", u"在不在", u"哈喽", u"嗨"};
    // The one-character prefix in this list makes any text that starts with that character a
    // greeting.
    for (const char16_t* prefix : kPrefixes) {
        if (p.startsWith(QString::fromUtf16(prefix)))
            return true;
    }
    // hi / hello / hey only as whole words: "Hi!" greets, "history" does not.
    for (const char* word : {"hi", "hello", "hey"}) {
        const QString w = QString::fromLatin1(word);
        // Case-insensitive prefix plus a boundary check: "Hey, team" passes because ',' is not a
        // word character, "hello" alone passes the length test, and "hey_x" fails because '_' is a
        // word character.
        if (p.startsWith(w, Qt::CaseInsensitive) && (p.size() == w.size() || !isAsciiWordChar(p.at(w.size()))))
            return true;
    }
    return false;
}

bool isCallForOpinions(const std::string& text)
{
    const QString p = trimmed(text);
    // Either pattern is enough. Both run on trimmed text, so trailing spaces after a final
    // question mark do not defeat the \z anchor.
    return opinionOnLine().match(p).hasMatch() || opinionQuestion().match(p).hasMatch();
}

std::string formatContentHtml(const std::string& content)
{
    // Escaping happens before matching, so match offsets index the escaped string that gets copied
    // piece by piece; e.g. "@x<y" is resolved as the token "x&lt;y".
    const QString escaped = escapeHtml(QString::fromStdString(content));
    QString out;
    qsizetype last = 0;
    auto matches = mentionPattern().globalMatch(escaped);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Copies the plain stretch between the end of the previous match and the start of this
        // one.
        out += escaped.mid(last, match.capturedStart() - last);
        if (const TeamMember* member = TeamRoster::resolve(match.captured(1).toStdString())) {
            // A resolved member is shown by its roster name and colour rather than by the token as
            // it was typed.
            out += QStringLiteral("<span class=\"mention\" style=\"color:%1\">@%2</span>")
                       .arg(QString::fromStdString(member->color), QString::fromStdString(member->name));
        } else {
            // An unresolved token keeps its already escaped text, including the @.
            out += QStringLiteral("<span class=\"mention mention-unknown\">") + match.captured(0)
                + QStringLiteral("</span>");
        }
        last = match.capturedEnd();
    }
    out += escaped.mid(last);
    // The mention pattern stops at \n, so no inserted span contains a line feed that this
    // replacement could split.
    out.replace(u'\n', QStringLiteral("<br>"));
    return out.toStdString();
}

Json GroupMessageRecord::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["agentId"] = agentId;
    out["agentName"] = agentName;
    out["agentIcon"] = agentIcon;
    out["content"] = content;
    out["timestamp"] = timestamp;
    // Written only when present, so an external record round-trips with no mentions key and
    // fromJson leaves it empty.
    if (mentions)
        out["mentions"] = *mentions;
    if (isExternal)
        out["isExternal"] = true;
    return out;
}

std::optional<GroupMessageRecord> GroupMessageRecord::fromJson(const Json& value)
{
    // ensureLoaded counts a record without a string id as skipped.
    if (!value.is_object() || !value.contains("id") || !value["id"].is_string())
        return std::nullopt;
    // Missing or non-string text fields become empty strings rather than rejecting the record.
    const auto text = [&value](const char* key) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    GroupMessageRecord record;
    record.id = text("id");
    record.agentId = text("agentId");
    record.agentName = text("agentName");
    record.agentIcon = text("agentIcon");
    record.content = text("content");
    if (auto it = value.find("timestamp"); it != value.end() && it->is_number())
        record.timestamp = it->get<qint64>();
    // Non-string entries are dropped one by one; an empty or all-invalid array still yields an
    // engaged but empty list.
    if (auto it = value.find("mentions"); it != value.end() && it->is_array()) {
        std::vector<std::string> ids;
        for (const auto& id : *it) {
            if (id.is_string())
                ids.push_back(id.get<std::string>());
        }
        record.mentions = std::move(ids);
    }
    if (auto it = value.find("isExternal"); it != value.end() && it->is_boolean())
        record.isExternal = it->get<bool>();
    return record;
}

// Timers and replies hold a weak reference and the clear count at the time they were scheduled.
struct GroupChatEngine::Life {
    // clearChat bumps this value, and a callback whose captured value differs is dropped. The
    // engine is the only owner shown, so its destruction expires every weak_ptr captured by later
    // and guard.
    quint64 generation = 0;
};

// m_stored is bound to the store's list for kMessagesKey here, but nothing is read from it until
// ensureLoaded.
GroupChatEngine::GroupChatEngine(LocalStore& store, Clock& clock, RandomSource& random, ChatClient& client,
                                 const ApiKeyStore& apiKey, const ShellSettings& shell, EventSink events)
    : m_store(store)
    , m_stored(store.list(kMessagesKey))
    , m_clock(clock)
    , m_random(random)
    , m_client(client)
    , m_apiKey(apiKey)
    , m_shell(shell)
    , m_events(std::move(events))
    , m_life(std::make_shared<Life>())
{
    // Every roster member starts visible. A message whose agentId has no filter entry always
    // passes filteredMessages.
    for (const auto& member : TeamRoster::members())
        m_filters.push_back({member.id, true});
}

GroupChatEngine::~GroupChatEngine() = default;

void GroupChatEngine::ensureLoaded()
{
    // Loads once per engine. clearChat leaves m_loaded set, so a cleared chat is never reloaded
    // from the store.
    if (m_loaded)
        return;
    m_loaded = true;
    std::size_t skipped = 0;
    for (const auto& value : m_stored.load()) {
        if (auto record = GroupMessageRecord::fromJson(value))
            m_messages.push_back(std::move(*record));
        else
            ++skipped;
    }
    if (skipped > 0)
        Logger("GroupChat").warn(std::to_string(skipped) + " stored messages without an id were not shown");
    // One empty HTML slot per message; htmlAt fills each slot on first use.
    m_html.resize(m_messages.size());
}

const std::string& GroupChatEngine::htmlAt(std::size_t index)
{
    // Requires index < m_messages.size(). ensureLoaded, post and clearChat keep m_html the same
    // length as m_messages.
    if (!m_html[index])
        m_html[index] = formatContentHtml(m_messages[index].content);
    return *m_html[index];
}

void GroupChatEngine::open()
{
    ensureLoaded();
    // Opening always shows every member again and announces the whole filter list, even when
    // nothing changed.
    for (auto& filter : m_filters)
        filter.visible = true;
    m_events("group.filtersChanged", Json{{"filters", filtersJson()}});
}

const std::vector<GroupMessageRecord>& GroupChatEngine::messages()
{
    ensureLoaded();
    return m_messages;
}

std::vector<GroupMessageRecord> GroupChatEngine::filteredMessages()
{
    ensureLoaded();
    std::vector<GroupMessageRecord> out;
    for (const auto& message : m_messages) {
        const auto filter = std::find_if(m_filters.begin(), m_filters.end(),
                                         [&](const MemberFilter& f) { return f.agentId == message.agentId; });
        if (filter == m_filters.end() || filter->visible)
            out.push_back(message);
    }
    return out;
}

Json GroupChatEngine::filtersJson() const
{
    Json list = Json::array();
    for (const auto& filter : m_filters)
        list.push_back(Json{{"agentId", filter.agentId}, {"visible", filter.visible}});
    return list;
}

Json GroupChatEngine::snapshot()
{
    ensureLoaded();
    Json list = Json::array();
    // The first snapshot after loading builds HTML for the whole history; later snapshots reuse
    // the cached strings.
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
        Json wire = m_messages[i].toJson();
        wire["contentHtml"] = htmlAt(i);
        list.push_back(std::move(wire));
    }
    return Json{{"messages", std::move(list)},
                {"filters", filtersJson()},
                {"memberList", TeamRoster::toJson()},
                {"hasApiKey", m_apiKey.present()}};
}

GroupMessageRecord GroupChatEngine::makeRecord(const std::string& agentId, const std::string& text)
{
    // An id missing from the roster falls back to the id itself as the name and to an empty icon.
    const TeamMember* member = TeamRoster::find(agentId);
    const qint64 now = m_clock.now();
    GroupMessageRecord record;
    // One clock reading serves as both the id seed and the timestamp.
    record.id = makeRecordId("grp", now, m_random);
    record.agentId = agentId;
    record.agentName = member ? member->name : agentId;
    record.agentIcon = member ? member->icon : "";
    record.content = text;
    record.timestamp = now;
    // dispatchMessage reads this stored list rather than parsing the text again.
    record.mentions = parseMentions(text);
    return record;
}

GroupMessageRecord& GroupChatEngine::post(GroupMessageRecord record)
{
    ensureLoaded();
    // One row per message: posting costs the same whatever the length of the history.
    m_stored.append(record.id, record.toJson());
    m_messages.push_back(std::move(record));
    // The empty slot aligns m_html with m_messages before htmlAt reads the new index.
    m_html.emplace_back();
    Json wire = m_messages.back().toJson();
    wire["contentHtml"] = htmlAt(m_messages.size() - 1);
    m_events("group.messageAdded", Json{{"message", std::move(wire)}});
    // The returned reference is valid only until the next push_back into m_messages.
    return m_messages.back();
}

void GroupChatEngine::sendMessage(const std::string& text)
{
    // The user's message is copied out of post's reference before dispatchMessage, which may post
    // more messages and reallocate the list.
    const GroupMessageRecord message = post(makeRecord("boss", text));
    dispatchMessage(message);
}

void GroupChatEngine::addAgentMessage(const std::string& agentId, const std::string& text)
{
    if (!TeamRoster::find(agentId))
        return;
    for (auto& filter : m_filters) {
        // A hidden member that speaks is made visible again, with one filtersChanged event.
        if (filter.agentId == agentId && !filter.visible) {
            filter.visible = true;
            m_events("group.filtersChanged", Json{{"filters", filtersJson()}});
        }
    }
    post(makeRecord(agentId, text));
}

void GroupChatEngine::addExternalMessage(const std::string& text, const std::string& agentId)
{
    if (!TeamRoster::find(agentId))
        return;
    GroupMessageRecord record = makeRecord(agentId, text);
    // Reset so the stored record has no mentions key, even when the text contains @tokens.
    record.mentions.reset();
    record.isExternal = true;
    post(std::move(record));
}

bool GroupChatEngine::toggleFilter(const std::string& agentId)
{
    for (auto& filter : m_filters) {
        if (filter.agentId == agentId) {
            filter.visible = !filter.visible;
            m_events("group.filtersChanged", Json{{"filters", filtersJson()}});
            return true;
        }
    }
    return false;
}

void GroupChatEngine::clearChat()
{
    ensureLoaded();
    // Bumping the generation first turns every pending timer and in-flight reply from before the
    // clear into a no-op.
    ++m_life->generation;
    m_messages.clear();
    m_html.clear();
    m_stored.clear();
    m_events("group.cleared", Json::object());
}

std::string GroupChatEngine::personaPrompt(const std::string& name, const std::string& role)
{
    // name and role are inlined into a fixed prompt; apart from these two values it is the same
    // for every member.
    return "你是" + name + "，Orvalis 的" + role + "。\n"
           "群成员：阿塔👑、小灵✨、CC🏗️、小黑🧬、Codex📝、闪电🔌、飞书机器人💬、微信机器人💬。\n"
           "- 简洁温暖专业\n"
           "- 直接回答问题\n"
           "- 不超过5句话";
}

CompletionMessages GroupChatEngine::buildAgentContext(const std::string& agentId, const GroupMessageRecord& newMessage)
{
    ensureLoaded();
    const TeamMember* member = TeamRoster::find(agentId);
    std::string role = member ? member->defaultRole : std::string();
    const Json roles = m_shell.loadAgentRoles(); // read again for every context: edits apply at once
    // A stored role replaces the roster default only when it is a string with non-blank content;
    // the value is used untrimmed.
    if (auto it = roles.find(agentId); it != roles.end() && it->is_string() && !trimText(it->get<std::string>()).empty())
        role = it->get<std::string>();

    const auto asMessage = [](const GroupMessageRecord& record) {
        // Only "boss" messages become user turns. Every other speaker, including canned and
        // external lines, becomes an assistant turn prefixed with its name.
        return CompletionMessage{record.agentId == "boss" ? "user" : "assistant",
                                 record.agentName + ": " + record.content};
    };
    CompletionMessages context;
    context.push_back({"system", personaPrompt(member ? member->name : agentId, role)});
    // At most the last 10 records; e.g. with 25 messages, first is 15 and indexes 15 to 24 are
    // sent. sendMessage posts before it dispatches, so newMessage is usually among these as well.
    const std::size_t first = m_messages.size() > 10 ? m_messages.size() - 10 : 0;
    for (std::size_t i = first; i < m_messages.size(); ++i)
        context.push_back(asMessage(m_messages[i]));
    context.push_back(asMessage(newMessage));
    return context;
}

qint64 GroupChatEngine::randomDelay(qint64 base, qint64 spread)
{
    const double fraction = std::clamp(m_random.fraction(), 0.0, 1.0);
    // Clamping and the cap keep the result within [base, base+spread]; e.g. base 800, spread 400
    // and fraction 0.25 give 900 ms.
    return base + std::min<qint64>(spread, static_cast<qint64>(fraction * double(spread)));
}

void GroupChatEngine::later(qint64 delayMs, std::function<void()> fn)
{
    std::weak_ptr<Life> life = m_life;
    const quint64 generation = m_life->generation;
    // The timer checks the weak_ptr and the generation captured at scheduling time; a captured
    // this alone would let fn run after destruction or after a clear.
    m_clock.singleShot(delayMs, [life, generation, fn = std::move(fn)] {
        const auto alive = life.lock();
        if (alive && alive->generation == generation)
            fn();
    });
}

std::function<void(const Result<std::string>&)> GroupChatEngine::guard(
    std::function<void(const Result<std::string>&)> fn)
{
    std::weak_ptr<Life> life = m_life;
    const quint64 generation = m_life->generation;
    // Applies the same check to the ChatClient callback, so a reply that arrives after a clear is
    // dropped even though its timer had already fired.
    return [life, generation, fn = std::move(fn)](const Result<std::string>& reply) {
        const auto alive = life.lock();
        if (alive && alive->generation == generation)
            fn(reply);
    };
}

void GroupChatEngine::requestAgentReply(const std::string& agentId, CompletionMessages context)
{
    const auto key = m_apiKey.read(); // read again for every reply
    if (!key) {
        // Without a key, the warning is posted at once under the member, with no delay and no
        // request.
        addAgentMessage(agentId, kMissingKeyForMember);
        return;
    }
    // The request starts after 800 to 1200 ms. The key is copied into the timer, so a key change
    // affects only replies requested later.
    later(randomDelay(800, 400), [this, agentId, context = std::move(context), key = *key] {
        CompleteOptions options;
        options.max_tokens = 300;
        m_client.completeChat(context, key, kModel, options, guard([this, agentId](const Result<std::string>& reply) {
            // Success posts the trimmed reply under the member; any failure posts kReplyFailed
            // instead.
            addAgentMessage(agentId, reply.ok() ? trimText(reply.value()) : std::string(kReplyFailed));
        }));
    });
}

void GroupChatEngine::sendProbe(CompletionMessages context, std::string key, bool opinions)
{
    // A real completion request with a 100-token cap; its text is ignored, and only a successful
    // reply triggers the canned lines.
    later(200, [this, context = std::move(context), key = std::move(key), opinions] {
        CompleteOptions options;
        options.max_tokens = 100;
        m_client.completeChat(context, key, kModel, options, guard([this, opinions](const Result<std::string>& reply) {
            if (reply.ok())
                postCannedLines(opinions);
        }));
    });
}

void GroupChatEngine::postCannedLines(bool opinions)
{
    int position = 0;
    for (const auto& row : cannedLines()) {
        const auto& choices = opinions ? row.opinions : row.greeting;
        // Picks index floor(fraction × 3), capped at 2; e.g. fraction 0.5 picks 1, and fraction
        // 1.0 would give 3 but is capped to 2.
        const std::size_t pick = std::min<std::size_t>(
            choices.size() - 1, static_cast<std::size_t>(std::clamp(m_random.fraction(), 0.0, 1.0) * choices.size()));
        // The rows post 400, 1100, 1800 and 2500 ms after the probe reply, each through later, so
        // a clear cancels the rows still pending.
        later(400 + 700 * position, [this, agentId = std::string(row.agentId), line = std::string(choices[pick])] {
            addAgentMessage(agentId, line);
        });
        ++position;
    }
}

void GroupChatEngine::dispatchMessage(const GroupMessageRecord& message)
{
    // An absent list (external records) counts as no mentions.
    const std::vector<std::string> mentions = message.mentions.value_or(std::vector<std::string>{});
    // Without a mention, "ling" answers alone; the greeting and opinion checks only decide whether
    // the canned lines are sent as well.
    if (mentions.empty()) {
        const bool opinions = isCallForOpinions(message.content);
        const bool greeting = isGreeting(message.content);
        CompletionMessages context = buildAgentContext("ling", message);
        const auto key = m_apiKey.read();
        if (!key) {
            addAgentMessage("ling", kMissingKeyForDispatcher);
            return;
        }
        // The probe receives a copy of context, because requestAgentReply takes it by move on the
        // next line.
        if (greeting || opinions)
            sendProbe(context, *key, opinions);
        requestAgentReply("ling", std::move(context));
        return;
    }

    // After 600 to 1000 ms "ling" acknowledges every mentioned id except itself, repeats and
    // "boss" included; when "ling" is the only mention, no acknowledgement is posted.
    later(randomDelay(600, 400), [this, mentions] {
        std::string names;
        for (const auto& id : mentions) {
            if (id == "ling")
                continue;
            if (!names.empty())
                names += ' ';
            names += "@" + TeamRoster::find(id)->name;
        }
        if (!names.empty())
            addAgentMessage("ling", "收到，我来协调" + names + "一起处理。");
    });
    // Each other mention gets its own context and request, so a member mentioned twice is asked
    // twice; a mentioned "ling" is never asked for a reply.
    for (const auto& id : mentions) {
        if (id == "boss" || id == "ling")
            continue;
        requestAgentReply(id, buildAgentContext(id, message));
    }
}

} // namespace orvalis
