// File names of an export: derived from the source name, and made free when they clash.
import type { OutputFormat } from "../types";
import { encodeFormatFor, type EncodeFormat } from "../compression/search";
import type { ExportServices } from "./bindings";

const LAST_EXTENSION = /\.[^/.]+$/;

// The extensions under which programs expect each format the page writes.
const NAMES_FORMAT: Record<EncodeFormat, RegExp> = {
  jpg: /^\.(jpe?g|jpe|jfif)$/i,
  png: /^\.png$/i,
};

// With "原格式" a source the page cannot write (WebP, GIF, BMP…) is encoded as JPEG; keeping its
// own extension would label JPEG bytes as another format, which programs and upload forms that
// trust the name then refuse. An extension that already names the written format stays as typed.
function extensionFor(file: { name: string }, format: OutputFormat, own: string): string {
  if (format !== "origin") return `.${format}`;
  if (own === "") return "";
  const written = encodeFormatFor(format, file);
  return NAMES_FORMAT[written].test(own) ? own : `.${written}`;
}

export function outputNameFor(file: { name: string }, format: OutputFormat, suffix: string): string {
  const own = LAST_EXTENSION.exec(file.name)?.[0] ?? "";
  const base = file.name.slice(0, file.name.length - own.length);
  return base + suffix + extensionFor(file, format, own);
}

// Numbering goes before the last dot, unless that dot starts the name (".png" stays one word).
export function splitForNumbering(name: string): { base: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { base: name, extension: "" };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}

export const MAX_NUMBERED = 99_999;

export function noFreeNameError(name: string): Error {
  return new Error(`无法为文件 ${name} 生成可用名称`);
}

/** A name neither given out in this export nor present in the folder; it joins the taken names. */
export async function uniqueExportName(
  name: string,
  folder: string,
  taken: Set<string>,
  services: ExportServices,
): Promise<string> {
  const free = async (candidate: string) =>
    !taken.has(candidate) && !(await services.fs.exists(await services.path.join(folder, candidate)));
  if (await free(name)) {
    taken.add(name);
    return name;
  }
  const { base, extension } = splitForNumbering(name);
  for (let n = 1; n <= MAX_NUMBERED; n++) {
    const candidate = `${base}(${n})${extension}`;
    if (await free(candidate)) {
      taken.add(candidate);
      return candidate;
    }
  }
  throw noFreeNameError(name);
}
