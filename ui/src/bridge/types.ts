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
