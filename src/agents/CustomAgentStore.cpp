/*
 * Keeps user-created agents as one JSON array under a single store key, checks the field sets that
 * arrive from forms, and mirrors each record into the agent registry as a "local" agent. The
 * constructor loads the list, and every successful create, update or delete rewrites the whole
 * array and then calls the change callback. Mirroring into the registry starts only with
 * registerAllWithRegistry, which remembers the registry for later edits. Each adapter's execute
 * reports an error result rather than running anything.
 */
#include "agents/CustomAgentStore.h"

#include "core/Clock.h"
#include "core/Ids.h"
#include "core/LocalStore.h"
#include "model/ApiKeyStore.h"

#include <QString>
#include <algorithm>

namespace orvalis {

namespace {

ErrorValue agentError(std::string code, std::string message)
{
    // Every validation error shares the same first field and an empty object, and differs only in
    // its code and message.
    return ErrorValue{"CustomAgentError", std::move(message), std::move(code), Json::object()};
}

// Emoji joiners and variation selectors are dropped before comparing icons, so a form that
// sends "🧑‍💻" (with a joiner) and one that sends the bare pair both match the same choice.
std::u32string iconKey(const std::string& icon)
{
    std::u32string key;
    // Converting through QString to UTF-32 lets the comparison work on whole code points, never on
    // the single bytes of a UTF-8 sequence.
    for (char32_t c : QString::fromStdString(icon).toStdU32String()) {
        if (c != 0x200D && c != 0xFE0F)
            key.push_back(c);
    }
    return key;
}

const char* const kFileLevels[] = {"inherit", "all", "project", "app"};
const char* const kNetworkLevels[] = {"inherit", "all", "api", "local"};

template <std::size_t N>
bool oneOf(const std::string& value, const char* const (&choices)[N])
{
    // Matching is exact, so case and surrounding spaces count.
    return std::any_of(std::begin(choices), std::end(choices), [&](const char* c) { return value == c; });
}

} // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives the number of
// code points. For example, "阿塔" is 6 bytes but counts 2. An emoji built with a joiner counts once
// per code point, joiner included.
int countCharacters(const std::string& text)
{
    int count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

const std::vector<std::string>& CustomAgentStore::iconChoices()
{
    // The choices are stored without joiners. Form input is matched against them through iconKey,
    // never by raw bytes.
    static const std::vector<std::string> icons{"🧑💻", "👩🔬", "👨🏫", "🧑🏭", "👩💼", "👨🔧",
                                                "🎨", "📊", "🔧", "🤖", "🦊", "🐙"};
    return icons;
}

Json CustomAgentRecord::toJson() const
{
    Json out{{"id", id}, {"name", name}, {"description", description}, {"icon", icon}};
    if (knowledgeBasePath)
        out["knowledgeBasePath"] = *knowledgeBasePath;
    out["permissions"] = Json{{"fileAccess", fileAccess}, {"networkAccess", networkAccess}};
    out["createdAt"] = createdAt;
    return out;
}

// A record whose id or name cannot be read as text is dropped. Every other field falls back to a
// default, and knowledgeBasePath stays empty when it is absent.
std::optional<CustomAgentRecord> CustomAgentRecord::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = stringAt(value, {"id"});
    const auto name = stringAt(value, {"name"});
    if (!id || !name)
        return std::nullopt;
    CustomAgentRecord record;
    record.id = *id;
    record.name = *name;
    record.description = stringAt(value, {"description"}).value_or("");
    record.icon = stringAt(value, {"icon"}).value_or("🤖");
    record.knowledgeBasePath = stringAt(value, {"knowledgeBasePath"});
    record.fileAccess = stringAt(value, {"permissions", "fileAccess"}).value_or("inherit");
    record.networkAccess = stringAt(value, {"permissions", "networkAccess"}).value_or("inherit");
    if (auto it = value.find("createdAt"); it != value.end() && it->is_number())
        record.createdAt = it->get<qint64>();
    return record;
}

CustomAgentStore::CustomAgentStore(LocalStore& store, Clock& clock, RandomSource& random)
    : m_store(store)
    , m_clock(clock)
    , m_random(random)
{
    // Loading in the constructor lets getAgent and the registry see the stored agents straight
    // away.
    load();
}

void CustomAgentStore::load()
{
    m_agents = readStoredList<CustomAgentRecord>(m_store, kKey, &CustomAgentRecord::fromJson, "CustomAgentStore");
}

void CustomAgentStore::save()
{
    m_store.set(kKey, dumpJson(toJson()));
}

void CustomAgentStore::changed()
{
    // The array is saved before the callback runs, so a listener that reads the store sees the new
    // list.
    save();
    if (m_onChanged)
        m_onChanged();
}

Json CustomAgentStore::toJson() const
{
    Json list = Json::array();
    for (const auto& agent : m_agents)
        list.push_back(agent.toJson());
    return list;
}

std::optional<ErrorValue> CustomAgentStore::apply(CustomAgentRecord& record, const Json& fields, bool creating) const
{
    if (!fields.is_object())
        return agentError("INVALID_FIELDS", "字段格式无效");
    // A missing or null field gives nullopt, which leaves it untouched on update. A field of any
    // non-string type gives "". For example, {"name": 5} then fails with NAME_REQUIRED.
    const auto text = [&fields](const char* key) -> std::optional<std::string> {
        auto it = fields.find(key);
        if (it == fields.end() || it->is_null())
            return std::nullopt;
        return it->is_string() ? it->get<std::string>() : std::string();
    };
    // All edits go to a copy, and record is replaced only at the end. A failure in a later field
    // therefore leaves the record exactly as it was, even when earlier fields passed.
    CustomAgentRecord next = record;
    // When creating, an absent field is checked as "". A missing name is therefore rejected, and a
    // missing description becomes empty.
    if (auto name = text("name"); name || creating) {
        next.name = trimText(name.value_or(""));
        if (next.name.empty())
            return agentError("NAME_REQUIRED", "请输入智能体名称");
        if (countCharacters(next.name) > kNameLimit)
            return agentError("NAME_TOO_LONG", "智能体名称不能超过 30 个字符");
    }
    if (auto description = text("description"); description || creating) {
        next.description = trimText(description.value_or(""));
        if (countCharacters(next.description) > kDescriptionLimit)
            return agentError("DESCRIPTION_TOO_LONG", "描述不能超过 200 个字符");
    }
    if (auto icon = text("icon"); icon || creating) {
        const auto key = iconKey(icon.value_or(""));
        const auto& choices = iconChoices();
        // The empty-key test also covers a missing icon on create, so *icon below is reached only
        // when an icon was sent. The icon stored is the string as sent, joiners included.
        if (key.empty() || std::none_of(choices.begin(), choices.end(), [&](const std::string& c) { return iconKey(c) == key; }))
            return agentError("INVALID_ICON", "请选择列表中的图标");
        next.icon = *icon;
    }
    // A present key that is null or blank clears the path. An absent key leaves the path as it is.
    if (fields.contains("knowledgeBasePath")) {
        const std::string path = trimText(text("knowledgeBasePath").value_or(""));
        next.knowledgeBasePath = path.empty() ? std::nullopt : std::optional<std::string>(path);
    }
    if (auto it = fields.find("permissions"); it != fields.end() && !it->is_null()) {
        // Each permission missing from the object falls back to "inherit". So {"fileAccess":"all"}
        // alone also resets networkAccess to "inherit".
        const std::string file = stringAt(*it, {"fileAccess"}).value_or("inherit");
        const std::string network = stringAt(*it, {"networkAccess"}).value_or("inherit");
        if (!oneOf(file, kFileLevels) || !oneOf(network, kNetworkLevels))
            return agentError("INVALID_PERMISSION", "权限设置无效");
        next.fileAccess = file;
        next.networkAccess = network;
    }
    record = std::move(next);
    return std::nullopt;
}

Result<CustomAgentRecord> CustomAgentStore::createAgent(const Json& fields)
{
    CustomAgentRecord record;
    if (auto error = apply(record, fields, true))
        return *error;
    record.createdAt = m_clock.now();
    // The id is derived from the creation time and the random source, in the same way as chat
    // message ids.
    record.id = makeRecordId("custom", record.createdAt, m_random);
    m_agents.push_back(record);
    if (m_registry)
        m_registry->registerAgent(adapter(record));
    changed();
    return record;
}

Result<CustomAgentRecord> CustomAgentStore::updateAgent(const std::string& id, const Json& fields)
{
    auto it = std::find_if(m_agents.begin(), m_agents.end(), [&](const CustomAgentRecord& r) { return r.id == id; });
    if (it == m_agents.end())
        return agentError("NOT_FOUND", "智能体不存在");
    // On failure, apply leaves *it unchanged and the store is not saved.
    if (auto error = apply(*it, fields, false))
        return *error;
    if (m_registry) {
        // Removing and then adding moves the agent to the end of the registry's order and fires
        // the registry callback twice. It also rebuilds the adapter, so a new name reaches the
        // execute message.
        m_registry->unregisterAgent(id);
        m_registry->registerAgent(adapter(*it));
    }
    changed();
    return *it;
}

bool CustomAgentStore::deleteAgent(const std::string& id)
{
    const auto before = m_agents.size();
    std::erase_if(m_agents, [&](const CustomAgentRecord& r) { return r.id == id; });
    // An unknown id returns false with no save and no callback.
    if (m_agents.size() == before)
        return false;
    if (m_registry)
        m_registry->unregisterAgent(id);
    changed();
    return true;
}

std::optional<CustomAgentRecord> CustomAgentStore::getAgent(const std::string& id) const
{
    for (const auto& agent : m_agents) {
        if (agent.id == id)
            return agent;
    }
    return std::nullopt;
}

void CustomAgentStore::registerAllWithRegistry(AgentRegistry& registry)
{
    // The registry is kept, so later creates, updates and deletes are mirrored into it. Records
    // edited before this call reach it only through this loop.
    m_registry = &registry;
    for (const auto& agent : m_agents)
        registry.registerAgent(adapter(agent));
}

AgentDescriptor CustomAgentStore::adapter(const CustomAgentRecord& record) const
{
    AgentDescriptor agent;
    agent.id = record.id;
    agent.name = record.name;
    agent.type = "local";
    agent.icon = record.icon;
    agent.capabilities.push_back({"custom-chat", "自定义: " + record.name,
                                  record.description.empty() ? "自定义智能体对话" : record.description, {"chat"}});
    agent.status = "idle";
    Clock* clock = &m_clock;
    // The name is baked into the message when the adapter is built, so a rename shows only after
    // the agent is re-registered. The clock is captured by pointer and must outlive the adapter.
    const std::string message = "Agent \"" + record.name + "\" 尚未实现适配器";
    agent.execute = [clock, message](const Json& task, const Json&, AgentDescriptor::Done done) {
        done(TaskResult::errorResult(stringAt(task, {"id"}).value_or(""), "CUSTOM_AGENT_NOT_IMPLEMENTED", message,
                                     clock->now()));
    };
    agent.cancel = [](const Json&) {};
    return agent;
}

} // namespace orvalis
