// The program starts: window main on the embedded page, and what the page gets for its requests.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { statSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp, newHome, removeHome } from "./lib/index.mjs";

// Stands in for the development server of the build settings, to see that nothing calls it.
function listenOnDevServerPort() {
  const server = createServer((socket) => {
    server.contacts += 1;
    socket.destroy();
  });
  server.contacts = 0;
  return new Promise((resolve) => {
    server.once("error", () => resolve(null)); // taken by someone else: nothing to watch
    server.listen(5173, "::", () => resolve(server));
  });
}

describe("start-up", () => {
  let app;
  let devServer;
  before(async () => {
    devServer = await listenOnDevServerPort();
    app = await launchApp();
  });
  after(async () => {
    await app?.stop();
    devServer?.close();
  });

  it("opens window main with its title and inner size", async () => {
    const { session } = app;
    assert.equal(await session.title(), "Orvandel");
    assert.deepEqual(await session.execute("return [window.innerWidth, window.innerHeight];"), [
      1200, 800,
    ]);
    const rect = await session.windowRect();
    assert.ok(rect.width >= 1200 && rect.height >= 800, JSON.stringify(rect));
  });

  it("places the window by default, with the compiled-in icon, and lets it be resized freely", async () => {
    const env = { ...process.env, DISPLAY: app.display };
    const search = ["search", "--onlyvisible", "--name", "^Orvandel$"];
    const [id, ...others] = execFileSync("xdotool", search, { env }).toString().trim().split("\n");
    assert.deepEqual(others, []);
    // No window manager runs here, so the window stays where GTK's default placement puts it;
    // centred would be at 200,100 on this 1600x1000 screen.
    const info = execFileSync("xwininfo", ["-id", id], { env }).toString();
    assert.match(info, /-geometry 1200x800\+0\+0/);
    const icon = execFileSync("xprop", ["-id", id, "_NET_WM_ICON"], { env }).toString();
    assert.equal(icon.match(/Icon \((\d+) x (\d+)\)/g)?.join(), "Icon (32 x 32)", `${id}: ${icon}\n${info}`);

    const { session } = app;
    for (const [width, height] of [[240, 160], [1500, 950], [1200, 800]]) {
      await session.call("POST", "/window/rect", { width, height });
      assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [width, height]);
    }
  });

  it("runs the module script and applies the stylesheet", async () => {
    const { session } = app;
    await session.waitFor(
      () => session.execute("return document.getElementById('root').childElementCount > 0;"),
      { what: "the main view" },
    );
    const style = await session.execute(`
      const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith('.css'));
      return { rules: sheet ? sheet.cssRules.length : 0, lang: document.documentElement.lang,
               csp: document.querySelector('meta[http-equiv]') !== null };`);
    assert.ok(style.rules > 0, "the stylesheet has rules");
    assert.equal(style.lang, "zh-CN");
    assert.equal(style.csp, false);
  });

  it("answers the page's requests by the serving rules", async () => {
    const { session } = app;
    // Invalid UTF-8 and broken percent escapes decode leniently and reach the serving rules.
    const badEscapes = ["/%FF", "/%C3%28", "/a%ZZ", "/a%", "/?q=%FF"];
    const answers = await session.evaluate(`
      const [badEscapes] = args;
      const main = document.querySelector('script[type=module]').getAttribute('src');
      const css = document.querySelector('link[rel=stylesheet]').getAttribute('href');
      const paths = ['/assets/missing.js', '/', '/index', '/assets/', main, css,
                     css.replace('/assets/', '/assets%2F'), '/favicon.ico', '/icons/icon-32.png',
                     '/INDEX.HTML', ...badEscapes];
      const out = {};
      for (const p of paths) {
        try {
          const r = await fetch(p);
          const body = await r.text();
          out[p] = [r.status, r.headers.get('content-type'), body.startsWith('<!DOCTYPE html>')];
        } catch (error) {
          out[p] = String(error);
        }
      }
      return { main, css, out };`, [badEscapes]);
    const { main, css, out } = answers;
    const page = [200, "text/html", true];
    assert.deepEqual(out["/assets/missing.js"], page);
    assert.deepEqual(out["/"], page);
    assert.deepEqual(out["/index"], page);
    assert.deepEqual(out["/assets/"], page);
    assert.deepEqual(out["/INDEX.HTML"], page);
    for (const path of badEscapes) assert.deepEqual(out[path], page, path);
    assert.deepEqual(out[main], [200, "text/javascript", false]);
    assert.deepEqual(out[css], [200, "text/css", false]);
    assert.deepEqual(out[css.replace("/assets/", "/assets%2F")], [200, "text/css", false]);
    assert.deepEqual(out["/favicon.ico"], [200, "image/vnd.microsoft.icon", false]);
    assert.deepEqual(out["/icons/icon-32.png"], [200, "image/png", false]);
  });

  it("runs on the application's own secure origin, never on the development server", async (t) => {
    const page = await app.session.execute(
      "return { origin: location.origin, secure: isSecureContext };",
    );
    assert.deepEqual(page, { origin: "app://localhost", secure: true });
    if (!devServer) return t.skip("port 5173 is in use");
    assert.equal(devServer.contacts, 0);
  });
});

describe("storage", () => {
  const home = newHome();
  after(() => removeHome(home));

  it("keeps local storage across runs in a folder private to the user", async () => {
    const first = await launchApp({ home });
    try {
      await first.session.execute("localStorage.setItem('startup-probe', 'kept');");
    } finally {
      await first.stop();
    }
    const dataDir = join(home, ".local", "share", "com.quorvex.orvandel");
    assert.equal(statSync(dataDir).mode & 0o777, 0o700);

    const second = await launchApp({ home });
    try {
      const stored = await second.session.execute("return localStorage.getItem('startup-probe');");
      assert.equal(stored, "kept");
    } finally {
      await second.stop();
    }
  });
});
