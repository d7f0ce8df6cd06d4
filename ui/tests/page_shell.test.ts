import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// The page shell is the program's window `main`: its shape is fixed, and the build only adds the
// hashed module and stylesheet names.
const source = readFileSync(join(import.meta.dirname, "..", "index.html"), "utf8");
const page = new DOMParser().parseFromString(source, "text/html");

describe("page shell", () => {
  it("is an HTML5 document in zh-CN", () => {
    expect(source.trimStart().startsWith("<!DOCTYPE html>")).toBe(true);
    expect(page.documentElement.lang).toBe("zh-CN");
  });

  it("lists the head elements in their order", () => {
    const head = [...page.head.children].map((el) => el.outerHTML.replace(/\s*\/?>$/, ">"));
    expect(head).toEqual([
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      "<title>Orvandel</title>",
      '<link rel="icon" type="image/x-icon" href="/favicon.ico">',
      '<link rel="apple-touch-icon" href="/favicon.ico">',
      '<script type="module" src="/src/main.tsx"></script>',
    ]);
  });

  it("has one empty root element and nothing inline", () => {
    expect(page.body.children.length).toBe(1);
    const root = page.getElementById("root")!;
    expect(root.tagName).toBe("DIV");
    expect(root.childNodes.length).toBe(0);
    expect(page.querySelectorAll("style, script:not([src]), [style]").length).toBe(0);
    expect(page.querySelector('meta[http-equiv="Content-Security-Policy"]')).toBeNull();
  });
});
