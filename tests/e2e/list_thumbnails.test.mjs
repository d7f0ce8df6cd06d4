// A list longer than its panel loads the thumbnails of the rows in view only; a row scrolled into
// view then shows its image, which is the item's source as the preview shows it, and a row
// scrolled far away lets go of it until it comes near again.
import assert from "node:assert/strict";
import { copyFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";

const COUNT = 60;
const thumbnails = `return [...document.querySelectorAll('.file-item img')].map((img) => ({
  src: img.getAttribute('src'), loaded: img.naturalWidth > 0, width: img.naturalWidth }));`;

describe("thumbnails of a long list", () => {
  let app;
  before(async () => {
    app = await launchApp();
    const first = join(app.home, "photo-00.jpg");
    execFileSync("convert", ["-size", "400x300", "plasma:fractal", "-seed", "3", "-quality", "85", first]);
    const paths = [first];
    for (let i = 1; i < COUNT; i++) {
      paths.push(join(app.home, `photo-${String(i).padStart(2, "0")}.jpg`));
      copyFileSync(first, paths[i]);
    }
    const { session } = app;
    await session.setFiles(await session.find("input.hidden-file"), paths);
    await session.waitFor(async () => (await session.execute(thumbnails)).length === COUNT, { what: "every row" });
  });
  after(async () => {
    await app?.stop();
  });

  it("loads the rows in view and leaves the rows far below unloaded", async () => {
    const { session } = app;
    const rows = await session.waitFor(async () => {
      const now = await session.execute(thumbnails);
      return now[0].loaded && now;
    }, { what: "the first thumbnail" });
    assert.equal(rows[0].width, 400);
    assert.equal(rows.at(-1).loaded, false, "the last row, far below the panel, is not loaded");
    assert.ok(rows.filter((row) => row.loaded).length < COUNT / 2);
  });

  it("shows a row's image once it is scrolled into view, at the URL the preview shows", async () => {
    const { session } = app;
    await session.execute("const list = document.querySelector('.file-list'); list.scrollTop = list.scrollHeight;");
    const last = await session.waitFor(async () => {
      const row = (await session.execute(thumbnails)).at(-1);
      return row.loaded && row;
    }, { what: "the last thumbnail after scrolling" });
    assert.equal(last.width, 400);
    assert.match(last.src, /^blob:/);

    await session.execute("[...document.querySelectorAll('.file-item')].at(-1).querySelector('[title=\"预览原始图片\"]').click();");
    const previewed = await session.waitFor(
      () => session.execute("return document.querySelector('.preview-image')?.getAttribute('src');"),
      { what: "the preview" },
    );
    assert.equal(previewed, last.src);
    await session.execute("document.querySelector('.preview-modal-overlay').click();");
  });

  it("lets a row far above the view go of its image and shows it again once scrolled back", async () => {
    const { session } = app;
    const first = (await session.execute(thumbnails))[0];
    assert.deepEqual([first.src, first.loaded], [null, false]);
    await session.execute("document.querySelector('.file-list').scrollTop = 0;");
    const back = await session.waitFor(async () => {
      const row = (await session.execute(thumbnails))[0];
      return row.loaded && row;
    }, { what: "the first thumbnail after scrolling back" });
    assert.equal(back.width, 400);
    assert.match(back.src, /^blob:/);
  });
});
