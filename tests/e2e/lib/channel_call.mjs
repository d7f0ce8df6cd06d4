// Page-side source for calls on the command channel, for tests that speak the wire form
// themselves: prepend it to an evaluate() body, then `await call(name, args, bytes)`.
export const CALL = `
  const call = async (name, args, bytes) => {
    let body = JSON.stringify(args ?? {});
    if (bytes) {
      const head = new TextEncoder().encode(body);
      body = new Uint8Array(head.length + 1 + bytes.length);
      body.set(head, 0);
      body.set(bytes, head.length + 1);
    }
    const r = await fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body });
    const binary = r.headers.get("content-type") === "application/octet-stream";
    return { ok: r.ok, value: binary ? [...new Uint8Array(await r.arrayBuffer())] : await r.json() };
  };`;
