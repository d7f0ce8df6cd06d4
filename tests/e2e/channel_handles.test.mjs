// The page's open file handles in the real program: capped per page, and closed with the page
// when it reloads, so a page cannot use up the program's descriptors.
import assert from "node:assert/strict";
import { readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { APP_URL, CALL, launchApp } from "./lib/index.mjs";

const OPENS = 2000;
const CAP = 128;

describe("file handles", () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.stop();
  });

  // The engine opens descriptors of its own as it goes (memory monitors, shared memory), so only
  // those on the test's files are counted.
  const descriptorsOn = (folder) => {
    const fds = `/proc/${app.pid()}/fd`;
    return readdirSync(fds).filter((fd) => {
      try {
        return readlinkSync(join(fds, fd)).startsWith(folder + "/");
      } catch {
        return false;  // closed meanwhile
      }
    }).length;
  };

  it("caps each page's handles and closes them all when the page reloads", async () => {
    const { session } = app;
    const folder = join(app.home, "handles");
    const started = descriptorsOn(folder);
    const opened = await session.evaluate(`${CALL}
      const [folder, opens] = args;
      await call("fs:create-folder", { path: folder });
      const answers = [];
      for (let i = 0; i < opens; i += 100) {
        const batch = [];
        for (let j = i; j < Math.min(i + 100, opens); j++)
          batch.push(call("fs:open", { path: folder + "/f" + (j % 10) }));
        answers.push(...(await Promise.all(batch)));
      }
      const handles = answers.filter((a) => a.ok).map((a) => a.value);
      const refusals = [...new Set(answers.filter((a) => !a.ok).map((a) => a.value))];
      return { handles, refusals };`, [folder, OPENS]);
    assert.equal(opened.handles.length, CAP);
    assert.deepEqual(opened.refusals, [
      `too many open files: a page holds at most ${CAP} at once; close one first`,
    ]);
    assert.equal(descriptorsOn(folder), started + CAP);

    await session.navigate(APP_URL);
    await session.waitFor(() => descriptorsOn(folder) === started, { what: "the handles closed" });
    const after = await session.evaluate(`${CALL}
      const [folder, old] = args;
      const write = await call("fs:write", { handle: old }, new Uint8Array([1]));
      const fresh = await call("fs:open", { path: folder + "/f0" });
      return { write, fresh: fresh.ok };`, [folder, opened.handles[0]]);
    assert.deepEqual(after, {
      write: { ok: false, value: `no open file with handle ${opened.handles[0]}` },
      fresh: true,
    });
  });
});
