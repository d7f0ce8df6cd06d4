// The sharp peer of bench/compare.sh: every file through one sharp pipeline in turn, in one
// process, one thread, no operation cache, set up like compress_images (exact Lanczos3, JPEG
// 4:4:4 with the standard Huffman tables, PNG level 1).
//   usage: node sharp_job.mjs FORMAT QUALITY WIDTH HEIGHT KEEP_ASPECT OUT_DIR FILE...
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const sharp = require('sharp');
sharp.concurrency(1);
sharp.cache(false);

const [format, quality, width, height, keep, outDir, ...files] = process.argv.slice(2);
const dimension = (text) => (text === '-' ? undefined : Number(text));
for (const file of files) {
  let pipeline = sharp(file);
  if (width !== '-' || height !== '-') {
    pipeline = pipeline.resize(dimension(width), dimension(height), {
      kernel: 'lanczos3',
      fit: keep === '1' ? 'inside' : 'fill',
      fastShrinkOnLoad: false,
    });
  }
  const stem = path.basename(file, path.extname(file));
  if (format === 'png') {
    await pipeline.png({ compressionLevel: 1 }).toFile(path.join(outDir, `${stem}.png`));
  } else {
    await pipeline
      .jpeg({ quality: Number(quality), chromaSubsampling: '4:4:4', optimiseCoding: false })
      .toFile(path.join(outDir, `${stem}.jpg`));
  }
}
