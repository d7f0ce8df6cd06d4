// The dialog service's open picker: what the user picks joins the file-system scope, the entries
// directly inside a picked folder (everything below it for the recursive form), nothing on cancel.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { windowsTitled, xdotool } from "../e2e_tools/desktop.mjs";

const CALL = `
  const call = async (name, args) => {
    const r = await fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body: JSON.stringify(args) });
    return { ok: r.ok, value: await r.json() };
  };`;

describe("open picker", () => {
  let app;
  let outside;
  before(async () => {
    outside = mkdtempSync(join(tmpdir(), "orvandel-pick-"));
    for (const name of ["plain", "deep"]) mkdirSync(join(outside, name, "sub"), { recursive: true });
    app = await launchApp();
  });
  after(async () => {
    await app?.stop();
    rmSync(outside, { recursive: true, force: true });
  });

  const call = (name, args) =>
    app.session.evaluate(`${CALL} return call(${JSON.stringify(name)}, ${JSON.stringify(args)});`);

  // Opens the folder picker from the page and answers it the way a user types a location.
  async function pick(args, typed) {
    await app.session.execute(`${CALL} window.__picked = undefined;
      call("dialog:open", ${JSON.stringify(args)}).then((r) => (window.__picked = r));`);
    const [dialog] = await app.session.waitFor(async () => {
      const found = await windowsTitled(app.display, "选择文件夹");
      return found.length > 0 && found;
    }, { what: "the folder picker" });
    await xdotool(app.display, ["windowfocus", "--sync", dialog]);
    if (typed === null) {
      await xdotool(app.display, ["key", "Escape"]);
    } else {
      await xdotool(app.display, ["key", "ctrl+l", "sleep", "0.3", "type", "--delay", "20", typed]);
      // the location entry completes inline; the completion must not become part of the pick
      await xdotool(app.display, ["sleep", "0.5", "key", "Delete", "sleep", "0.2", "key", "Return"]);
    }
    return app.session.waitFor(() => app.session.execute("return window.__picked ?? false;"), {
      what: "the picker's answer",
    });
  }

  const write = (path) => call("fs:write-file", { path });

  it("answers null on cancel and adds nothing", async () => {
    assert.deepEqual(await pick({ directory: true }, null), { ok: true, value: null });
    assert.equal((await write(join(outside, "plain", "a.txt"))).ok, false);
  });

  it("reaches the entries directly inside a picked folder, not its subfolders", async () => {
    const folder = join(outside, "plain");
    assert.deepEqual(await pick({ directory: true }, folder), { ok: true, value: folder });
    assert.deepEqual(await write(join(folder, "a.txt")), { ok: true, value: null });
    assert.deepEqual(await call("fs:exists", { path: folder }), { ok: true, value: true });
    const below = join(folder, "sub", "b.txt");
    assert.deepEqual(await write(below), { ok: false, value: `path outside the file-system scope: ${below}` });
    assert.equal(existsSync(below), false);
  });

  it("reaches everything below a folder picked in the recursive form", async () => {
    const folder = join(outside, "deep");
    assert.deepEqual(await pick({ directory: true, recursive: true }, folder), { ok: true, value: folder });
    assert.deepEqual(await write(join(folder, "sub", "b.txt")), { ok: true, value: null });
    assert.equal(existsSync(join(folder, "sub", "b.txt")), true);
  });
});
