// Shared by the account end-to-end tests: the test build's account settings, a loopback server
// standing in for the account server or WeChat's page, and the page-side helpers.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

// The settings the test build was configured with (scripts/test.sh points them at loopback).
export function accountSettings() {
  const dir = process.env.ORVANDEL_BUILD_DIR;
  if (!dir) throw new Error("ORVANDEL_BUILD_DIR must name the test build folder");
  const cache = readFileSync(join(dir, "CMakeCache.txt"), "utf8");
  const settings = {};
  for (const key of [
    "ACCOUNT_API_BASE",
    "LOGIN_SECRET_SALT",
    "WECHAT_EXCHANGE_URL",
    "WECHAT_CALLBACK_BASE",
    "WECHAT_CALLBACK_MARK",
    "WECHAT_QRCONNECT_URL",
  ]) {
    const line = cache.split("\n").find((l) => l.startsWith(`${key}:`));
    settings[key] = line ? line.slice(line.indexOf("=") + 1) : "";
  }
  return settings;
}

export const toolPath = (name) => join(process.env.ORVANDEL_BUILD_DIR, "tests", "e2e_tools", name);

// A loopback HTTP server at the address's port; `handle(request, body)` answers
// {status, type, body}. Every request is recorded with its decoded body.
export async function startServer(address, handle) {
  const url = new URL(address);
  const seen = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8");
      const entry = { method: req.method, url: new URL(req.url, url.origin), body };
      seen.push(entry);
      const reply = handle(entry) ?? { status: 404, type: "text/plain", body: "" };
      res.writeHead(reply.status ?? 200, { "content-type": reply.type ?? "application/json" });
      res.end(reply.body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(Number(url.port), url.hostname, resolve);
  });
  return { seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Page-side: the button with exactly this text, as a WebDriver element, once the page shows it.
export async function button(session, text) {
  const found = await session.waitFor(
    () =>
      session.execute(
        `return [...document.querySelectorAll("button")].find((b) => b.textContent === arguments[0]) ?? null;`,
        [text],
      ),
    { what: `the button ${text}` },
  );
  return Object.values(found)[0];
}

export const statusLine = (session) =>
  session.execute(`return [...document.querySelectorAll(".footer .badge")].map((b) => b.textContent);`);

export const chipName = (session) =>
  session.execute(`return document.querySelector(".user-chip .user-chip-name")?.textContent ?? null;`);

export const storedRecord = (session) =>
  session.execute(`return localStorage.getItem("orvandel_account");`);

export async function waitForStatus(session, text) {
  return session.waitFor(async () => (await statusLine(session)).includes(text), {
    what: `status ${text}`,
  });
}
