// Real pointer work on the test's X display, for what WebDriver cannot do: native file drags from
// another program, and mouse drags that the web view sees as the user's own.
import { execFile, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export function dragSourcePath() {
  if (process.env.ORVANDEL_BUILD_DIR) {
    return join(process.env.ORVANDEL_BUILD_DIR, "tests", "e2e_tools", "orvandel_drag_source");
  }
  return join(dirname(dirname(process.env.ORVANDEL_BIN)), "tests", "e2e_tools", "orvandel_drag_source");
}

export function xdotool(display, args) {
  return run("xdotool", args, { env: { ...process.env, DISPLAY: display } });
}

// The names of the top-level windows whose title is exactly `title` (the program's message box
// carries the program's name, as its main window does).
export async function windowsTitled(display, title) {
  try {
    const { stdout } = await xdotool(display, ["search", "--onlyvisible", "--name", `^${title}$`]);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool search fails when nothing matches
  }
}

function lines(stream, onLine) {
  let text = "";
  stream.on("data", (chunk) => {
    text += chunk;
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n")) {
      onLine(text.slice(0, at));
      text = text.slice(at + 1);
    }
  });
}

// Starts the drag source at screen position `at`, holding `paths`; resolves once its button can be
// grabbed, with the button's centre and a promise of the drag's end.
export function startDragSource(display, at, paths) {
  const child = spawn(dragSourcePath(), [`${at.x},${at.y}`, ...paths], {
    env: { ...process.env, DISPLAY: display, GDK_BACKEND: "x11" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const ended = new Promise((resolve) => child.once("exit", resolve));
  return new Promise((resolve, reject) => {
    let dragEnded;
    const dragEnd = new Promise((r) => (dragEnded = r));
    lines(child.stdout, (line) => {
      const ready = /^ready (\d+) (\d+) (\d+) (\d+)$/.exec(line);
      if (ready) {
        const [x, y, w, h] = ready.slice(1).map(Number);
        resolve({ grab: { x: x + Math.floor(w / 2), y: y + Math.floor(h / 2) }, dragEnd, stop: () => child.kill() });
      } else if (line === "drag-end") {
        dragEnded();
      }
    });
    ended.then((code) => {
      dragEnded();
      reject(new Error(`drag source ended (${code}) before it was ready: ${errors}`));
    });
  });
}

// Presses the left button at `from`, moves in small steps to `to` (GTK needs several motion
// events to start a drag and to track it over the target), and lets go there.
export async function mouseDrag(display, from, to, { steps = 12, stepDelay = "0.05", beforeRelease } = {}) {
  await xdotool(display, ["mousemove", String(from.x), String(from.y), "sleep", "0.1", "mousedown", "1"]);
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await xdotool(display, ["mousemove", String(x), String(y), "sleep", stepDelay]);
  }
  if (beforeRelease) await beforeRelease();
  await xdotool(display, ["mouseup", "1"]);
}

// Dismisses a GTK dialog window with Escape; without a window manager the keyboard goes to the
// window under the pointer.
export async function dismissDialog(display, windowId) {
  const { stdout } = await xdotool(display, ["getwindowgeometry", "--shell", windowId]);
  const geometry = Object.fromEntries(stdout.trim().split("\n").map((line) => line.split("=")));
  const x = Number(geometry.X) + Math.floor(Number(geometry.WIDTH) / 2);
  const y = Number(geometry.Y) + Math.floor(Number(geometry.HEIGHT) / 2);
  await xdotool(display, ["mousemove", String(x), String(y), "sleep", "0.1", "key", "Escape"]);
}
