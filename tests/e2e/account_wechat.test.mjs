// WeChat login in the real program: a loopback page stands in for WeChat's QR-code page and sends
// the popup to the callback; the code exchange answers from loopback too.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { accountSettings, button, chipName, startServer, toolPath, waitForStatus } from "./account_fixtures.mjs";

const settings = accountSettings();
const loopback =
  settings.WECHAT_QRCONNECT_URL.startsWith("http://127.0.0.1:") &&
  new URL(settings.WECHAT_QRCONNECT_URL).port === new URL(settings.WECHAT_EXCHANGE_URL).port;
const CODE = "CODE-e2e-93ab";
const TOKEN = "wx-tok-e2e-71d0";
const POPUP_TITLE = "微信登录";

// The stand-in QR page: it first tries the program's own command and a shell service (the popup
// may use neither), reports what happened, then acts as the test asked.
const qrPage = (mode, callback) => `<!doctype html><meta charset="utf-8"><title>QR</title><p>scan me</p>
<script>
(async () => {
  const state = new URLSearchParams(location.search).get("state");
  const attempt = async (name, args) => {
    try {
      const r = await fetch("ipc://localhost/" + name, { method: "POST", body: JSON.stringify(args) });
      return "answered " + r.status;
    } catch (error) {
      return "failed";
    }
  };
  const tried = {
    command: await attempt("open_external_url", { url: "https://example.com/" }),
    service: await attempt("fs:exists", { path: "/" }),
    shellMark: typeof window.orvandelShell,
  };
  await fetch("/report", { method: "POST", body: JSON.stringify(tried) });
  const send = { right: state, wrong: "forged" + state }[${JSON.stringify(mode)}];
  if (send !== undefined) {
    location.href = ${JSON.stringify(callback)} + "?code=${CODE}&state=" + encodeURIComponent(send);
  }
})();
</script>`;

describe("WeChat login", { skip: !loopback && "the build's WeChat addresses are not on loopback" }, () => {
  let server;
  let app;
  let scratch;
  let opened;
  let mode = "right";
  const exchangePath = new URL(settings.WECHAT_EXCHANGE_URL).pathname;
  const qrPath = new URL(settings.WECHAT_QRCONNECT_URL).pathname;

  const closePopup = () =>
    spawnSync(toolPath("orvandel_close_window"), [POPUP_TITLE], { env: { DISPLAY: app.display } }).status === 0;
  const pageVisits = () => server.seen.filter((r) => r.url.pathname === qrPath).length;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "orvandel-wechat-"));
    // A stand-in for the desktop's link opener: a command that ran would leave its mark here.
    const bin = join(scratch, "bin");
    mkdirSync(bin);
    opened = join(scratch, "opened");
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> '${opened}'\n`);
    chmodSync(join(bin, "xdg-open"), 0o755);

    const callback = settings.WECHAT_CALLBACK_BASE + "/";
    server = await startServer(settings.WECHAT_QRCONNECT_URL, ({ url }) => {
      if (url.pathname === qrPath) return { type: "text/html; charset=utf-8", body: qrPage(mode, callback) };
      if (url.pathname === "/report") return { body: "{}" };
      if (url.pathname === exchangePath) {
        const ok = url.searchParams.get("code") === CODE;
        return { body: JSON.stringify(ok ? { succ: 1, user: { uid: "20002", token: TOKEN, nickName: "微信测试" } } : { succ: 0, msg: "bad code" }) };
      }
    });
    app = await launchApp({ env: { PATH: `${bin}:${process.env.PATH}` } });
  });

  after(async () => {
    await app?.stop();
    await server?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it("signs the user in and closes the popup", async () => {
    const { session } = app;
    mode = "right";
    await session.click(await button(session, "登录"));
    await session.click(await button(session, "微信登录"));
    await waitForStatus(session, "微信登录成功，欢迎你 微信测试");
    assert.equal(await chipName(session), "微信测试");
    assert.equal(await session.execute(`return document.querySelector(".notice-modal-overlay");`), null);
    const exchanges = server.seen.filter((r) => r.url.pathname === exchangePath);
    assert.equal(exchanges.length, 1);
    assert.equal(exchanges[0].url.search, `?code=${CODE}`);
    await session.waitFor(() => !closePopup(), { what: "the popup to go" });
  });

  it("gives the popup's page neither our commands nor shell services", () => {
    const reports = server.seen.filter((r) => r.url.pathname === "/report").map((r) => JSON.parse(r.body));
    assert.equal(reports.length, 1);
    assert.equal(reports[0].shellMark, "undefined");
    for (const outcome of [reports[0].command, reports[0].service]) assert.notEqual(outcome, "answered 200");
    assert.equal(existsSync(opened), false, "open_external_url ran for the popup");
  });

  it("refuses a callback with another state", async () => {
    const { session } = app;
    mode = "wrong";
    await session.click(await session.find(".user-chip"));
    await session.click(await button(session, "退出登录"));
    await session.click(await button(session, "微信登录"));
    await waitForStatus(session, "微信登录失败：微信登录状态校验失败，请重试");
    assert.equal(await chipName(session), null);
    assert.equal(server.seen.filter((r) => r.url.pathname === exchangePath).length, 1);
    await session.waitFor(() => !closePopup(), { what: "the popup to go" });
  });

  it("answers a closed popup as cancelled", async () => {
    const { session } = app;
    mode = "stay";
    const visits = pageVisits();
    await session.click(await button(session, "微信登录"));
    await session.waitFor(() => pageVisits() > visits, { what: "the QR page" });
    await session.waitFor(() => closePopup(), { what: "the popup to close" });
    await waitForStatus(session, "微信登录失败：用户取消登录");
    assert.equal(await chipName(session), null);
  });

  it("writes no code, state or token into its output", () => {
    const output = app.output();
    const states = server.seen
      .filter((r) => r.url.pathname === qrPath)
      .map((r) => r.url.searchParams.get("state"));
    assert.equal(states.length, 3);
    for (const secret of [CODE, TOKEN, ...states]) {
      assert.equal(output.includes(secret), false, `${secret} in the program's output`);
    }
    assert.match(output, /\[wechat\] state mismatch: expect=\*\*\*, got=\*\*\*/);
    assert.match(output, /\[wechat\] command return: failed, error=用户取消登录/);
  });
});
