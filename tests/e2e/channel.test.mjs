// The command channel in the real program: own commands and shell services from window main,
// the grant's refusals, remote pages refused, and alert routed to a message box.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { APP_URL, CALL, launchApp, linkOpenerPath, serveRemotePage } from "./lib/index.mjs";

describe("command channel", () => {
  let app;
  let scratch;
  let record;
  let server;
  let remote;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "orvandel-channel-"));
    // A stand-in for the desktop's link opener, recording the one argument it got.
    record = join(scratch, "opened");
    const PATH = linkOpenerPath(scratch, `#!/bin/sh\nprintf '%s\\n' "$#" "$1" >> '${record}'\n`);
    server = await serveRemotePage();
    remote = server.url;

    app = await launchApp({ env: { PATH } });
  });

  after(async () => {
    await app?.stop();
    server?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  const call = (name, args) => app.session.evaluate(`${CALL} return call(${JSON.stringify(name)}, ${JSON.stringify(args)});`);

  it("answers an own command from window main", async () => {
    assert.deepEqual(await call("open_external_url", { url: "  https://example.org/a b  " }), {
      ok: true,
      value: null,
    });
    assert.equal(readFileSync(record, "utf8"), "1\nhttps://example.org/a b\n");
    assert.deepEqual(await call("open_external_url", { url: "FTP://x" }), {
      ok: false,
      value: "仅支持 http/https 链接",
    });
    assert.deepEqual(await call("open_external_url", {}), {
      ok: false,
      value: "invalid argument url of command open_external_url: open_external_url misses the required key url",
    });
    assert.deepEqual(await call("Open_External_Url", { url: "https://x" }), {
      ok: false,
      value: "command Open_External_Url not found",
    });
  });

  it("echoes a 32 MiB command name cut to 200 characters", async () => {
    const answer = await app.session.evaluate(`${CALL} return call("a".repeat(32 << 20), {});`);
    assert.deepEqual(answer, { ok: false, value: `command ${"a".repeat(200)}… not found` });
  });

  it("creates, writes, tests and reads files under the home folder", async () => {
    const folder = join(app.home, "Orvandel", "deep");
    const file = join(folder, "a.bin");
    const out = await app.session.evaluate(`${CALL}
      const made = await call("fs:create-folder", { path: ${JSON.stringify(folder)}, recursive: true });
      const wrote = await call("fs:write-file", { path: ${JSON.stringify(file)} }, new Uint8Array([0, 1, 2, 255]));
      const there = await call("fs:exists", { path: ${JSON.stringify(file)} });
      const read = await call("fs:read-file", { path: ${JSON.stringify(file)} });
      return { made, wrote, there, read };`);
    assert.deepEqual(out, {
      made: { ok: true, value: null },
      wrote: { ok: true, value: null },
      there: { ok: true, value: true },
      read: { ok: true, value: [0, 1, 2, 255] },
    });
    assert.deepEqual([...readFileSync(file)], [0, 1, 2, 255]);
  });

  it("answers the application, window and path queries, and says what is not available here", async () => {
    const answers = {};
    for (const [name, args] of [
      ["app:name", {}],
      ["app:version", {}],
      ["app:identifier", {}],
      ["window:title", {}],
      ["window:inner-size", {}],
      ["window:is-resizable", {}],
      ["window:list", {}],
      ["path:resolve-folder", { folder: "home" }],
      ["path:base-name", { path: "/a/b/photo.jpg" }],
      ["tray:new", {}],
    ])
      answers[name] = await call(name, args);
    assert.deepEqual(answers, {
      "app:name": { ok: true, value: "Orvandel" },
      "app:version": { ok: true, value: "0.1.0" },
      "app:identifier": { ok: true, value: "com.quorvex.orvandel" },
      "window:title": { ok: true, value: "Orvandel" },
      "window:inner-size": { ok: true, value: { width: 1200, height: 800 } },
      "window:is-resizable": { ok: true, value: true },
      "window:list": { ok: true, value: ["main"] },
      "path:resolve-folder": { ok: true, value: app.home },
      "path:base-name": { ok: true, value: "photo.jpg" },
      "tray:new": { ok: false, value: "tray:new is not available here" },
    });
  });

  it("refuses what the grant leaves out, and paths outside the home folder", async () => {
    const file = join(app.home, "keep.txt");
    writeFileSync(file, "kept");
    for (const [name, args] of [
      ["fs:remove", { path: file }],
      ["fs:rename", { from: file, to: `${file}.moved` }],
      ["fs:read-folder", { path: app.home }],
      ["dialog:confirm", { message: "?" }],
    ]) {
      assert.deepEqual(await call(name, args), {
        ok: false,
        value: `${name} refused: not allowed for this page or window`,
      });
    }
    assert.equal(readFileSync(file, "utf8"), "kept");

    const outside = join(scratch, "outside.txt");
    const climbing = join(app.home, "..", "escape.txt");
    for (const path of [outside, climbing]) {
      assert.deepEqual(await call("fs:write-file", { path }), {
        ok: false,
        value: `path outside the file-system scope: ${path}`,
      });
    }
    assert.equal(existsSync(outside), false);
    assert.equal(existsSync(join(app.home, "..", "escape.txt")), false);
  });

  it("answers malformed messages once with an error and keeps serving", async () => {
    const out = await app.session.evaluate(`
      const raw = async (url, init) => {
        const r = await fetch(url, init);
        return [r.status, await r.json()];
      };
      return [
        await raw("ipc://localhost/fs%3Aexists", { method: "POST", body: "{nope" }),
        await raw("ipc://localhost/", { method: "POST", body: "{}" }),
        await raw("ipc://localhost/fs%3Aexists", { method: "GET" }),
        await raw("ipc://localhost/fs%3Aexists", { method: "POST", body: new Uint8Array((256 << 20) + 1) }),
        await raw("ipc://localhost/path%3Ajoin", { method: "POST", body: JSON.stringify({ paths: ["/a", "b"] }) }),
      ];`);
    assert.equal(out[0][0], 400);
    assert.match(out[0][1], /^malformed call: the arguments are not JSON: /);
    assert.deepEqual(out[1], [400, "malformed call: no command name"]);
    assert.deepEqual(out[2], [400, "malformed call: calls are POST requests"]);
    assert.deepEqual(out[3], [400, "malformed call: the message is larger than 256 MiB"]);
    assert.deepEqual(out[4], [200, "/a/b"]);
  });

  it("refuses a remote page in window main and a remote frame, before anything runs", async () => {
    const { session } = app;
    const target = join(app.home, "from-remote.txt");
    const opened = readFileSync(record, "utf8");
    // A remote frame inside our own page: its calls carry its own origin.
    const frame = await session.evaluate(`${CALL}
      const frame = document.createElement("iframe");
      frame.src = ${JSON.stringify(remote)};
      await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
      return frame.contentWindow !== null;`);
    assert.equal(frame, true);
    await session.call("POST", "/frame", { id: 0 });
    const fromFrame = await session.evaluate(`${CALL}
      const results = [];
      for (const [name, args] of [["fs:write-file", { path: ${JSON.stringify(target)} }],
                                  ["open_external_url", { url: "https://frame.example" }]]) {
        try { results.push(await call(name, args)); } catch (e) { results.push(String(e)); }
      }
      return [location.origin, results];`);
    await session.call("POST", "/frame/parent", {});
    assert.match(fromFrame[0], /^http:\/\/127\.0\.0\.1:/);
    for (const result of fromFrame[1]) assert.match(String(result), /TypeError/);

    await session.navigate(remote);
    let fromPage;
    try {
      fromPage = await session.evaluate(`${CALL}
      const results = [];
      for (const [name, args] of [["fs:write-file", { path: ${JSON.stringify(target)} }],
                                  ["fs:exists", { path: ${JSON.stringify(target)} }],
                                  ["open_external_url", { url: "https://page.example" }]]) {
        try { results.push(await call(name, args)); } catch (e) { results.push(String(e)); }
      }
      return [location.origin, typeof window.orvandelShell, results];`);
    } finally {
      await session.navigate(APP_URL);
    }
    assert.match(fromPage[0], /^http:\/\/127\.0\.0\.1:/);
    assert.equal(fromPage[1], "undefined");
    for (const result of fromPage[2]) assert.match(String(result), /TypeError/);

    assert.equal(existsSync(target), false);
    assert.equal(readFileSync(record, "utf8"), opened, "no opener was started");
    assert.equal((await call("fs:exists", { path: target })).value, false);
  });

  it("shows alert text in a message box without holding up the page", async () => {
    const { session } = app;
    const messageBoxes = () => {
      try {
        const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Orvandel$"], {
          env: { ...process.env, DISPLAY: app.display },
        });
        return String(ids).trim().split("\n").length;
      } catch {
        return 0;
      }
    };
    await session.waitFor(async () => messageBoxes() > 0, { what: "window main on the display" });
    const before = messageBoxes();
    const ran = await session.execute(`window.__afterAlert = false; alert("x"); window.__afterAlert = true;
      return [window.__afterAlert, typeof window.orvandelShell];`);
    assert.deepEqual(ran, [true, "object"]);
    await session.waitFor(async () => messageBoxes() === before + 1, { what: "the message box" });
    // confirm goes to an operation the grant does not allow
    const confirmed = await session.evaluate(`return window.confirm("?").then(String, String);`);
    assert.equal(confirmed, "dialog:confirm refused: not allowed for this page or window");
  });
});
