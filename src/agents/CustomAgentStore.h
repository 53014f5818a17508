#pragma once
// The user-created agents (`orvalis-custom-agents`): one shared instance, so every view sees a
// change at once. Each record is also known to the agent registry through its adapter.
#include "agents/AgentRegistry.h"
#include "core/Errors.h"

#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

class Clock;
class LocalStore;
class RandomSource;

struct CustomAgentRecord {
    std::string id;
    std::string name;
    std::string description;
    std::string icon;
    std::optional<std::string> knowledgeBasePath;
    std::string fileAccess = "inherit";
    std::string networkAccess = "inherit";
    qint64 createdAt = 0;

    Json toJson() const;
    static std::optional<CustomAgentRecord> fromJson(const Json& value);
};

class CustomAgentStore {
public:
    static constexpr const char* kKey = "orvalis-custom-agents";
    static constexpr int kNameLimit = 30;
    static constexpr int kDescriptionLimit = 200;
    static const std::vector<std::string>& iconChoices();

    CustomAgentStore(LocalStore& store, Clock& clock, RandomSource& random);

    const std::vector<CustomAgentRecord>& agents() const { return m_agents; }
    Json toJson() const;

    // Fields as the creation form sends them: name, description, icon, knowledgeBasePath,
    // permissions {fileAccess, networkAccess}. Trimmed and checked; a CustomAgentError otherwise.
    Result<CustomAgentRecord> createAgent(const Json& fields);
    Result<CustomAgentRecord> updateAgent(const std::string& id, const Json& fields);
    bool deleteAgent(const std::string& id);
    std::optional<CustomAgentRecord> getAgent(const std::string& id) const;

    // Connects the registry for the rest of the run and registers every stored agent.
    void registerAllWithRegistry(AgentRegistry& registry);
    // Called after every change of the list.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    AgentDescriptor adapter(const CustomAgentRecord& record) const;

private:
    void load();
    void save();
    void changed();
    // Applies `fields` onto `record`; only the fields present are touched.
    std::optional<ErrorValue> apply(CustomAgentRecord& record, const Json& fields, bool creating) const;

    LocalStore& m_store;
    Clock& m_clock;
    RandomSource& m_random;
    std::vector<CustomAgentRecord> m_agents;
    AgentRegistry* m_registry = nullptr;
    std::function<void()> m_onChanged;
};

// The number of Unicode code points in UTF-8 text (what a user counts as characters).
int countCharacters(const std::string& text);

} // namespace orvalis
