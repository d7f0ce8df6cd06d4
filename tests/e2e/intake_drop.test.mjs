// Files dragged from another program onto the window: the shell reports the drop natively, the page
// reads each path through the file service and lists the images, or shows why it could not.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { dismissDialog, mouseDrag, startDragSource, windowsTitled } from "../e2e_tools/desktop.mjs";

const rowTexts = `return [...document.querySelectorAll('.file-item .file-meta')]
  .map((meta) => [...meta.children].map((line) => line.textContent));`;

// The main window sits at the screen's top left (no window manager); the source goes right of it.
const sourceAt = { x: 1300, y: 120 };
const dropAt = { x: 600, y: 400 };

describe("native file drop", () => {
  let app;
  let files;
  before(async () => {
    app = await launchApp();
    const made = (name, args) => {
      const path = join(app.home, "drop", name);
      execFileSync("convert", args.concat(path));
      return path;
    };
    mkdirSync(join(app.home, "drop", "album"), { recursive: true });
    files = {
      png: made("a photo.png", ["-size", "320x200", "gradient:orange-purple"]),
      jpg: made("b.jpg", ["-size", "200x300", "gradient:white-black", "-quality", "80"]),
      text: join(app.home, "drop", "notes.txt"),
      folder: join(app.home, "drop", "album"),
    };
    writeFileSync(files.text, "not an image\n");
    // Alerts still go to the shell's message box; the page's text is noted on the way.
    await app.session.execute(`const shown = (window.__alerts = []); const forward = window.alert;
      window.alert = (text) => { shown.push(String(text)); forward(text); };`);
  });
  after(async () => {
    await app?.stop();
  });
  beforeEach(async () => {
    await app.session.execute(`const clear = [...document.querySelectorAll('.list-header button')]
      .find((b) => b.textContent === '清空图片'); if (!clear.disabled) clear.click();`);
  });

  async function drop(paths, { whileOver } = {}) {
    const source = await startDragSource(app.display, sourceAt, paths);
    try {
      await mouseDrag(app.display, source.grab, dropAt, { beforeRelease: whileOver });
      await source.dragEnd;
    } finally {
      source.stop();
    }
  }

  it("lists two dropped images under their own names", async () => {
    const { session } = app;
    let zoneWhileOver;
    await drop([files.png, files.jpg], {
      whileOver: async () => {
        zoneWhileOver = await session.waitFor(
          async () => {
            const name = await session.execute("return document.querySelector('.dropzone').className;");
            return name.includes("dragging") && name;
          },
          { what: "the drop zone's dragging look" },
        );
      },
    });
    assert.equal(zoneWhileOver, "dropzone dragging");
    const rows = await session.waitFor(async () => {
      const texts = await session.execute(rowTexts);
      return texts.length === 2 && texts;
    }, { what: "two rows" });
    const kb = (path) => Math.round(statSync(path).size / 1024);
    assert.deepEqual(rows, [
      ["a photo.png", `320×200 • ${kb(files.png)} KB`, "待压缩"],
      ["b.jpg", `200×300 • ${kb(files.jpg)} KB`, "待压缩"],
    ]);
    assert.equal(await session.execute("return document.querySelector('.dropzone').className;"), "dropzone");
  });

  // The cause is the image element's error event for a file that does not decode, and the file
  // service's own text for a path it cannot read.
  for (const [what, last, cause] of [
    ["a text file", "text", /^\[object Event\]$/],
    ["a folder", "folder", /album/],
  ]) {
    it(`adds nothing of a drop that ends in ${what}, and shows why`, async () => {
      const { session, display } = app;
      await session.execute("window.__alerts.length = 0;");
      const windowsBefore = await windowsTitled(display, "Orvandel");
      await drop([files.png, files.jpg, files[last]]);
      const alerts = await session.waitFor(async () => {
        const shown = await session.execute("return window.__alerts;");
        return shown.length > 0 && shown;
      }, { what: "the failure message" });
      assert.equal(alerts.length, 1);
      assert.ok(alerts[0].startsWith("读取拖拽文件失败："), alerts[0]);
      assert.match(alerts[0].slice("读取拖拽文件失败：".length), cause);
      const [box] = await session.waitFor(async () => {
        const added = (await windowsTitled(display, "Orvandel")).filter((id) => !windowsBefore.includes(id));
        return added.length === 1 && added;
      }, { what: "the message box" });
      assert.deepEqual(await session.execute(rowTexts), []);
      assert.equal(await session.execute("return document.querySelector('.list-header .badge').textContent;"),
        "共 0 张，已压缩 0 张");
      // The box is modal: the next drop reaches the window only once it is gone.
      await dismissDialog(display, box);
      await session.waitFor(async () => (await windowsTitled(display, "Orvandel")).length === windowsBefore.length, {
        what: "the message box to close",
      });
    });
  }
});
