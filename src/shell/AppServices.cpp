/*
 * Builds every application service in dependency order and registers the bridge operations through
 * which the interface reaches them. create() first sets up the clock and random source, either
 * injected or owned. It then builds the log sink, which becomes the process default, followed by
 * the store, secrets, safety, network, chat and agent services. Next it registers the operation
 * groups, and last it assigns the device id and runs the start-up health check. Handlers are
 * lambdas that capture this, the bridge address or raw service pointers. Log reads run on the Qt
 * thread pool and reply through a queued call on the network manager's thread.
 */
#include "shell/AppServices.h"

#include "agents/AgentRegistry.h"
#include "agents/AssistantChatSession.h"
#include "agents/CustomAgentStore.h"
#include "agents/GroupChatEngine.h"
#include "agents/TaskModel.h"
#include "agents/TeamRoster.h"
#include "core/Clock.h"
#include "core/LocalStore.h"
#include "core/Random.h"
#include "model/ApiKeyStore.h"
#include "model/ChatClient.h"
#include "model/ConnectionMode.h"
#include "model/GatewayClient.h"
#include "host/Grants.h"
#include "host/HostServices.h"
#include "safety/ChosenFolders.h"
#include "safety/SafetyPolicy.h"
#include "safety/SecretStore.h"
#include "setup/DeviceIdentity.h"
#include "setup/HealthCheck.h"
#include "setup/Logger.h"
#include "setup/OnboardingState.h"
#include "shell/ShellSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QtConcurrent>
#include <QNetworkAccessManager>

namespace orvalis {

namespace {

// Throws instead of returning an error, so a missing or non-string field leaves the handler as an
// exception and never reaches the service call.
std::string requireString(const Json& params, const char* field)
{
    return params.at(field).get<std::string>();
}

} // namespace

AppServices::AppServices(AppOptions options)
    : m_options(std::move(options))
{
}

// Members declared after m_logs are destroyed before it. The owned clock, which the sink holds by
// reference, is declared before it and so is destroyed after it.
AppServices::~AppServices()
{
    // Services log while they go; the sink goes last.
    m_assistantChat.reset();
    m_host.reset();
    // The process-wide default is cleared only while it still points at this instance's sink. A
    // sink installed by another instance is left in place.
    if (LogSink::defaultSink() == m_logs.get())
        LogSink::setDefault(nullptr);
}

// Valid only on an object returned by create(), which always builds the health check.
void AppServices::markOrderlyShutdown()
{
    m_healthCheck->markOrderlyShutdown();
}

// If the store cannot be opened, its error is returned. At that point the sink is already the
// default, and destroying the partial object clears it again through the destructor.
Result<std::unique_ptr<AppServices>> AppServices::create(const AppOptions& options)
{
    std::unique_ptr<AppServices> app(new AppServices(options));
    // An injected clock is borrowed and must outlive the app. Otherwise a RealClock is owned in
    // m_ownedClock and m_clock points at it. The random source is handled the same way.
    if (options.clock) {
        app->m_clock = options.clock;
    } else {
        app->m_ownedClock = std::make_unique<RealClock>();
        app->m_clock = app->m_ownedClock.get();
    }
    if (options.random) {
        app->m_random = options.random;
    } else {
        app->m_ownedRandom = std::make_unique<SystemRandom>();
        app->m_random = app->m_ownedRandom.get();
    }

    // The sink is installed as the default before the store is opened, so it is already in place
    // for every later construction step.
    app->m_logs = std::make_unique<LogSink>(QDir(options.dataDir).filePath("logs"), *app->m_clock, options.consoleLog);
    LogSink::setDefault(app->m_logs.get());

    auto store = LocalStore::open(QDir(options.dataDir).filePath("store.db"));
    if (!store)
        return store.error();
    app->m_store = std::move(store.value());
    // load() runs right after construction, so ConnectionMode and ApiKeyStore receive a
    // SecretStore whose contents are already loaded. With credentialStore off, the backend passed
    // in is null.
    app->m_secrets = std::make_unique<SecretStore>(
        *app->m_store, options.credentialStore ? makeKeychainBackend(*app->m_clock) : nullptr);
    app->m_secrets->load();
    app->m_chosenFolders = std::make_unique<ChosenFolders>();
    // Grants and SafetyPolicy share the same ChosenFolders instance, so both work from one set of
    // user-picked folders.
    app->m_grants = std::make_unique<Grants>(options.dataDir, QCoreApplication::applicationDirPath(), *app->m_chosenFolders);
    app->m_safetyPolicy = std::make_unique<SafetyPolicy>(*app->m_store, options.dataDir, *app->m_chosenFolders);
    // The callback captures only the bridge's address. That address is stable because AppServices
    // is only ever heap-allocated through create(). Every configuration change is broadcast as
    // safety.changed together with the full config.
    auto* registry = &app->m_bridge;
    app->m_safetyStore = std::make_unique<SafetyStore>(*app->m_store, *app->m_safetyPolicy, [registry](const SafetyConfig& config) {
        registry->emitEvent("safety.changed", Json{{"config", config.toJson()}});
    });

    app->m_network = std::make_unique<QNetworkAccessManager>();
    app->m_connectMode = std::make_unique<ConnectionMode>(*app->m_store);
    app->m_connectMode->setSecretStore(app->m_secrets.get());
    app->m_gateway = std::make_unique<GatewayClient>(*app->m_network, *app->m_clock, *app->m_random);
    app->m_chatClient = std::make_unique<ChatClient>(*app->m_network, *app->m_clock, *app->m_connectMode,
                                                     *app->m_gateway, app->m_safetyPolicy->networkRule());
    // An override endpoint replaces the provider endpoint, and its host is registered with the
    // safety policy as an operator host. If no host key can be derived from the URL, the endpoint
    // is still used but no host is registered.
    if (!options.chatEndpoint.isEmpty()) {
        app->m_chatClient->updateChatConfig(Json{{"endpoint", options.chatEndpoint.toStdString()}});
        if (auto hostKey = urlHostKey(options.chatEndpoint.toStdString()))
            app->m_safetyPolicy->addOperatorHost(*hostKey);
    }
    app->m_apiKey = std::make_unique<ApiKeyStore>(*app->m_store, app->m_secrets.get());
    app->m_shell = std::make_unique<ShellSettings>(*app->m_store);
    app->m_onboarding = std::make_unique<OnboardingState>(*app->m_store);
    auto* bridge = &app->m_bridge;
    app->m_assistantChat = std::make_unique<AssistantChatSession>(
        *app->m_store, *app->m_clock, *app->m_random, *app->m_chatClient, *app->m_apiKey,
        [bridge](const std::string& event, const Json& data) { bridge->emitEvent(event, data); });
    app->m_agents = std::make_unique<AgentRegistry>();
    app->m_customAgents = std::make_unique<CustomAgentStore>(*app->m_store, *app->m_clock, *app->m_random);
    app->m_tasks = std::make_unique<TaskModel>(*app->m_store, *app->m_clock, *app->m_random);
    app->m_groupChat = std::make_unique<GroupChatEngine>(
        *app->m_store, *app->m_clock, *app->m_random, *app->m_chatClient, *app->m_apiKey, *app->m_shell,
        [bridge](const std::string& event, const Json& data) { bridge->emitEvent(event, data); });

    // This runs after the services it uses at call time. registerAgentMethods registers agents
    // immediately, and registerSafetyMethods copies the log sink and network manager pointers into
    // its handlers, so the health check and device identity are built before that last group.
    app->registerShellMethods();
    app->registerModelMethods();
    app->registerChatMethods();
    app->registerAgentMethods();
    app->m_host = std::make_unique<HostServices>(*app->m_grants, app->m_safetyPolicy.get(), *app->m_clock, *app->m_network);
    app->m_device = std::make_unique<DeviceIdentity>(*app->m_store, *app->m_clock);
    app->m_healthCheck = std::make_unique<HealthCheck>(*app->m_store, *app->m_clock, *app->m_logs, options.dataDir);
    app->registerSafetyMethods();

    // Once at every start, in this order.
    app->m_device->ensureDeviceId();
    app->m_healthCheck->runAtStart();
    return app;
}

void AppServices::registerShellMethods()
{
    m_bridge.addSync("app.hello", [this](const Json&) -> Result<Json> {
        return Json{{"version", ORVALIS_VERSION}, {"mode", m_options.mode.toStdString()}};
    });
    // Everything is read fresh from the services on each call, so one request returns the whole
    // initial state the interface renders.
    m_bridge.addSync("app.snapshot", [this](const Json&) -> Result<Json> {
        return Json{{"theme", m_shell->themeMode()},
                    {"onboardingCompleted", m_onboarding->isCompleted()},
                    {"hasApiKey", m_apiKey->present()},
                    {"connectMode", m_connectMode->getConnectMode()},
                    {"agentRoles", m_shell->loadAgentRoles()},
                    {"agentBusy", m_tasks->anyAgentBusy()}};
    });
    m_bridge.addSync("app.loadAgentRoles", [this](const Json&) -> Result<Json> {
        return Json{{"agentRoles", m_shell->loadAgentRoles()}};
    });
    // Replies with the full role map after the merge, not just the changed entry.
    m_bridge.addSync("app.saveAgentRole", [this](const Json& params) -> Result<Json> {
        return Json{{"agentRoles", m_shell->saveAgentRole(requireString(params, "agentId"), requireString(params, "role"))}};
    });
    m_bridge.addSync("app.ready", [](const Json&) -> Result<Json> {
        Logger("Orvalis").info("interface ready");
        return Json(nullptr);
    });
    // The mode is stored and broadcast exactly as received.
    m_bridge.addSync("theme.setMode", [this](const Json& params) -> Result<Json> {
        const std::string mode = requireString(params, "mode");
        m_shell->setThemeMode(mode);
        m_bridge.emitEvent("theme.changed", Json{{"mode", mode}});
        return Json(nullptr);
    });
    m_bridge.addSync("onboarding.skipAll", [this](const Json&) -> Result<Json> {
        m_onboarding->skipAll();
        m_bridge.emitEvent("onboarding.changed", Json{{"completed", true}});
        return Json(nullptr);
    });
    // The event and the reply both carry the mode read back after setting, so the interface sees
    // whatever ConnectionMode actually kept.
    m_bridge.addSync("gateway.setMode", [this](const Json& params) -> Result<Json> {
        m_connectMode->setConnectMode(requireString(params, "mode"));
        const Json data{{"mode", m_connectMode->getConnectMode()}};
        m_bridge.emitEvent("gateway.modeChanged", data);
        return data;
    });
}

void AppServices::registerModelMethods()
{
    m_bridge.addSync("model.getApiKey", [this](const Json&) -> Result<Json> {
        const auto key = m_apiKey->read();
        // An absent key is sent as JSON null rather than an empty string.
        return Json{{"apiKey", key ? Json(*key) : Json(nullptr)}};
    });
    // A key rejected by save() becomes an INVALID_FORMAT error, and no event is sent.
    m_bridge.addSync("model.saveApiKey", [this](const Json& params) -> Result<Json> {
        if (!m_apiKey->save(requireString(params, "apiKey")))
            return ErrorValue{"ApiKeyError", "Key 格式无效", "INVALID_FORMAT"};
        m_bridge.emitEvent("model.apiKeyChanged", Json{{"present", true}});
        return Json(nullptr);
    });
    m_bridge.addSync("model.deleteApiKey", [this](const Json&) -> Result<Json> {
        m_apiKey->remove();
        m_bridge.emitEvent("model.apiKeyChanged", Json{{"present", false}});
        return Json(nullptr);
    });
    // A candidate that fails the format check gets ok:false without any network call. The check
    // runs on the key as given, while the request sends its trimmed form. The probe is as small as
    // possible (10 tokens, temperature 0), and ok is true only for a successful, non-empty reply.
    // respond is copied into the callback so it can still answer after the handler returns.
    m_bridge.add("model.testApiKey", [this](const Json& params, const Responder& respond) {
        const std::string candidate = requireString(params, "apiKey");
        if (!isValidApiKey(candidate)) {
            respond.ok(Json{{"ok", false}});
            return;
        }
        CompleteOptions options;
        options.max_tokens = 10;
        options.temperature = 0;
        m_chatClient->completeChat({{"user", "Hi"}}, trimText(candidate), "deepseek-chat", options,
                                   [respond](const Result<std::string>& reply) {
                                       respond.ok(Json{{"ok", reply.ok() && !reply.value().empty()}});
                                   });
    });
}

void AppServices::registerChatMethods()
{
    m_bridge.addSync("chat.open", [this](const Json&) -> Result<Json> {
        m_assistantChat->open();
        return m_assistantChat->snapshot();
    });
    // Text that is empty after trimming is ignored without an error, unlike group.sendMessage,
    // which rejects it.
    m_bridge.addSync("chat.sendMessage", [this](const Json& params) -> Result<Json> {
        const std::string text = trimText(requireString(params, "text"));
        if (!text.empty())
            m_assistantChat->sendMessage(text);
        return Json(nullptr);
    });
    m_bridge.addSync("chat.clearChat", [this](const Json&) -> Result<Json> {
        m_assistantChat->clearChat();
        return Json(nullptr);
    });
}

void AppServices::registerAgentMethods()
{
    // The team members answer tasks through the registry; user-created agents join them at start.
    for (const auto& member : TeamRoster::members()) {
        // Skips "boss" and every id containing "bot" anywhere, so an id such as "chatbot" is
        // excluded.
        if (member.id != "boss" && member.id.find("bot") == std::string::npos)
            m_agents->registerAgent(teamMemberAgent(member, *m_chatClient, *m_apiKey, *m_shell, *m_clock));
    }
    // Custom agents are registered after the team members, into the same registry.
    m_customAgents->registerAllWithRegistry(*m_agents);
    // The change callbacks are installed only after the start-up registrations above.
    m_agents->setOnChanged([this] { m_bridge.emitEvent("agents.changed", Json{{"agents", m_agents->toJson()}}); });
    m_customAgents->setOnChanged(
        [this] { m_bridge.emitEvent("customAgents.changed", Json{{"agents", m_customAgents->toJson()}}); });
    m_tasks->setOnChanged([this] { m_bridge.emitEvent("tasks.changed", m_tasks->snapshot()); });

    m_bridge.addSync("group.open", [this](const Json&) -> Result<Json> {
        m_groupChat->open();
        return m_groupChat->snapshot();
    });
    m_bridge.addSync("group.snapshot", [this](const Json&) -> Result<Json> { return m_groupChat->snapshot(); });
    // Empty text after trimming is an EMPTY_MESSAGE error here.
    m_bridge.addSync("group.sendMessage", [this](const Json& params) -> Result<Json> {
        const std::string text = trimText(requireString(params, "text"));
        if (text.empty())
            return ErrorValue{"GroupChatError", "消息不能为空", "EMPTY_MESSAGE"};
        m_groupChat->sendMessage(text);
        return Json(nullptr);
    });
    // An unknown member gives UNKNOWN_MEMBER. Otherwise the reply carries the whole filter set
    // after the toggle.
    m_bridge.addSync("group.toggleFilter", [this](const Json& params) -> Result<Json> {
        if (!m_groupChat->toggleFilter(requireString(params, "agentId")))
            return ErrorValue{"GroupChatError", "未知成员", "UNKNOWN_MEMBER"};
        return Json{{"filters", m_groupChat->filtersJson()}};
    });
    m_bridge.addSync("group.clearChat", [this](const Json&) -> Result<Json> {
        m_groupChat->clearChat();
        return Json(nullptr);
    });

    m_bridge.addSync("agents.list", [this](const Json&) -> Result<Json> { return Json{{"agents", m_agents->toJson()}}; });
    m_bridge.add("agents.execute", [this](const Json& params, const Responder& respond) {
        // params.at throws when "task" is absent, so only a present but non-object task reaches
        // the INVALID_TASK branch.
        const AgentDescriptor* agent = m_agents->find(requireString(params, "agentId"));
        const Json task = params.at("task");
        // An unknown agent is reported as UNKNOWN_AGENT even when the task is also malformed.
        if (!agent || !task.is_object()) {
            respond.fail(ErrorValue{"AgentError", agent ? "任务格式无效" : "未知的智能体",
                                    agent ? "INVALID_TASK" : "UNKNOWN_AGENT"});
            return;
        }
        // The agent runs with an empty context object, and its result is answered asynchronously
        // through the copied responder.
        agent->execute(task, Json::object(), [respond](const TaskResult& result) { respond.ok(result.toJson()); });
    });

    m_bridge.addSync("customAgents.list", [this](const Json&) -> Result<Json> {
        return Json{{"agents", m_customAgents->toJson()}};
    });
    // The whole params object is handed over, so the store does its own field checks and its error
    // is returned as it stands.
    m_bridge.addSync("customAgents.create", [this](const Json& params) -> Result<Json> {
        auto created = m_customAgents->createAgent(params);
        if (!created)
            return created.error();
        return Json{{"agent", created.value().toJson()}};
    });
    m_bridge.addSync("customAgents.update", [this](const Json& params) -> Result<Json> {
        // A missing "fields" entry becomes an empty object rather than an error.
        auto updated = m_customAgents->updateAgent(requireString(params, "id"), params.value("fields", Json::object()));
        if (!updated)
            return updated.error();
        return Json{{"agent", updated.value().toJson()}};
    });
    m_bridge.addSync("customAgents.delete", [this](const Json& params) -> Result<Json> {
        return Json{{"deleted", m_customAgents->deleteAgent(requireString(params, "id"))}};
    });

    m_bridge.addSync("tasks.open", [this](const Json&) -> Result<Json> {
        // Opening the task view always resets the filter to "all".
        m_tasks->setFilter("all");
        return m_tasks->snapshot();
    });
    m_bridge.addSync("tasks.snapshot", [this](const Json&) -> Result<Json> { return m_tasks->snapshot(); });
    m_bridge.addSync("tasks.setFilter", [this](const Json& params) -> Result<Json> {
        if (!m_tasks->setFilter(requireString(params, "filter")))
            return ErrorValue{"TaskError", "未知的筛选条件", "INVALID_FILTER"};
        return m_tasks->snapshot();
    });
    m_bridge.addSync("tasks.clearHistory", [this](const Json&) -> Result<Json> {
        m_tasks->clearHistory();
        return m_tasks->snapshot();
    });
}

namespace {

std::optional<std::string> optionalLevel(const Json& params)
{
    auto it = params.find("level");
    // An absent or null level means no level filter. A level of any other non-string type throws
    // from get.
    if (it == params.end() || it->is_null())
        return std::nullopt;
    return it->get<std::string>();
}

int intParam(const Json& params, const char* field, int fallback)
{
    auto it = params.find(field);
    // Floats and numeric strings fall back: for example, 2.5 or "10" both give the fallback.
    return it != params.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

Json recordsToJson(std::vector<Json> records)
{
    Json list = Json::array();
    for (auto& record : records)
        list.push_back(std::move(record));
    // The result always has the shape {"entries":[...]}, with an empty array when there are no
    // records.
    return Json{{"entries", std::move(list)}};
}

std::string textOf(const Json& record, const char* field)
{
    auto it = record.find(field);
    if (it == record.end())
        return {};
    // A missing field gives an empty string, and a string is returned without quotes. Any other
    // value is dumped as JSON text, so the number 42 becomes "42".
    return it->is_string() ? it->get<std::string>() : dumpJson(*it);
}

// Reading logs may touch megabytes: off the main thread, answered back on it.
void answerFromPool(QObject* context, const Responder& respond, std::function<Json()> work)
{
    (void)QtConcurrent::run([context, respond, work = std::move(work)] {
        // The work runs on a pool thread, and its result is moved into the queued reply.
        Json result = work();
        // Queued on context, so respond runs in the thread context belongs to. If context is
        // destroyed before delivery, Qt drops the call.
        QMetaObject::invokeMethod(context, [respond, result = std::move(result)] { respond.ok(result); }, Qt::QueuedConnection);
    });
}

} // namespace

std::string buildLogExportText(const std::vector<Json>& entries, qint64 nowMs)
{
    // The header time is in UTC with milliseconds, followed by a 72-character rule.
    std::string text = "Orvalis Log Export\nExported at: "
                       + QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString() + "\n"
                       + std::string(72, '=') + "\n";
    for (const Json& entry : entries) {
        std::string level = textOf(entry, "level");
        // Levels are padded to five characters so the columns line up: "info" becomes "info ",
        // while "error" is unchanged.
        if (level.size() < 5)
            level.append(5 - level.size(), ' ');
        text += "\n[" + textOf(entry, "timestamp") + "] [" + level + "] [" + textOf(entry, "module") + "] "
                + textOf(entry, "message");
        const std::string code = textOf(entry, "errorCode");
        // The code is appended in parentheses only when the field exists and its text is
        // non-empty.
        if (entry.contains("errorCode") && !code.empty())
            text += " (" + code + ")";
    }
    return text;
}

void AppServices::registerSafetyMethods()
{
    // The config is read anew on each call, so every safety handler replies with the state after
    // its own change.
    const auto configResult = [this] { return Json{{"config", m_safetyStore->config().toJson()}}; };
    m_bridge.addSync("safety.snapshot", [configResult](const Json&) -> Result<Json> { return configResult(); });
    m_bridge.addSync("safety.setLevel", [this, configResult](const Json& params) -> Result<Json> {
        const std::string level = requireString(params, "level");
        if (!isSafetyLevel(level))
            return bridgeError("INVALID_PARAMS", "unknown safety level: " + level);
        m_safetyStore->setLevel(level);
        return configResult();
    });
    // Both rules are checked before either is stored, so an invalid pair changes nothing. The
    // level is left as it was.
    m_bridge.addSync("safety.setCustomOptions", [this, configResult](const Json& params) -> Result<Json> {
        const std::string file = requireString(params, "fileAccess");
        const std::string network = requireString(params, "networkAccess");
        if (!isFileAccessRule(file) || !isNetworkAccessRule(network))
            return bridgeError("INVALID_PARAMS", "unknown file or network rule");
        m_safetyStore->setCustomOptions(file, network);
        return configResult();
    });
    m_bridge.addSync("safety.confirmCustom", [this, configResult](const Json&) -> Result<Json> {
        m_safetyStore->confirmCustom();
        return configResult();
    });
    m_bridge.addSync("safety.setConfig", [this, configResult](const Json& params) -> Result<Json> {
        const std::string level = requireString(params, "level");
        if (!isSafetyLevel(level))
            return bridgeError("INVALID_PARAMS", "unknown safety level: " + level);
        // For a custom level, missing rules default to "project" and "api". The options are stored
        // before the level switches, and the switch is then confirmed.
        if (level == "custom") {
            const std::string file = params.value("fileAccess", std::string("project"));
            const std::string network = params.value("networkAccess", std::string("api"));
            if (!isFileAccessRule(file) || !isNetworkAccessRule(network))
                return bridgeError("INVALID_PARAMS", "unknown file or network rule");
            m_safetyStore->setCustomOptions(file, network);
            m_safetyStore->setLevel("custom");
            m_safetyStore->confirmCustom();
        } else {
            m_safetyStore->setLevel(level);
        }
        return configResult();
    });
    m_bridge.addSync("safety.resetSafetyConfig", [this, configResult](const Json&) -> Result<Json> {
        m_safetyStore->resetSafetyConfig();
        return configResult();
    });
    m_bridge.addSync("safety.backupConfig", [this](const Json&) -> Result<Json> {
        return Json{{"backedUp", m_safetyStore->backupConfig()}};
    });

    // Raw pointers are captured so the pool work does not depend on this. The network manager is
    // used only as the QObject whose thread receives the replies.
    LogSink* logs = m_logs.get();
    QObject* context = m_network.get();
    m_bridge.add("logs.read", [logs, context](const Json& params, const Responder& respond) {
        const auto level = optionalLevel(params);
        answerFromPool(context, respond, [logs, level] {
            // Up to 500 records from the last three days. If there are none, up to 200 from
            // today's log, where "today" is the local date.
            auto entries = logs->readRecentLogs(3, level, 500);
            if (entries.empty())
                entries = logs->readDayLogs(QDateTime::fromMSecsSinceEpoch(logs->clock().now()).date(), level, 200);
            return recordsToJson(std::move(entries));
        });
    });
    m_bridge.add("logs.readDay", [logs, context](const Json& params, const Responder& respond) {
        // An unparsable date fails at once, before any pool work is started.
        const QDate date = QDate::fromString(QString::fromStdString(requireString(params, "date")), Qt::ISODate);
        if (!date.isValid()) {
            respond.fail(bridgeError("INVALID_PARAMS", "date must be YYYY-MM-DD"));
            return;
        }
        const auto level = optionalLevel(params);
        const int limit = intParam(params, "limit", 500);
        answerFromPool(context, respond, [=] { return recordsToJson(logs->readDayLogs(date, level, limit)); });
    });
    m_bridge.add("logs.readRecent", [logs, context](const Json& params, const Responder& respond) {
        const auto level = optionalLevel(params);
        // days is clamped to 0 through 366, while limit is passed through unclamped with a default
        // of 1000.
        const int days = std::clamp(intParam(params, "days", 1), 0, 366);
        const int limit = intParam(params, "limit", 1000);
        answerFromPool(context, respond, [=] { return recordsToJson(logs->readRecentLogs(days, level, limit)); });
    });
    m_bridge.add("logs.exportText", [logs, context](const Json&, const Responder& respond) {
        answerFromPool(context, respond, [logs] {
            const qint64 now = logs->clock().now();
            // The last seven days at every level, up to 2000 records.
            const std::string text = buildLogExportText(logs->readRecentLogs(7, std::nullopt, 2000), now);
            // The file name uses the UTC date, like the header time, in the form
            // orvalis-logs-YYYY-MM-DD.txt.
            const std::string day = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).date().toString(Qt::ISODate).toStdString();
            return Json{{"text", text}, {"fileName", "orvalis-logs-" + day + ".txt"}};
        });
    });
    m_bridge.addSync("health.lastCheck", [this](const Json&) -> Result<Json> {
        auto record = m_healthCheck->readLastHealthCheck();
        // Null when no health check has been recorded.
        return Json{{"record", record ? *record : Json(nullptr)}};
    });

    m_bridge.addSync("device.setUserAgent", [this](const Json& params) -> Result<Json> {
        // The change event is sent only when setUserAgent reports true. The reply is null either
        // way.
        if (m_device->setUserAgent(requireString(params, "userAgent")))
            m_bridge.emitEvent("device.changed", Json{{"identity", m_device->getDeviceIdentity().toJson()}});
        return Json(nullptr);
    });
    m_bridge.addSync("device.getIdentity", [this](const Json&) -> Result<Json> {
        return Json{{"identity", m_device->getDeviceIdentity().toJson()}};
    });
    m_bridge.addSync("device.rename", [this](const Json& params) -> Result<Json> {
        // The name is trimmed before the empty check, so a name of only spaces is rejected. The
        // same trimmed name is what gets stored and broadcast.
        const std::string name = trimText(requireString(params, "name"));
        if (name.empty())
            return ErrorValue{"DeviceError", "设备名称不能为空", "INVALID_NAME", Json::object()};
        const Json identity = m_device->renameDevice(name).toJson();
        m_bridge.emitEvent("device.changed", Json{{"identity", identity}});
        return Json{{"identity", identity}};
    });
}

} // namespace orvalis
