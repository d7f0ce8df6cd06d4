// Stand-ins the channel tests start beside the program: a page from another origin, and the
// desktop's link opener.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

/** A plain HTML page on loopback, an origin other than the program's; `close()` stops it. */
export async function serveRemotePage() {
  const server = createServer((req, res) => {
    res.setHeader("content-type", "text/html");
    res.end(`<!doctype html><title>remote</title><p>remote page</p>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/page.html`, close: () => server.close() };
}

/** Writes `script` as `xdg-open` into `folder/bin` and gives the PATH that finds it first. */
export function linkOpenerPath(folder, script) {
  const bin = join(folder, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-open"), script);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return `${bin}:${process.env.PATH}`;
}
