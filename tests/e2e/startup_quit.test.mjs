// Quitting: once its last window is gone the program ends with the shell's own status. Control
// never comes back to main, which would end the process by an abort instead.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { join } from "node:path";
import { it } from "node:test";

import { startDisplay } from "./lib/display.mjs";
import { newHome, programEnvironment, removeHome } from "./lib/index.mjs";
import { startGroup, stopGroup } from "./lib/processes.mjs";

// The X window of window main, once it is mapped; null while there is none.
function mainWindow(display) {
  try {
    const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Orvandel$"], {
      env: { ...process.env, DISPLAY: display },
    });
    return String(ids).trim().split("\n")[0] || null;
  } catch {
    return null;
  }
}

it("ends the process with status 0 when window main is closed", async () => {
  const display = await startDisplay();
  const home = newHome();
  let program;
  try {
    program = startGroup(process.env.ORVANDEL_BIN, [], {
      env: programEnvironment(home, display.display),
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    program.stdout.on("data", (chunk) => (output += chunk));
    program.stderr.on("data", (chunk) => (output += chunk));
    const ended = new Promise((resolve) =>
      program.once("exit", (code, signal) => resolve({ code, signal })),
    );

    let window = null;
    for (let tries = 0; tries < 600 && window === null && program.exitCode === null; tries++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      window = mainWindow(display.display);
    }
    assert.notEqual(window, null, `window main never showed\n${output}`);
    // As the close button of a window manager does: a WM_DELETE_WINDOW message.
    const tools = join(process.env.ORVANDEL_BUILD_DIR, "tests", "e2e_tools");
    const closer = join(tools, "orvandel_close_window");
    const asked = spawnSync(closer, ["Orvandel"], { env: { DISPLAY: display.display } });
    assert.equal(asked.status, 0, String(asked.stderr));

    assert.deepEqual(await ended, { code: 0, signal: null }, output);
    assert.doesNotMatch(output, /fatal error/);
  } finally {
    if (program) {
      await stopGroup(program);
      try {
        process.kill(-program.pid, "SIGKILL"); // web helpers the program left behind, if any
      } catch {
        // none left
      }
    }
    await display.stop();
    removeHome(home);
  }
});
