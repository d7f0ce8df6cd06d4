// The output folder chosen through the real GTK folder chooser, typed in as a user would, receives
// the export, also outside the home folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { windowsTitled, xdotool } from "../e2e_tools/desktop.mjs";
import { clickButton, closeNotice, compress, exportAndRead, identify, installRunCounter } from "./export_lib.mjs";

describe("choosing the output folder", () => {
  let app;
  let picked;
  before(async () => {
    app = await launchApp();
    picked = mkdtempSync(join(tmpdir(), "orvandel-picked-"));
    const source = join(app.home, "meadow.jpg");
    execFileSync("convert", ["-size", "320x200", "gradient:green-yellow", "-quality", "90", source]);
    const { session } = app;
    await session.execute(installRunCounter);
    await session.setFiles(await session.find("input.hidden-file"), [source]);
    await session.waitFor(async () => (await session.execute("return document.querySelectorAll('.file-item').length;")) === 1, {
      what: "the row",
    });
  });
  after(async () => {
    await app?.stop();
    if (picked) rmSync(picked, { recursive: true, force: true });
  });

  it("writes into the folder typed into the chooser", async () => {
    const { session, display } = app;
    await compress(session);
    await clickButton(session, "设置输出文件夹");
    const [chooser] = await session.waitFor(async () => {
      const ids = await windowsTitled(display, "选择文件夹");
      return ids.length > 0 && ids;
    }, { what: "the folder chooser" });
    await xdotool(display, ["windowfocus", "--sync", chooser]);
    // The chooser opens on its recent files, where a typed location is not taken: go home first
    // (Alt+Home), then type the folder into the location entry (Ctrl+L) and accept it.
    for (const keys of [["key", "alt+Home"], ["key", "ctrl+l"], ["type", "--delay", "30", picked], ["key", "Return"]]) {
      await xdotool(display, keys);
      await new Promise((r) => setTimeout(r, 400));
    }
    const field = "return document.querySelector('.main-panel input[readonly]').value;";
    await session.waitFor(async () => (await session.execute(field)) === picked, { what: "the chosen folder in its field" });

    const notice = await exportAndRead(session);
    assert.deepEqual(notice, {
      title: "导出成功",
      body: `导出成功：已保存 1 张图片。\n保存文件夹：${picked}\n文件名：meadow_Orvandel.jpg`,
    });
    await closeNotice(session);
    assert.deepEqual(readdirSync(picked), ["meadow_Orvandel.jpg"]);
    assert.deepEqual(identify(join(picked, "meadow_Orvandel.jpg")).format, "JPEG");
  });
});
