// Shared steps of the export end-to-end tests: real photographs, the page's buttons, the files on disk.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

// The shared photograph fixtures, built once per machine (the script is idempotent).
export function photoFixtures() {
  const out = join(process.env.ORVANDEL_BUILD_DIR ?? tmpdir(), "e2e-photos");
  const script = [join(repo, "../shared/fixtures/photos.sh"), join(repo, "shared/fixtures/photos.sh")].find(existsSync);
  if (!script) throw new Error("photos.sh not found beside the repository");
  mkdirSync(dirname(out), { recursive: true });
  execFileSync("bash", [script, out], { stdio: ["ignore", "ignore", "inherit"] });
  return out;
}

/** Format, width, height and estimated JPEG quality of an image file, read by ImageMagick. */
export function identify(path) {
  const [format, w, h, quality] = execFileSync("identify", ["-format", "%m %w %h %Q", path]).toString().split(" ");
  return { format, w: Number(w), h: Number(h), quality: Number(quality) };
}

/** The 8-bit red, green, blue and alpha of one pixel. */
export function pixel(path, x, y) {
  const text = execFileSync("convert", [path, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"]).toString();
  const m = /\((\d+),(\d+),(\d+)(?:,(\d+))?\)/.exec(text.split("\n")[1]);
  return { r: +m[1], g: +m[2], b: +m[3], a: m[4] === undefined ? 255 : +m[4] };
}

// Counts finished runs: the start button's label going from "处理中…" back to "开始压缩".
export const installRunCounter = `
  window.__runsDone = 0;
  let busy = false;
  new MutationObserver(() => {
    const label = [...document.querySelectorAll('.footer button')].map((b) => b.textContent).join('|');
    if (label.includes('处理中…')) busy = true;
    else if (busy) { busy = false; window.__runsDone++; }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });`;

export async function clickButton(session, text) {
  const clicked = await session.execute(
    `const named = (b) => b.textContent.trim() === arguments[0] || b.querySelector('.mode-title')?.textContent === arguments[0];
     const b = [...document.querySelectorAll('button')].find((b) => named(b) && !b.disabled);
     if (b) b.click();
     return !!b;`,
    [text],
  );
  if (!clicked) throw new Error(`no enabled button "${text}"`);
}

export async function compress(session) {
  const before = await session.execute("return window.__runsDone;");
  await clickButton(session, "开始压缩");
  await session.waitFor(async () => (await session.execute("return window.__runsDone;")) > before, {
    timeoutMs: 180_000,
    what: "the compression run",
  });
}

export const rowOutputs = `return [...document.querySelectorAll('.file-item .file-meta')].map((meta) => {
  const m = /^压缩后 (\\d+)×(\\d+)/.exec(meta.lastElementChild.textContent);
  return m ? { w: +m[1], h: +m[2] } : null;
});`;

/** The dialog in the common frame, once one shows: its title and body text. */
export async function dialog(session) {
  return session.waitFor(
    () =>
      session.execute(`const h = document.querySelector('.notice-modal-header h3');
        return h && { title: h.textContent, body: document.querySelector('.notice-modal-body pre').textContent };`),
    { timeoutMs: 60_000, what: "a dialog" },
  );
}

export async function exportAndRead(session) {
  await clickButton(session, "导出压缩结果");
  return dialog(session);
}

export async function closeNotice(session) {
  await clickButton(session, "我知道了");
  await session.waitFor(async () => !(await session.execute("return !!document.querySelector('.notice-modal-overlay');")), {
    what: "the notice to close",
  });
}

export async function setField(session, selector, value) {
  await session.execute(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    [selector, value],
  );
}
