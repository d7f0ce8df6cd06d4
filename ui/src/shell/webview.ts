import { invoke } from "./core";

export function title(): Promise<string> {
  return invoke("window.title");
}
