// Every source the list takes can be compressed, whatever the workers' decoder reads; and a run
// that fails stops all of its work.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { clickButton, compress, installRunCounter, photoFixtures } from "./export_lib.mjs";

// Notes every alert's text, and every request to the encoder workers with its answer, before the
// page makes its first worker.
const recorder = `
  const seen = (window.__seen = { alerts: [], asked: 0, answered: 0, askedAfterAlert: 0 });
  const forward = window.alert;
  window.alert = (text) => { seen.alerts.push(String(text)); forward(text); };
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      const open = new Set();
      const post = this.postMessage.bind(this);
      this.postMessage = (message, transfer) => {
        if (message && (message.type === "step" || message.type === "encode")) {
          open.add(message.id);
          seen.asked++;
          if (seen.alerts.length) seen.askedAfterAlert++;
        }
        return post(message, transfer);
      };
      this.addEventListener("message", ({ data }) => {
        if (data && open.delete(data.id)) seen.answered++;
      });
    }
  };`;

const rows = `return [...document.querySelectorAll('.file-item .file-meta')].map((m) => m.lastElementChild.textContent);`;

describe("sources and failed runs", () => {
  let app;
  let dir;
  const fixtures = photoFixtures();
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "orvandel-sources-"));
    app = await launchApp();
    await app.session.execute(installRunCounter + recorder);
  });
  after(async () => {
    await app?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  async function addFiles(paths) {
    const { session } = app;
    const before = (await session.execute(rows)).length;
    // Sending keys to the picker adds to its selection; each test picks only its own files.
    await session.execute("document.querySelector('input.hidden-file').value = '';");
    await session.setFiles(await session.find("input.hidden-file"), paths);
    await session.waitFor(async () => (await session.execute(rows)).length === before + paths.length, {
      timeoutMs: 120_000,
      what: "the new rows",
    });
  }

  it("compresses an SVG, a GIF, a BMP and a WebP in one smart run", async () => {
    const { session } = app;
    const crop = ["-gravity", "center", "-crop", "800x600+0+0", "+repage"];
    const made = ["gif", "bmp", "webp"].map((ext) => {
      const path = join(dir, `photo.${ext}`);
      execFileSync("convert", [join(fixtures, "job-a.jpg"), ...crop, path]);
      return path;
    });
    const svg = join(dir, "drawing.svg");
    writeFileSync(
      svg,
      `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400"><rect width="640" height="400" fill="#2a6"/>` +
        `<circle cx="320" cy="200" r="150" fill="#fd3"/></svg>`,
    );
    await addFiles([svg, ...made]);
    await compress(session);
    assert.deepEqual(await session.execute("return window.__seen.alerts;"), []);
    const outputs = await session.execute(rows);
    assert.deepEqual(
      outputs.map((text) => /^压缩后 (\d+)×(\d+)/.exec(text)?.slice(1).join("x")),
      ["640x400", "800x600", "800x600", "800x600"],
      outputs.join(" | "),
    );
    await clickButton(session, "清空图片");
  });

  it("stops every search of a run once one file no longer decodes", async () => {
    const { session } = app;
    // Four large photographs are decoded first and searched while the small copy, decoded last, fails.
    const broken = join(dir, "gone.jpg");
    copyFileSync(join(fixtures, "job-a.jpg"), broken);
    const large = ["seeding_by_Clements_Engelhardt", "Dragonfly_by_Bolly", "sunset_by_Aitzol_Berasategi"];
    await addFiles([...large.map((name) => join(fixtures, `photos/${name}.jpg`)), join(fixtures, "job-c.jpg"), broken]);
    writeFileSync(broken, "no longer a picture");
    await session.execute("window.__seen.alerts.length = 0;");
    await compress(session);
    const alerts = await session.execute("return window.__seen.alerts;");
    assert.equal(alerts.length, 1);
    assert.ok(alerts[0].startsWith("压缩失败："), alerts[0]);
    // Steps already running end after the rung they are encoding; none is asked for any more.
    await session.waitFor(async () => session.execute("return window.__seen.asked === window.__seen.answered;"), {
      what: "the workers to stop",
    });
    const seen = await session.execute("return window.__seen;");
    assert.equal(seen.askedAfterAlert, 0, JSON.stringify(seen));
    assert.deepEqual(await session.execute(rows), Array(5).fill("待压缩"), "the list is as it was");
  });
});
