#pragma once
// The composition root: every service of the running application, wired together, and the
// bridge operations that expose them to the interface.
#include "core/BridgeRegistry.h"

#include <QString>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace orvalis {

class ApiKeyStore;
class ChosenFolders;
class DeviceIdentity;
class Grants;
class HealthCheck;
class HostServices;
class LogSink;
class SafetyPolicy;
class SafetyStore;
class SecretStore;
class AgentRegistry;
class AssistantChatSession;
class ChatClient;
class Clock;
class ConnectionMode;
class CustomAgentStore;
class GatewayClient;
class GroupChatEngine;
class LocalStore;
class OnboardingState;
class RandomSource;
class ShellSettings;
class TaskModel;

struct AppOptions {
    QString dataDir;
    QString mode = "serve";          // "desktop" or "serve", as reported to the interface
    QString chatEndpoint;            // overrides the provider endpoint when not empty (tests, proxies)
    Clock* clock = nullptr;          // injected in tests; a RealClock otherwise
    RandomSource* random = nullptr;  // injected in tests; the system source otherwise
    bool credentialStore = true;     // false keeps secrets in the store without asking the system
    bool consoleLog = true;          // mirror log records to stderr
};

// The export text of the settings' logs section, entries newest first.
std::string buildLogExportText(const std::vector<Json>& entries, qint64 nowMs);

class AppServices {
public:
    static Result<std::unique_ptr<AppServices>> create(const AppOptions& options);
    ~AppServices();

    BridgeRegistry& bridge() { return m_bridge; }
    LocalStore& store() { return *m_store; }
    ChatClient& chatClient() { return *m_chatClient; }
    AssistantChatSession& assistantChat() { return *m_assistantChat; }
    GroupChatEngine& groupChat() { return *m_groupChat; }
    TaskModel& taskModel() { return *m_tasks; }
    const AppOptions& options() const { return m_options; }
    LogSink& logs() { return *m_logs; }
    HostServices& host() { return *m_host; }
    ChosenFolders& chosenFolders() { return *m_chosenFolders; }
    SafetyPolicy& safetyPolicy() { return *m_safetyPolicy; }
    SafetyStore& safetyStore() { return *m_safetyStore; }
    SecretStore& secrets() { return *m_secrets; }
    DeviceIdentity& deviceIdentity() { return *m_device; }
    HealthCheck& healthCheck() { return *m_healthCheck; }
    // Called on an orderly end (window closed, SIGTERM/SIGINT): the next start sees no abnormal exit.
    void markOrderlyShutdown();

private:
    explicit AppServices(AppOptions options);
    void registerShellMethods();
    void registerModelMethods();
    void registerChatMethods();
    void registerSafetyMethods();
    void registerAgentMethods();

    AppOptions m_options;
    std::unique_ptr<Clock> m_ownedClock;
    std::unique_ptr<RandomSource> m_ownedRandom;
    Clock* m_clock = nullptr;
    RandomSource* m_random = nullptr;
    BridgeRegistry m_bridge;
    std::unique_ptr<LogSink> m_logs;
    std::unique_ptr<LocalStore> m_store;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<ChosenFolders> m_chosenFolders;
    std::unique_ptr<Grants> m_grants;
    std::unique_ptr<SafetyPolicy> m_safetyPolicy;
    std::unique_ptr<SafetyStore> m_safetyStore;
    std::unique_ptr<DeviceIdentity> m_device;
    std::unique_ptr<HealthCheck> m_healthCheck;
    std::unique_ptr<HostServices> m_host;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ConnectionMode> m_connectMode;
    std::unique_ptr<GatewayClient> m_gateway;
    std::unique_ptr<ChatClient> m_chatClient;
    std::unique_ptr<ApiKeyStore> m_apiKey;
    std::unique_ptr<ShellSettings> m_shell;
    std::unique_ptr<OnboardingState> m_onboarding;
    std::unique_ptr<AssistantChatSession> m_assistantChat;
    std::unique_ptr<AgentRegistry> m_agents;
    std::unique_ptr<CustomAgentStore> m_customAgents;
    std::unique_ptr<TaskModel> m_tasks;
    std::unique_ptr<GroupChatEngine> m_groupChat;
};

} // namespace orvalis
