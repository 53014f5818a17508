// Wire types of the bridge between the interface and the C++ process (see docs/bridge.md).

export type ThemeMode = 'light' | 'dark' | 'system';
export type ConnectMode = 'local' | 'gateway';
export type ChatRole = 'user' | 'assistant' | 'system';
export type ChatStatus = 'done' | 'streaming' | 'error';

export interface ChatMessageRecord {
  id: string;
  role: ChatRole;
  content: string;
  timestamp: number;
  status: ChatStatus;
}

export type AgentRoles = Record<string, string>;

export interface AppSnapshot {
  /** Stored theme text; normally a ThemeMode, but any stored text is applied as given. */
  theme: string;
  onboardingCompleted: boolean;
  hasApiKey: boolean;
  connectMode: ConnectMode;
  agentRoles: AgentRoles;
}

export interface BridgeMethods {
  'app.hello': { params: Record<string, never>; result: { version: string; mode: 'desktop' | 'serve' } };
  'app.ready': { params: Record<string, never>; result: null };
  'app.snapshot': { params: Record<string, never>; result: AppSnapshot };
  'app.loadAgentRoles': { params: Record<string, never>; result: { agentRoles: AgentRoles } };
  'app.saveAgentRole': { params: { agentId: string; role: string }; result: { agentRoles: AgentRoles } };
  'theme.setMode': { params: { mode: string }; result: null };
  'onboarding.skipAll': { params: Record<string, never>; result: null };
  'gateway.setMode': { params: { mode: ConnectMode }; result: { mode: ConnectMode } };
  'model.getApiKey': { params: Record<string, never>; result: { apiKey: string | null } };
  'model.saveApiKey': { params: { apiKey: string }; result: null };
  'model.deleteApiKey': { params: Record<string, never>; result: null };
  'model.testApiKey': { params: { apiKey: string }; result: { ok: boolean } };
  'chat.open': { params: Record<string, never>; result: { messages: ChatMessageRecord[]; isStreaming: boolean } };
  'chat.sendMessage': { params: { text: string }; result: null };
  'chat.clearChat': { params: Record<string, never>; result: null };
}

export interface BridgeEvents {
  'theme.changed': { mode: string };
  'onboarding.changed': { completed: boolean };
  'gateway.modeChanged': { mode: ConnectMode };
  'model.apiKeyChanged': { present: boolean };
  'chat.messageAdded': { message: ChatMessageRecord };
  'chat.chunk': { id: string; text: string };
  'chat.messageUpdated': { message: ChatMessageRecord };
  'chat.cleared': Record<string, never>;
  'chat.streamingChanged': { isStreaming: boolean };
}

export type MethodName = keyof BridgeMethods;
export type EventName = keyof BridgeEvents;
export type Params<M extends MethodName> = BridgeMethods[M]['params'];
export type Result<M extends MethodName> = BridgeMethods[M]['result'];

/** The error object of a reply, with its typed name and any extra fields. */
export interface BridgeErrorPayload {
  name: string;
  message: string;
  code?: string;
  [field: string]: unknown;
}

export interface Bridge {
  call<M extends MethodName>(method: M, ...params: Params<M> extends Record<string, never> ? [Params<M>?] : [Params<M>]): Promise<Result<M>>;
  on<E extends EventName>(event: E, handler: (data: BridgeEvents[E]) => void): () => void;
}

// Safety, logs, health, device and host dialogs (declaration merging keeps the lists above intact).

export type SafetyLevel = 'basic' | 'standard' | 'strict' | 'custom';
export type FileAccessRule = 'all' | 'project' | 'app';
export type NetworkAccessRule = 'all' | 'api' | 'local';

export interface SafetyConfig {
  /** Normally a SafetyLevel; a stored unknown text is passed through and shown as it is. */
  level: SafetyLevel | string;
  fileAccess: FileAccessRule | string;
  networkAccess: NetworkAccessRule | string;
  configured: boolean;
}

export type LogLevel = 'DEBUG' | 'INFO' | 'WARN' | 'ERROR' | 'FATAL';

export interface LogRecord {
  timestamp: string;
  /** Normally a LogLevel; records read from disk may carry anything. */
  level: LogLevel | string;
  module: string;
  message: string;
  errorCode?: string;
  traceId?: string;
  meta?: Record<string, unknown>;
}

export interface InstallCheckpoint {
  id: string;
  [field: string]: unknown;
}

export interface HealthCheckRecord {
  checkedAt: string;
  abnormalExit: boolean;
  staleCheckpoints: InstallCheckpoint[];
  hasStaleCheckpoints: boolean;
  tmpStatus: { needsCleanup: boolean; cutoffTimestamp: number; lastCleanup: number };
  staleLogFiles: string[];
  healthy: boolean;
}

export interface DeviceIdentity {
  deviceId: string;
  createdAt: number;
  lastSeen: number;
  deviceName: string;
}

export interface BridgeMethods {
  'safety.snapshot': { params: Record<string, never>; result: { config: SafetyConfig } };
  'safety.setLevel': { params: { level: SafetyLevel }; result: { config: SafetyConfig } };
  'safety.setCustomOptions': { params: { fileAccess: FileAccessRule; networkAccess: NetworkAccessRule }; result: { config: SafetyConfig } };
  'safety.confirmCustom': { params: Record<string, never>; result: { config: SafetyConfig } };
  'safety.setConfig': { params: { level: SafetyLevel; fileAccess?: FileAccessRule; networkAccess?: NetworkAccessRule }; result: { config: SafetyConfig } };
  'safety.resetSafetyConfig': { params: Record<string, never>; result: { config: SafetyConfig } };
  'safety.backupConfig': { params: Record<string, never>; result: { backedUp: boolean } };
  'logs.read': { params: { level?: LogLevel | null }; result: { entries: LogRecord[] } };
  'logs.readDay': { params: { date: string; level?: LogLevel | null; limit?: number }; result: { entries: LogRecord[] } };
  'logs.readRecent': { params: { days?: number; level?: LogLevel | null; limit?: number }; result: { entries: LogRecord[] } };
  'logs.exportText': { params: Record<string, never>; result: { text: string; fileName: string } };
  'health.lastCheck': { params: Record<string, never>; result: { record: HealthCheckRecord | null } };
  'device.setUserAgent': { params: { userAgent: string }; result: null };
  'device.getIdentity': { params: Record<string, never>; result: { identity: DeviceIdentity } };
  'device.rename': { params: { name: string }; result: { identity: DeviceIdentity } };
  'host.confirm': { params: { message: string; title?: string }; result: { confirmed: boolean } };
  'host.pickFolder': { params: { title?: string; start?: string }; result: { path: string | null } };
  'host.saveTextFile': { params: { suggestedName: string; text: string }; result: { saved: boolean; path?: string } };
}

export interface BridgeEvents {
  'safety.changed': { config: SafetyConfig };
  'device.changed': { identity: DeviceIdentity };
}

// AI team: group chat, agents, user-created agents, tasks (declaration merging, as above).

export interface TeamMember {
  id: string;
  name: string;
  nameEn: string;
  icon: string;
  color: string;
  /** "" for the user's own persona. */
  defaultRole: string;
}

export interface GroupMessageRecord {
  id: string;
  agentId: string;
  agentName: string;
  agentIcon: string;
  content: string;
  timestamp: number;
  mentions?: string[];
  isExternal?: true;
}

export interface GroupMessage extends GroupMessageRecord {
  /** Escaped content with highlighted mentions and <br> line breaks; safe for v-html. */
  contentHtml: string;
}

export interface MemberFilter {
  agentId: string;
  visible: boolean;
}

export interface GroupSnapshot {
  messages: GroupMessage[];
  filters: MemberFilter[];
  memberList: TeamMember[];
  hasApiKey: boolean;
}

export interface AgentCapability {
  id: string;
  name: string;
  description: string;
  tasks: string[];
}

export interface AgentInfo {
  id: string;
  name: string;
  type: 'builtin' | 'local';
  capabilities: AgentCapability[];
  status: string;
  icon?: string;
}

export interface TaskResult {
  taskId: string;
  status: 'completed' | 'error';
  content: string;
  contentType: 'text';
  error?: { code: string; message: string };
  completedAt: number;
}

export type AgentFileAccess = 'inherit' | FileAccessRule;
export type AgentNetworkAccess = 'inherit' | NetworkAccessRule;

export interface AgentPermissions {
  fileAccess: AgentFileAccess;
  networkAccess: AgentNetworkAccess;
}

export interface CustomAgentRecord {
  id: string;
  name: string;
  description: string;
  icon: string;
  knowledgeBasePath?: string;
  permissions: AgentPermissions;
  createdAt: number;
}

export interface CustomAgentFields {
  name: string;
  description?: string;
  icon: string;
  knowledgeBasePath?: string;
  permissions?: AgentPermissions;
}

export type TaskStatus = 'queued' | 'running' | 'completed' | 'failed';
export type TaskFilter = 'all' | 'running' | 'completed';
export type TaskAgentState = 'idle' | 'busy' | 'offline' | 'inactive';

export interface TaskRecord {
  id: string;
  title: string;
  agentId: string;
  agentName: string;
  status: TaskStatus;
  progress: number;
  createdAt: number;
  completedAt?: number;
}

export interface TaskAgentStatus {
  agentId: string;
  name: string;
  icon: string;
  status: TaskAgentState;
  currentTask?: string;
}

export interface TasksSnapshot {
  tasks: TaskRecord[];
  agents: TaskAgentStatus[];
  filter: TaskFilter;
  filteredTasks: TaskRecord[];
  activeTasks: TaskRecord[];
  completedTasks: TaskRecord[];
  counts: { all: number; running: number; completed: number };
  agentBusy: boolean;
}

export interface AppSnapshot {
  /** True when any agent of the task model's agent list is busy (the status bar's indicator). */
  agentBusy: boolean;
}

export interface BridgeMethods {
  'group.open': { params: Record<string, never>; result: GroupSnapshot };
  'group.snapshot': { params: Record<string, never>; result: GroupSnapshot };
  'group.sendMessage': { params: { text: string }; result: null };
  'group.toggleFilter': { params: { agentId: string }; result: { filters: MemberFilter[] } };
  'group.clearChat': { params: Record<string, never>; result: null };
  'agents.list': { params: Record<string, never>; result: { agents: AgentInfo[] } };
  'agents.execute': { params: { agentId: string; task: { id: string; title?: string; [field: string]: unknown } }; result: TaskResult };
  'customAgents.list': { params: Record<string, never>; result: { agents: CustomAgentRecord[] } };
  'customAgents.create': { params: CustomAgentFields; result: { agent: CustomAgentRecord } };
  'customAgents.update': { params: { id: string; fields: Partial<CustomAgentFields> }; result: { agent: CustomAgentRecord } };
  'customAgents.delete': { params: { id: string }; result: { deleted: boolean } };
  'tasks.open': { params: Record<string, never>; result: TasksSnapshot };
  'tasks.snapshot': { params: Record<string, never>; result: TasksSnapshot };
  'tasks.setFilter': { params: { filter: TaskFilter }; result: TasksSnapshot };
  'tasks.clearHistory': { params: Record<string, never>; result: TasksSnapshot };
}

export interface BridgeEvents {
  'group.messageAdded': { message: GroupMessage };
  'group.cleared': Record<string, never>;
  'group.filtersChanged': { filters: MemberFilter[] };
  'agents.changed': { agents: AgentInfo[] };
  'customAgents.changed': { agents: CustomAgentRecord[] };
  'tasks.changed': TasksSnapshot;
}
