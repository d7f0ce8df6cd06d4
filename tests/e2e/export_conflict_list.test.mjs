// A second export of 200 images into one folder lists 200 names in the name-conflict prompt: the
// prompt stays inside the window, its list scrolls, and both "自动重命名" and "覆盖" can be
// clicked where they are drawn.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { clickButton, closeNotice, compress, dialog, installRunCounter, rowOutputs } from "./export_lib.mjs";

const COUNT = 200;

// Where a button is drawn, and whether a pointer at its centre would reach it.
const placeOf = `
  const button = [...document.querySelectorAll('.notice-modal-footer button')].find((b) => b.textContent.trim() === arguments[0]);
  const r = button.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { top: r.top, bottom: r.bottom, height: innerHeight, reached: button === hit || button.contains(hit) };`;

describe("a name-conflict prompt with 200 names", () => {
  let app;
  let sources;
  let folder;
  const stems = Array.from({ length: COUNT }, (_, i) => `shot-${String(i).padStart(3, "0")}`);
  const exported = (suffix) => stems.map((stem) => `${stem}_Orvandel${suffix}.jpg`);

  before(async () => {
    sources = mkdtempSync(join(tmpdir(), "orvandel-conflicts-"));
    const first = join(sources, `${stems[0]}.png`);
    execFileSync("convert", ["-size", "24x16", "gradient:#1d4ed8-#f8fafc", first]);
    for (const stem of stems.slice(1)) copyFileSync(first, join(sources, `${stem}.png`));
    app = await launchApp();
    folder = join(app.home, "Orvandel");
    const { session } = app;
    await session.execute(installRunCounter);
    await session.setFiles(
      await session.find("input.hidden-file"),
      stems.map((stem) => join(sources, `${stem}.png`)),
    );
    await session.waitFor(async () => (await session.execute(rowOutputs)).length === COUNT, {
      timeoutMs: 120_000,
      what: `${COUNT} rows`,
    });
    await compress(session);
    await clickButton(session, "导出压缩结果");
    assert.equal((await dialog(session)).title, "导出成功");
    await closeNotice(session);
    assert.deepEqual(readdirSync(folder).sort(), exported(""));
  });

  after(async () => {
    await app?.stop();
    if (sources) rmSync(sources, { recursive: true, force: true });
  });

  // Exports again and checks the prompt: inside the window, its list scrolled by the wheel.
  const ask = async () => {
    const { session } = app;
    await clickButton(session, "导出压缩结果");
    const prompt = await dialog(session);
    assert.equal(prompt.title, "发现重名文件");
    assert.equal(prompt.body, `以下文件已存在：\n${exported("").join("\n")}\n\n请选择处理方式：`);
    const box = await session.execute(`const r = document.querySelector('.notice-modal-content').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, height: innerHeight };`);
    assert.ok(box.top >= 0 && box.bottom <= box.height, `the prompt spans ${box.top}–${box.bottom} of ${box.height} px`);

    const scrolled = () => session.execute("return document.querySelector('.notice-modal-body').scrollTop;");
    assert.equal(await scrolled(), 0);
    const centre = await session.execute(`const r = document.querySelector('.notice-modal-body').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    // The engine scrolls what lies under the mouse pointer: it is moved there first.
    await session.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", ...centre, origin: "viewport" }],
        },
        {
          type: "wheel",
          id: "wheel",
          actions: [{ type: "pause" }, { type: "scroll", ...centre, deltaX: 0, deltaY: 600, origin: "viewport" }],
        },
      ],
    });
    await session.waitFor(async () => (await scrolled()) > 0, { what: "the list to scroll under the wheel" });

    for (const label of ["取消导出", "自动重命名", "覆盖"]) {
      const place = await session.execute(placeOf, [label]);
      assert.ok(place.top >= 0 && place.bottom <= place.height, `"${label}" spans ${place.top}–${place.bottom} of ${place.height} px`);
      assert.ok(place.reached, `a click at the centre of "${label}" reaches it`);
    }
  };

  // A pointer click where the button is drawn, as the user makes it.
  const clickDrawn = async (label) => {
    const { session } = app;
    const buttons = await session.findAll(".notice-modal-footer button");
    for (const id of buttons) {
      if ((await session.text(id)) === label) return session.click(id);
    }
    throw new Error(`no button "${label}" in the prompt`);
  };

  it("renames every file when 自动重命名 is clicked", async () => {
    await ask();
    await clickDrawn("自动重命名");
    assert.equal((await dialog(app.session)).title, "导出成功");
    await closeNotice(app.session);
    assert.deepEqual(readdirSync(folder).sort(), [...exported(""), ...exported("(1)")].sort());
  });

  it("writes over the files when 覆盖 is clicked", async () => {
    const longAgo = new Date("2001-01-01T00:00:00Z");
    for (const name of exported("")) utimesSync(join(folder, name), longAgo, longAgo);
    await ask();
    await clickDrawn("覆盖");
    assert.equal((await dialog(app.session)).title, "导出成功");
    await closeNotice(app.session);
    assert.equal(readdirSync(folder).length, 2 * COUNT);
    const untouched = exported("").filter((name) => statSync(join(folder, name)).mtimeMs <= longAgo.getTime());
    assert.deepEqual(untouched, []);
  });
});
