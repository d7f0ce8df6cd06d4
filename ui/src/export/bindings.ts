// The shell bindings the export needs, loaded on first use and kept for the rest of the run.
// Typed by the shape the export relies on.

export interface ExportFs {
  exists(path: string): Promise<boolean>;
  createFolder(path: string, options: { recursive?: boolean }): Promise<void>;
  writeFile(path: string, data: Uint8Array): Promise<void>;
}

export interface ExportPath {
  homeDir(): Promise<string>;
  join(...parts: string[]): Promise<string>;
}

export interface ExportDialog {
  open(options: { directory?: boolean; multiple?: boolean }): Promise<string | string[] | null>;
}

export interface ExportServices {
  fs: ExportFs;
  path: ExportPath;
}

let loaded: Promise<ExportServices> | undefined;

export function loadPlugins(): Promise<ExportServices> {
  loaded ??= Promise.all([import("../shell/fs"), import("../shell/path")]).then(([fs, path]) => ({
    fs: fs as unknown as ExportFs,
    path: path as unknown as ExportPath,
  }));
  return loaded;
}

export async function loadDialog(): Promise<ExportDialog> {
  return (await import("../shell/dialog")) as unknown as ExportDialog;
}
