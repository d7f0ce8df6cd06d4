// An in-memory folder tree standing in for the shell's file-system and path services.
import type { ExportServices } from "../../src/export/bindings";

export interface FakeDisk extends ExportServices {
  files: Map<string, Uint8Array>;
  folders: Set<string>;
  log: string[];
  /** Makes the nth call (1-based) of an operation fail with the given text. */
  failOn(operation: "exists" | "createFolder" | "writeFile", nth: number, text: string): void;
}

export function fakeDisk(home = "/home/u"): FakeDisk {
  const failures = new Map<string, { nth: number; text: string }>();
  const counts = new Map<string, number>();
  const step = (operation: string, path: string) => {
    disk.log.push(`${operation} ${path}`);
    const n = (counts.get(operation) ?? 0) + 1;
    counts.set(operation, n);
    const failure = failures.get(operation);
    if (failure && failure.nth === n) throw failure.text;
  };
  const disk: FakeDisk = {
    files: new Map(),
    folders: new Set([home]),
    log: [],
    failOn: (operation, nth, text) => void failures.set(operation, { nth, text }),
    fs: {
      async exists(path) {
        step("exists", path);
        return disk.files.has(path) || disk.folders.has(path);
      },
      async createFolder(path) {
        step("createFolder", path);
        disk.folders.add(path);
      },
      async writeFile(path, data) {
        step("writeFile", path);
        if (!disk.folders.has(path.slice(0, path.lastIndexOf("/")))) throw "No such file or directory";
        disk.files.set(path, data);
      },
    },
    path: {
      homeDir: async () => home,
      join: async (...parts) => parts.join("/"),
    },
  };
  return disk;
}
