// The shell bindings intake needs, loaded on first use so they stay separate modules.
// Typed here by the shape intake relies on, so this compiles against the bindings as they grow.

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "leave" }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } };

interface FsBinding {
  readFile(path: string): Promise<Uint8Array>;
}

interface PathBinding {
  basename(path: string): Promise<string>;
}

interface WebviewBinding {
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void>;
}

export async function loadFs(): Promise<FsBinding> {
  return (await import("../shell/fs")) as unknown as FsBinding;
}

export async function loadPath(): Promise<PathBinding> {
  return (await import("../shell/path")) as unknown as PathBinding;
}

export async function loadWebview(): Promise<WebviewBinding> {
  return (await import("../shell/webview")) as unknown as WebviewBinding;
}
