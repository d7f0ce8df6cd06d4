// Where an export writes: the chosen folder, else Orvandel in the home folder.
import type { ExportDialog, ExportServices } from "./bindings";

export const DEFAULT_FOLDER_NAME = "Orvandel";
export const NO_FOLDER_MESSAGE = "未选择文件夹，或当前权限未开启。";
export const PICKER_FAILED_PREFIX = "打开目录失败：";

export async function resolveOutputFolder(outputFolder: string, services: ExportServices): Promise<string> {
  if (outputFolder !== "") return outputFolder;
  return services.path.join(await services.path.homeDir(), DEFAULT_FOLDER_NAME);
}

export async function chooseFolder(dialog: ExportDialog): Promise<string | null> {
  const chosen = await dialog.open({ directory: true, multiple: false });
  return typeof chosen === "string" && chosen !== "" ? chosen : null;
}

/** Writes the bytes into the folder, creating it again if it vanished since it was checked. */
export async function writeOutputFile(
  name: string,
  bytes: Uint8Array,
  folder: string,
  services: ExportServices,
): Promise<string> {
  const target = folder !== "" ? folder : await resolveOutputFolder("", services);
  if (!(await services.fs.exists(target))) await services.fs.createFolder(target, { recursive: true });
  const path = await services.path.join(target, name);
  await services.fs.writeFile(path, bytes);
  return path;
}
