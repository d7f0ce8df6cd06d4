// Mail login in the real program against a loopback account server: greeting, chip and stored
// record; the record restored and refreshed after a restart; logout; a record the storage refuses.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, describe, it } from "node:test";

import { launchApp, newHome, removeHome } from "./lib/index.mjs";
import { accountSettings, button, chipName, startServer, storedRecord, waitForStatus } from "./account_fixtures.mjs";

const settings = accountSettings();
const loopback = settings.ACCOUNT_API_BASE.startsWith("http://127.0.0.1:");
const MAIL = "tester@example.cn";
const PASSWORD = "p@ss word";
const TOKEN = "tok-e2e-5f1c";
// This password signs in a user whose record is larger than the web view's storage quota: its
// token is long, and so is its nick name, which the page gets and shows cut to 200 characters.
const LONG_NAME_PASSWORD = "long name";
const LONG_NAME = "长".padEnd(3_000_000, "n");
const LONG_TOKEN = "t".repeat(3_000_000);

describe("mail login", { skip: !loopback && "the build's account server is not on loopback" }, () => {
  let server;
  let home;
  let app;
  const outputs = [];

  before(async () => {
    const api = new URL(settings.ACCOUNT_API_BASE).pathname;
    server = await startServer(settings.ACCOUNT_API_BASE, ({ url, body }) => {
      const form = new URLSearchParams(body);
      if (url.pathname === `${api}/content/user_create_mail.php`) {
        const digest = createHash("md5")
          .update(form.get("mail") + form.get("password") + settings.LOGIN_SECRET_SALT)
          .digest("hex");
        const password = form.get("password");
        const ok = form.get("mail") === MAIL && [PASSWORD, LONG_NAME_PASSWORD].includes(password) && form.get("secret") === digest;
        const long = password === LONG_NAME_PASSWORD;
        const user = { uid: 10001, token: long ? LONG_TOKEN : TOKEN, nickName: long ? LONG_NAME : "测试用户" };
        return { body: JSON.stringify(ok ? { succ: 1, user } : { succ: 0 }) };
      }
      if (url.pathname === `${api}/content/user_get.php`) {
        const ok = form.get("uid") === "10001" && form.get("token") === TOKEN;
        return { body: JSON.stringify(ok ? { succ: 1, user: { uid: "10001", token: "other", nickName: "服务器昵称" } } : { succ: 0 }) };
      }
    });
    home = newHome();
  });

  after(async () => {
    await app?.stop();
    await server?.close();
    if (home) removeHome(home);
  });

  it("signs in through the dialog, greets the user and stores the record", async () => {
    app = await launchApp({ home });
    const { session } = app;
    await session.click(await button(session, "登录"));
    await session.sendKeys(await session.find('.account-form input[placeholder="邮箱"]'), `  ${MAIL} `);
    await session.sendKeys(await session.find('.account-form input[placeholder="密码"]'), PASSWORD);
    await session.click(await button(session, "邮箱登录"));

    await waitForStatus(session, "登录成功，欢迎你 测试用户");
    assert.equal(await chipName(session), "测试用户");
    assert.equal(await session.execute(`return document.querySelector(".notice-modal-overlay");`), null);
    assert.equal(await storedRecord(session), JSON.stringify({ uid: "10001", token: TOKEN, nickName: "测试用户" }));
    const logins = server.seen.filter((r) => r.url.pathname.endsWith("/user_create_mail.php"));
    assert.equal(logins.length, 1);
    assert.equal(new URLSearchParams(logins[0].body).get("mail"), MAIL);
  });

  it("restores the stored user after a restart and refreshes it", async () => {
    outputs.push(app.output());
    await app.stop();
    const refreshesBefore = server.seen.filter((r) => r.url.pathname.endsWith("/user_get.php")).length;
    app = await launchApp({ home });
    const { session } = app;
    await session.waitFor(async () => (await chipName(session)) === "测试用户", { what: "the restored chip" });
    await session.waitFor(
      async () => server.seen.filter((r) => r.url.pathname.endsWith("/user_get.php")).length > refreshesBefore,
      { what: "the start-up refresh" },
    );
    const refresh = server.seen.filter((r) => r.url.pathname.endsWith("/user_get.php")).at(-1);
    assert.equal(refresh.body, `uid=10001&token=${TOKEN}`);
    // The refreshed record keeps the request's uid and token and the held nick name.
    await session.waitFor(
      async () => (await storedRecord(session)) === JSON.stringify({ uid: "10001", token: TOKEN, nickName: "测试用户" }),
      { what: "the stored record" },
    );
  });

  it("logs out, keeps the dialog open on the form and forgets the record", async () => {
    const { session } = app;
    await session.click(await session.find(".user-chip"));
    await session.click(await button(session, "退出登录"));
    await waitForStatus(session, "已退出登录");
    assert.equal(await session.execute(`return document.querySelector(".notice-modal-header h3").textContent;`), "登录");
    assert.ok(await session.find('.account-form input[placeholder="邮箱"]'));
    await session.waitFor(async () => (await storedRecord(session)) === null, { what: "the record removed" });
    assert.equal(await chipName(session), null);
  });

  it("stays drawn and signed in when the record is too large for the storage", async () => {
    const { session } = app;
    await session.sendKeys(await session.find('.account-form input[placeholder="邮箱"]'), MAIL);
    await session.sendKeys(await session.find('.account-form input[placeholder="密码"]'), LONG_NAME_PASSWORD);
    await session.click(await button(session, "邮箱登录"));
    const shownName = `${LONG_NAME.slice(0, 200)}…`;
    await session.waitFor(async () => (await chipName(session)) === shownName, { what: "the chip of the long name, cut" });
    await waitForStatus(session, `登录成功，欢迎你 ${shownName}`);
    // The store refused the record (nothing was kept), and the page is still there.
    assert.equal(await storedRecord(session), null);
    assert.equal(await session.execute(`return document.querySelectorAll(".app .header, .app .footer").length > 1;`), true);
    await session.click(await session.find(".user-chip"));
    assert.equal(await session.execute(`return document.querySelector(".account-avatar").textContent;`), "长");
    await session.click(await button(session, "退出登录"));
    await waitForStatus(session, "已退出登录");
  });

  it("writes no password, token or salt into its output", () => {
    const output = outputs.join("") + app.output();
    for (const secret of [PASSWORD, TOKEN, settings.LOGIN_SECRET_SALT]) {
      assert.equal(output.includes(secret), false, `${secret} in the program's output`);
    }
    assert.match(output, /\[user_get\] raw response json: \*\*\*/);
  });
});
