import { afterEach, describe, expect, it, vi } from "vitest";
import { emit, inShell, invoke, invokeWithBytes, listen } from "./core";

type Sent = { url: string; body: unknown };

function fakeChannel(answer: (sent: Sent) => Response) {
  const sent: Sent[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const call = { url, body: init.body };
      sent.push(call);
      return answer(call);
    }),
  );
  return sent;
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.orvandelShell;
});

describe("the channel's wire form", () => {
  it("posts the JSON arguments to the named operation and resolves with the value", async () => {
    const sent = fakeChannel(() => json(true));
    await expect(invoke("fs:exists", { path: "/home/a b" })).resolves.toBe(true);
    expect(sent).toEqual([{ url: "ipc://localhost/fs%3Aexists", body: '{"path":"/home/a b"}' }]);
  });

  it("rejects with the error text itself", async () => {
    fakeChannel(() => json("仅支持 http/https 链接", 400));
    await expect(invoke("open_external_url", { url: "ftp://x" })).rejects.toBe("仅支持 http/https 链接");
  });

  it("rejects with a text when the shell cannot be reached", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Load failed"))));
    await expect(invoke("fs:exists")).rejects.toMatch(/^fs:exists: the shell did not answer/);
  });

  it("sends bytes after a NUL and receives bytes", async () => {
    const sent = fakeChannel(
      () => new Response(new Uint8Array([7, 8]), { headers: { "content-type": "application/octet-stream" } }),
    );
    const got = await invokeWithBytes<Uint8Array>("fs:write-file", { path: "/p" }, new Uint8Array([0, 255]));
    expect([...got]).toEqual([7, 8]);
    expect([...(sent[0].body as Uint8Array)]).toEqual([...new TextEncoder().encode('{"path":"/p"}'), 0, 0, 255]);
  });
});

describe("events", () => {
  it("hands native events to the listeners of that event until they stop listening", async () => {
    const sent = fakeChannel(({ url }) => json(url.endsWith("event%3Alisten") ? 41 : null));
    const seen: unknown[] = [];
    const stop = await listen<{ type: string }>("drag-drop", (p) => seen.push(p));
    const push = (event: string, payload: unknown) =>
      window.dispatchEvent(new CustomEvent("orvandel-shell-event", { detail: { event, payload } }));
    push("drag-drop", { type: "leave" });
    push("other", 1);
    stop();
    push("drag-drop", { type: "enter" });
    expect(seen).toEqual([{ type: "leave" }]);
    await emit("ping", { n: 1 });
    expect(sent.map((s) => s.body)).toEqual([
      '{"event":"drag-drop"}',
      '{"id":41}',
      '{"event":"ping","payload":{"n":1}}',
    ]);
  });
});

it("knows whether it runs inside the shell", () => {
  expect(inShell()).toBe(false);
  window.orvandelShell = { version: 1 };
  expect(inShell()).toBe(true);
});
