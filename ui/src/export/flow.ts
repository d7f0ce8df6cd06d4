// The export: names, the conflict question, then the writes, strictly one after another.
import type { ConflictAnswer, ImageItem, Notice, OutputFormat } from "../types";
import { errorText } from "../compression/run";
import { loadDialog, loadPlugins, type ExportDialog, type ExportServices } from "./bindings";
import { NO_FOLDER_MESSAGE, PICKER_FAILED_PREFIX, chooseFolder, resolveOutputFolder, writeOutputFile } from "./folder";
import { outputNameFor, uniqueExportName } from "./names";

export interface ExportRequest {
  images: readonly ImageItem[];
  nameSuffix: string;
  outputFormat: OutputFormat;
  outputFolder: string;
  compressing: boolean;
  exporting: boolean;
}

export interface ExportEffects {
  setExporting(value: boolean): void;
  setNotice(notice: Notice): void;
  setLastSavedPath(path: string): void;
  askConflict(names: string[]): Promise<ConflictAnswer>;
  services?: () => Promise<ExportServices>;
}

export const notices = {
  busy: "正在压缩中，请等待压缩完成后再导出。",
  nothing: "请先压缩图片后再导出。",
  noFolder: "无法解析输出目录，请先设置输出文件夹后重试。",
  cancelled: "已取消导出。",
};

function successMessage(folder: string, names: string[]): string {
  const lines = [`导出成功：已保存 ${names.length} 张图片。`, `保存文件夹：${folder}`];
  if (names.length === 1) lines.push(`文件名：${names[0]}`);
  return lines.join("\n");
}

function failureMessage(error: unknown, folder: string, names: string[]): string {
  const lines = [`导出失败：${errorText(error)}`, `目标文件夹：${folder}`];
  if (names.length === 1) lines.push(`文件名：${names[0]}`);
  return lines.join("\n");
}

/** The names in the folder already, one entry per item; creates the folder when it is missing. */
async function existingNames(names: string[], folder: string, services: ExportServices): Promise<string[]> {
  if (!(await services.fs.exists(folder))) await services.fs.createFolder(folder, { recursive: true });
  const existing: string[] = [];
  for (const name of names) {
    if (await services.fs.exists(await services.path.join(folder, name))) existing.push(name);
  }
  return existing;
}

// Outside rename mode a name is kept unless an earlier item of this export already took it;
// then the later item is numbered, so an export never writes over its own files (or over a
// file it did not ask about).
async function settleNames(names: string[], renameAll: boolean, folder: string, services: ExportServices) {
  const taken = new Set<string>();
  const settled: string[] = [];
  for (const name of names) {
    if (!renameAll && !taken.has(name)) {
      taken.add(name);
      settled.push(name);
    } else {
      settled.push(await uniqueExportName(name, folder, taken, services));
    }
  }
  return settled;
}

async function exportSteps(request: ExportRequest, effects: ExportEffects): Promise<void> {
  const notice = (kind: Notice["kind"], message: string) => effects.setNotice({ kind, message });
  const items = request.images.filter((item) => item.outBlob);
  if (items.length === 0) return notice("warning", notices.nothing);
  let services: ExportServices;
  let folder: string;
  try {
    services = await (effects.services ?? loadPlugins)();
    folder = await resolveOutputFolder(request.outputFolder, services);
  } catch {
    return notice("error", notices.noFolder);
  }
  let names = items.map((item) => outputNameFor(item.file, request.outputFormat, request.nameSuffix));
  try {
    const existing = await existingNames(names, folder, services);
    let answer: ConflictAnswer = "overwrite";
    if (existing.length > 0) answer = await effects.askConflict(existing);
    if (answer === "cancel") return notice("warning", notices.cancelled);
    names = await settleNames(names, answer === "rename", folder, services);
  } catch (error) {
    return notice("error", failureMessage(error, folder, names));
  }
  let lastPath = "";
  for (let i = 0; i < items.length; i++) {
    try {
      const bytes = new Uint8Array(await items[i].outBlob!.arrayBuffer());
      lastPath = await writeOutputFile(names[i], bytes, folder, services);
    } catch (error) {
      return notice("error", failureMessage(error, folder, names));
    }
  }
  effects.setLastSavedPath(lastPath);
  notice("info", successMessage(folder, names));
}

export async function exportResults(request: ExportRequest, effects: ExportEffects): Promise<void> {
  if (request.exporting) return;
  if (request.compressing) return effects.setNotice({ kind: "warning", message: notices.busy });
  effects.setExporting(true);
  try {
    await exportSteps(request, effects);
  } finally {
    effects.setExporting(false);
  }
}

export async function pickOutputFolder(
  setOutputFolder: (folder: string) => void,
  showMessage: (text: string) => void = (text) => window.alert(text),
  dialog: () => Promise<ExportDialog> = loadDialog,
): Promise<void> {
  try {
    const folder = await chooseFolder(await dialog());
    if (folder === null) showMessage(NO_FOLDER_MESSAGE);
    else setOutputFolder(folder);
  } catch (error) {
    showMessage(PICKER_FAILED_PREFIX + errorText(error));
  }
}
