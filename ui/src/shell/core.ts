// The page's side of the command channel; the main module includes it, the binding modules
// (dialog, fs, path, webview) import it back from there.
//
// Wire form: a call is `fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST" })`
// with the UTF-8 JSON of the argument object as the body, optionally followed by one NUL byte and
// raw bytes (file contents). The answer: status 200 + application/json is the value, status 200 +
// application/octet-stream is raw bytes, status 400 carries the error text as a JSON string.
// Shell operations are named "service:operation"; the program's own commands have plain names.
// Native events arrive as a DOM event `orvandel-shell-event` whose detail is {event, payload}.

const CHANNEL = "ipc://localhost/";
const EVENT_DOM_NAME = "orvandel-shell-event";

declare global {
  interface Window {
    orvandelShell?: { readonly version: number };
  }
}

/** Whether the page runs inside our shell (the shell marks the page's global object). */
export function inShell(): boolean {
  return typeof window !== "undefined" && window.orvandelShell !== undefined;
}

function body(args: Record<string, unknown> | undefined, bytes: Uint8Array | undefined): BodyInit {
  const json = JSON.stringify(args ?? {});
  if (!bytes) return json;
  const head = new TextEncoder().encode(json);
  const whole = new Uint8Array(head.length + 1 + bytes.length);
  whole.set(head, 0);
  whole.set(bytes, head.length + 1);
  return whole;
}

async function errorText(response: Response): Promise<string> {
  try {
    const value: unknown = await response.json();
    return typeof value === "string" ? value : JSON.stringify(value);
  } catch {
    return `call failed with status ${response.status}`;
  }
}

/** A call that also sends raw bytes; the bindings use it for file contents. */
export async function invokeWithBytes<T>(
  command: string,
  args: Record<string, unknown> | undefined,
  bytes: Uint8Array | undefined,
): Promise<T> {
  let response: Response;
  try {
    response = await fetch(CHANNEL + encodeURIComponent(command), {
      method: "POST",
      body: body(args, bytes),
    });
  } catch (error) {
    throw `${command}: the shell did not answer (${String(error)})`;
  }
  if (!response.ok) throw await errorText(response);
  if (response.headers.get("content-type") === "application/octet-stream") {
    return new Uint8Array(await response.arrayBuffer()) as T;
  }
  return (await response.json()) as T;
}

/** Calls a command or shell operation; rejects with the error text (a string). */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return invokeWithBytes<T>(command, args, undefined);
}

type Listener = { event: string; handler: (payload: never) => void };
const listeners = new Map<number, Listener>();
let domHooked = false;

function hookDomEvents() {
  if (domHooked) return;
  domHooked = true;
  window.addEventListener(EVENT_DOM_NAME, (e) => {
    const detail = (e as CustomEvent<{ event: string; payload: never }>).detail;
    if (!detail) return;
    for (const { event, handler } of [...listeners.values()]) {
      if (event === detail.event) handler(detail.payload);
    }
  });
}

/** Listens for a native or page event; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  hookDomEvents();
  const id = await invoke<number>("event:listen", { event });
  listeners.set(id, { event, handler: handler as (payload: never) => void });
  return () => {
    if (!listeners.delete(id)) return;
    void invoke("event:unlisten", { id }).catch(() => undefined);
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("event:emit", { event, payload: payload ?? null });
}
