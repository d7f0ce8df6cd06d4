// A small W3C WebDriver client for WebKitWebDriver, on Node's built-in fetch.
import { writeFile } from "node:fs/promises";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const REQUEST_TIMEOUT_MS = 60_000;

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ""}: ${value?.message ?? JSON.stringify(value)}`);
    this.error = value?.error;
  }
}

export async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const reply = await response.json().catch(() => ({}));
  if (!response.ok) throw new WebDriverError(method, path, response.status, reply.value);
  return reply.value;
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(base, binary, args = []) {
    const value = await request(base, "POST", "/session", {
      // A page script may take long on a busy machine (a big photo's compression, a huge body);
      // tests wait for outcomes, never on durations, so the driver's 30 s default is too short.
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args }, timeouts: { script: 300000 } } },
    });
    return new Session(base, value.sessionId, value.capabilities);
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  url() {
    return this.call("GET", "/url");
  }
  title() {
    return this.call("GET", "/title");
  }
  // The script is a function body; `arguments` holds args.
  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }
  // The script ends by calling arguments[arguments.length - 1] with its result.
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }
  // Awaits an async function body and returns its value (or rejects with its error).
  evaluate(body, args = []) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
      args,
    ).then((r) => {
      if (r && "error" in r) throw new Error(r.error);
      return r?.value;
    });
  }
  async find(css) {
    return (await this.call("POST", "/element", { using: "css selector", value: css }))[ELEMENT];
  }
  async findAll(css) {
    const found = await this.call("POST", "/elements", { using: "css selector", value: css });
    return found.map((e) => e[ELEMENT]);
  }
  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }
  sendKeys(element, text) {
    return this.call("POST", `/element/${element}/value`, { text });
  }
  // Adds files to an <input type=file>: one path per line.
  setFiles(element, paths) {
    return this.sendKeys(element, paths.join("\n"));
  }
  text(element) {
    return this.call("GET", `/element/${element}/text`);
  }
  attribute(element, name) {
    return this.call("GET", `/element/${element}/attribute/${name}`);
  }
  async screenshot(file) {
    const png = Buffer.from(await this.call("GET", "/screenshot"), "base64");
    if (file) await writeFile(file, png);
    return png;
  }
  windowRect() {
    return this.call("GET", "/window/rect");
  }
  delete() {
    return this.call("DELETE", "");
  }

  // Polls until fn() resolves to a truthy value; no assertion is made on how long it takes.
  async waitFor(fn, { timeoutMs = 30_000, intervalMs = 100, what = "condition" } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        const value = await fn();
        if (value) return value;
        last = value;
      } catch (error) {
        last = error;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${last}`);
      await new Promise((r) => setTimeout(r, intervalMs));
    }
  }
}
