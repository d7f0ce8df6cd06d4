// Starts the test build of the program under its own Xvfb and WebKitWebDriver, with a fresh
// home folder, and gives a WebDriver session on window `main`.
import { mkdtempSync, mkdirSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startDisplay } from "./display.mjs";
import { groupMembers, groupSettled, startGroup, stopGroup } from "./processes.mjs";
import { Session, request } from "./webdriver.mjs";

export const APP_URL = "app://localhost/index.html";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function newHome() {
  return mkdtempSync(join(tmpdir(), "orvandel-e2e-"));
}

export function removeHome(home) {
  rmSync(home, { recursive: true, force: true });
}

// The program's environment under a private display, with every per-user folder inside `home`.
export function programEnvironment(home, display, env = {}) {
  const environment = { ...process.env };
  delete environment.WAYLAND_DISPLAY;
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  return {
    ...environment,
    ...dirs,
    DISPLAY: display,
    GDK_BACKEND: "x11",
    // no accessibility bus under Xvfb; an empty address keeps the web process quiet about it
    WEBKIT_A11Y_BUS_ADDRESS: "",
    ...env,
  };
}

// Options: home (reuse a folder, e.g. across restarts; the caller removes it), keepHome (leave the
// fresh folder in place after stop), env (more environment for the program).
export async function launchApp({ home, keepHome = false, env = {} } = {}) {
  const binary = process.env.ORVANDEL_BIN;
  if (!binary) throw new Error("ORVANDEL_BIN must name the test build of the program");
  const ownHome = home === undefined;
  home ??= newHome();

  const cleanups = [];
  const output = [];
  const stop = async () => {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch {
        // tear down the rest regardless
      }
    }
    cleanups.length = 0;
    if (ownHome && !keepHome) removeHome(home);
  };

  try {
    const display = await startDisplay();
    cleanups.push(display.stop);

    const environment = programEnvironment(home, display.display, env);

    const port = await freePort();
    const base = `http://127.0.0.1:${port}`;
    // The driver runs the program itself, so the program's output arrives here.
    const driver = startGroup("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: environment,
      stdio: ["ignore", "pipe", "pipe"],
    });
    driver.stdout.on("data", (chunk) => output.push(String(chunk)));
    driver.stderr.on("data", (chunk) => output.push(String(chunk)));
    cleanups.push(() => stopGroup(driver));

    const probe = new Session(base, "", {});
    await probe.waitFor(async () => (await request(base, "GET", "/status")).ready, {
      what: "WebKitWebDriver",
    });
    // A program that ends at start-up leaves the driver waiting: watch its output meanwhile.
    let watching;
    const died = new Promise((_, reject) => {
      watching = setInterval(() => {
        if (/fatal error in thread/.test(output.join(""))) reject(new Error("the program failed"));
      }, 100);
    });
    const session = await Promise.race([Session.create(base, binary), died]).finally(() =>
      clearInterval(watching),
    );
    cleanups.push(async () => {
      await session.delete();
      // The program ends by itself once its window is closed; its web helpers write their
      // storage out as they go, so let them end on their own before the driver is stopped.
      await groupSettled(driver, 10_000);
    });
    await session.waitFor(
      async () =>
        (await session.execute("return location.href + ' ' + document.readyState;")) ===
        `${APP_URL} complete`,
      { what: "the page shell" },
    );
    // The driver started the program: it is the member of the driver's group running the binary.
    const program = realpathSync(binary);
    const pid = () =>
      groupMembers(driver).find((member) => {
        try {
          return realpathSync(`/proc/${member}/exe`) === program;
        } catch {
          return false;  // ended meanwhile
        }
      });
    return { session, home, display: display.display, output: () => output.join(""), pid, stop };
  } catch (error) {
    await stop();
    throw new Error(`${error.message}\n--- program output ---\n${output.join("")}`, { cause: error });
  }
}
