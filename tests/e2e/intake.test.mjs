// Images enter the list through the file picker; the list panel's drawn width follows the splitter
// within its clamp, seen in a screenshot of the window that is kept as a build artifact.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { mouseDrag, xdotool } from "../e2e_tools/desktop.mjs";
import { decodePng } from "../e2e_tools/png.mjs";

const rowTexts = `return [...document.querySelectorAll('.file-item .file-meta')]
  .map((meta) => [...meta.children].map((line) => line.textContent));`;

function makeImages(folder) {
  const images = [
    ["harbour.png", 640, 480, ["gradient:red-blue"]],
    ["field.jpg", 800, 600, ["gradient:yellow-green", "-quality", "90"]],
    ["dusk.jpg", 1024, 512, ["plasma:fractal", "-seed", "7", "-quality", "85"]],
  ];
  return images.map(([name, w, h, spec]) => {
    const path = join(folder, name);
    execFileSync("convert", ["-size", `${w}x${h}`, spec[0], ...spec.slice(1), path]);
    return { name, path, w, h, kb: Math.round(statSync(path).size / 1024) };
  });
}

describe("intake through the file picker", () => {
  let app;
  let images;
  before(async () => {
    app = await launchApp();
    images = makeImages(app.home);
  });
  after(async () => {
    await app?.stop();
  });

  it("lists two picked images with their pixel and file sizes", async () => {
    const { session } = app;
    const input = await session.find("input.hidden-file");
    await session.setFiles(input, [images[0].path, images[1].path]);
    const rows = await session.waitFor(async () => {
      const texts = await session.execute(rowTexts);
      return texts.length === 2 && texts;
    }, { what: "two rows" });
    assert.deepEqual(
      rows,
      images.slice(0, 2).map(({ name, w, h, kb }) => [name, `${w}×${h} • ${kb} KB`, "待压缩"]),
    );
    assert.equal(await session.execute("return document.querySelector('.list-header .badge').textContent;"),
      "共 2 张，已压缩 0 张");
  });

  it("draws the list panel 360 to 620 px wide whatever the splitter asks, as the screenshot shows", async () => {
    const { session, display } = app;
    const input = await session.find("input.hidden-file");
    // The driver adds to the input's earlier selection, so the whole selection comes in again.
    await session.setFiles(input, [images[2].path]);
    await session.waitFor(async () => (await session.execute(rowTexts)).some(([name]) => name === "dusk.jpg"), {
      what: "the third image",
    });

    const layout = () =>
      session.execute(`const panel = document.querySelector('.list-panel').getBoundingClientRect();
        const grip = document.querySelector('.resizer').getBoundingClientRect();
        return { panel: panel.width, gripX: Math.round(grip.left), gripY: Math.round(grip.top + grip.height / 2) };`);
    const dragSplitterTo = async (x) => {
      const { gripX, gripY } = await layout();
      await mouseDrag(display, { x: gripX + 3, y: gripY }, { x, y: gripY }, { steps: 6 });
      await session.waitFor(async () => (await layout()).gripX !== gripX, { what: "the splitter to move" });
      return layout();
    };

    assert.equal((await layout()).panel, 440);
    assert.equal((await dragSplitterTo(40)).panel, 360);
    const wide = await dragSplitterTo(1190);
    assert.equal(wide.panel, 620);
    // content row padding 12, panel 620, gap 10
    assert.equal(wide.gripX, 642);

    await xdotool(display, ["mousemove", "1000", "700"]); // off the splitter, so it is not hovered
    await session.waitFor(
      () => session.execute("return [...document.querySelectorAll('.file-item img')].every((img) => img.complete && img.naturalWidth > 0);"),
      { what: "the thumbnails" },
    );
    const artifacts = join(process.env.ORVANDEL_BUILD_DIR ?? app.home, "e2e-artifacts");
    mkdirSync(artifacts, { recursive: true });
    // The drop zone's dashed border (#dbe3ec) shows the panel's edges, 10 px inside them.
    const panelEdges = (png) => {
      const borderColumns = new Set();
      for (let y = 130; y < 720; y++) {
        for (let x = 0; x < wide.gripX; x++) {
          const [r, g, b] = png.rgb(x, y);
          if (r === 0xdb && g === 0xe3 && b === 0xec) borderColumns.add(x);
        }
      }
      const left = Math.min(...borderColumns) - 10;
      const right = Math.max(...borderColumns) + 1 + 10;
      return [left, right - left];
    };
    // Painting lags the layout (thumbnails decode at their drawn size after reporting complete,
    // and a busy machine can hand the driver the frame before the last drag step), so the
    // screenshot is taken again until the thumbnails and the panel's new width show.
    const thumb = await session.execute(`const r = document.querySelector('.file-item img').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    let lastEdges;
    const shot = await session.waitFor(async () => {
      const png = decodePng(await session.screenshot(join(artifacts, "intake-list-620.png")));
      if (png.rgb(thumb.x, thumb.y).join() === "248,250,252") return false;
      lastEdges = panelEdges(png);
      return lastEdges[1] === 620 && png;
    }, { what: "the thumbnails and the 620 px panel to be painted", intervalMs: 250 }).catch((error) => {
      throw new Error(`${error.message}; last painted panel edges ${JSON.stringify(lastEdges)}`);
    });
    assert.deepEqual([shot.width, shot.height], [1200, 800]);
    assert.deepEqual(panelEdges(shot), [12, 620]);
    // The splitter's grip is drawn 2 px in from its left edge, in #cbd5e1.
    assert.deepEqual(shot.rgb(wide.gripX + 2, wide.gripY), [0xcb, 0xd5, 0xe1]);
    assert.notDeepEqual(shot.rgb(wide.gripX + 2, wide.gripY - 40), [0xcb, 0xd5, 0xe1]);
  });
});
