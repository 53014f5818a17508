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
