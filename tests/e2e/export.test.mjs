// Compress real photographs and a PNG with alpha in the view, export them under ~/Orvandel, and
// answer the name-conflict prompt each of its three ways, checking the files on disk.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import {
  clickButton,
  closeNotice,
  compress,
  dialog,
  exportAndRead,
  identify,
  installRunCounter,
  photoFixtures,
  pixel,
  rowOutputs,
  setField,
} from "./export_lib.mjs";

describe("compress and export", () => {
  let app;
  let photos;
  let folder;
  before(async () => {
    const fixtures = photoFixtures();
    photos = [
      { path: join(fixtures, "job-a.jpg"), w: 2725, h: 2225, stem: "job-a" },
      { path: join(fixtures, "job-d.png"), w: 2000, h: 2000, stem: "job-d" },
    ];
    app = await launchApp();
    folder = join(app.home, "Orvandel");
    const { session } = app;
    await session.execute(installRunCounter);
    await session.setFiles(await session.find("input.hidden-file"), photos.map((p) => p.path));
    await session.waitFor(async () => (await session.execute(rowOutputs)).length === 2, { what: "two rows" });
  });
  after(async () => {
    await app?.stop();
  });

  const exported = (name) => join(folder, name);

  it("smart mode at 300 KB writes JPEGs that fit, or the full-size fallback", async () => {
    const { session } = app;
    await compress(session);
    const outputs = await session.execute(rowOutputs);
    const notice = await exportAndRead(session);
    assert.deepEqual(notice, { title: "导出成功", body: `导出成功：已保存 2 张图片。\n保存文件夹：${folder}` });
    await closeNotice(session);
    assert.equal(
      await session.execute(
        "return [...document.querySelectorAll('.footer .badge')].map((b) => b.textContent).find((t) => t.startsWith('已保存：'));",
      ),
      `已保存：${exported("job-d_Orvandel.jpg")}`,
    );
    for (const [i, photo] of photos.entries()) {
      const file = exported(`${photo.stem}_Orvandel.jpg`);
      const seen = identify(file);
      assert.equal(seen.format, "JPEG");
      assert.deepEqual({ w: seen.w, h: seen.h }, outputs[i]);
      const fits = statSync(file).size <= 300 * 1024;
      const fallback = seen.w === photo.w && seen.h === photo.h;
      assert.ok(fits || fallback, `${file}: ${statSync(file).size} bytes at ${seen.w}×${seen.h}`);
      if (fits) assert.ok(seen.w <= photo.w && seen.h <= photo.h);
    }
  });

  it("turns the transparent corners of the PNG black in its JPEG", () => {
    assert.equal(pixel(photos[1].path, 1, 1).a, 0, "the source corner is transparent");
    const corner = pixel(exported("job-d_Orvandel.jpg"), 1, 1);
    assert.ok(corner.r < 16 && corner.g < 16 && corner.b < 16, JSON.stringify(corner));
    const { w, h } = identify(exported("job-d_Orvandel.jpg"));
    const centre = pixel(exported("job-d_Orvandel.jpg"), Math.floor(w / 2), Math.floor(h / 2));
    assert.ok(centre.r + centre.g + centre.b > 48, "the opaque centre keeps its colours");
  });

  it("asks before a second export and does what each answer says", async () => {
    const { session } = app;
    const names = photos.map((p) => `${p.stem}_Orvandel.jpg`);
    const bytes = (name) => readFileSync(exported(name));
    const first = names.map(bytes);
    const ask = async () => {
      await clickButton(session, "导出压缩结果");
      const prompt = await dialog(session);
      assert.deepEqual(prompt, { title: "发现重名文件", body: `以下文件已存在：\n${names.join("\n")}\n\n请选择处理方式：` });
    };

    await ask();
    await clickButton(session, "取消导出");
    assert.deepEqual(await dialog(session), { title: "提示", body: "已取消导出。" });
    await closeNotice(session);
    assert.deepEqual(readdirSync(folder).sort(), names);

    await ask();
    await clickButton(session, "自动重命名");
    assert.equal((await dialog(session)).title, "导出成功");
    await closeNotice(session);
    const renamed = photos.map((p) => `${p.stem}_Orvandel(1).jpg`);
    assert.deepEqual(readdirSync(folder).sort(), [...names, ...renamed].sort());
    assert.deepEqual(renamed.map(bytes), first);
    assert.deepEqual(names.map(bytes), first);

    // A larger file in the way is replaced whole.
    writeFileSync(exported(names[0]), Buffer.alloc(first[0].length * 3, 7));
    await ask();
    await clickButton(session, "覆盖");
    assert.equal((await dialog(session)).title, "导出成功");
    await closeNotice(session);
    assert.deepEqual(names.map(bytes), first);
    assert.equal(readdirSync(folder).length, 4);
  });

  it("manual mode encodes full size at each level's quality", async () => {
    const { session } = app;
    await clickButton(session, "手动压缩");
    const levels = { best: 92, high: 85, medium: 75, low: 60 };
    for (const [level, quality] of Object.entries(levels)) {
      await setField(session, ".main-panel select", level);
      await setField(session, 'input[placeholder="例如：_Orvandel"]', `_${level}`);
      await compress(session);
      const notice = await exportAndRead(session);
      assert.equal(notice.title, "导出成功", notice.body);
      await closeNotice(session);
      for (const photo of photos) {
        const seen = identify(exported(`${photo.stem}_${level}.jpg`));
        assert.deepEqual(seen, { format: "JPEG", w: photo.w, h: photo.h, quality }, level);
      }
    }
  });

  it("keeps each source's format with 原格式", async () => {
    const { session } = app;
    await clickButton(session, "原格式");
    await setField(session, 'input[placeholder="例如：_Orvandel"]', "_orig");
    await compress(session);
    assert.equal((await exportAndRead(session)).title, "导出成功");
    await closeNotice(session);
    assert.equal(identify(exported("job-a_orig.jpg")).format, "JPEG");
    const png = identify(exported("job-d_orig.png"));
    assert.deepEqual([png.format, png.w, png.h], ["PNG", 2000, 2000]);
    assert.equal(pixel(exported("job-d_orig.png"), 1, 1).a, 0, "PNG keeps the transparency");
  });
});
