// Reads the IPC files the engine wrote (ipc_write_files) with two independent readers, apache-arrow
// and flechette (LZ4 frames through lz4js, Zstandard through fzstd), turns every column into JSON
// in the form the writer used (ints and temporal values as decimal text, dates and timestamps in
// milliseconds, binary as "hex:..", maps as [key, value] pairs) and compares it with the .json the
// writer left beside the file, together with the schema's names and the batch count.
// Usage: node check_files.mjs <directory>; exits 1 after printing every mismatch.
import * as arrow from 'apache-arrow';
import * as fl from '@uwdata/flechette';
import lz4 from 'lz4js';
import { decompress as zstdDecompress } from 'fzstd';
import { readFileSync, readdirSync } from 'node:fs';
import { norm } from './ipc_json.mjs';

// lz4js reads frames but not their block checksums (which the engine writes), so the frame is
// walked here and each block decoded with lz4js's block decoder into one contiguous output, which
// keeps the back references of linked blocks valid. The readers need 8-aligned outputs: copies.
function lz4Frame(src) {
  const u32 = (i) => (src[i] | (src[i + 1] << 8) | (src[i + 2] << 16) | (src[i + 3] << 24)) >>> 0;
  if (u32(0) !== 0x184d2204) throw new Error('not an LZ4 frame');
  const flg = src[4];
  let pos = 6 + (flg & 0x08 ? 8 : 0) + (flg & 0x01 ? 4 : 0) + 1;
  const blockChecksums = (flg & 0x10) !== 0;
  const parts = [];
  let total = 0;
  for (;;) {
    const size = u32(pos);
    pos += 4;
    if (size === 0) break;
    const n = size & 0x7fffffff;
    parts.push([pos, n, (size & 0x80000000) !== 0]);
    total += 65536;
    pos += n + (blockChecksums ? 4 : 0);
  }
  const dst = new Uint8Array(total);
  let end = 0;
  for (const [at, n, raw] of parts) {
    if (raw) {
      dst.set(src.subarray(at, at + n), end);
      end += n;
    } else {
      end = lz4.decompressBlock(src, dst, at, n, end);
    }
  }
  return dst.slice(0, end);
}
const codecs = {
  lz4: { decode: (b) => lz4Frame(b) },
  zstd: { decode: (b) => zstdDecompress(b).slice() },
};
arrow.compressionRegistry.set(arrow.CompressionType.LZ4_FRAME, codecs.lz4);
arrow.compressionRegistry.set(arrow.CompressionType.ZSTD, codecs.zstd);
fl.setCompressionCodec(fl.CompressionType.LZ4_FRAME, codecs.lz4);
fl.setCompressionCodec(fl.CompressionType.ZSTD, codecs.zstd);

const dir = process.argv[2];
let failures = 0;
let checked = 0;
const fail = (what) => {
  console.log(`FAIL ${what}`);
  failures++;
};

const readers = {
  'apache-arrow': (bytes) => {
    const t = arrow.tableFromIPC(bytes);
    return { fields: t.schema.fields, batches: t.batches.length, column: (i) => [...t.getChildAt(i)] };
  },
  flechette: (bytes) => {
    const t = fl.tableFromIPC(bytes, { useBigInt: true, useDecimalInt: true });
    return { fields: t.schema.fields, batches: t.children[0]?.data.length ?? 0,
             column: (i) => Array.from(t.getChildAt(i).toArray()) };
  },
};

for (const name of readdirSync(dir).filter((f) => f.endsWith('.arrow')).sort()) {
  const want = JSON.parse(readFileSync(`${dir}/${name.replace(/\.arrow$/, '.json')}`, 'utf8'));
  const bytes = readFileSync(`${dir}/${name}`);
  for (const [reader, read] of Object.entries(readers)) {
    let t;
    try {
      t = read(bytes);
    } catch (e) {
      fail(`${name} ${reader}: ${e.message}`);
      continue;
    }
    checked++;
    const names = t.fields.map((f) => f.name);
    const wantNames = want.columns.map((c) => c.name);
    if (JSON.stringify(names) !== JSON.stringify(wantNames)) {
      fail(`${name} ${reader}: columns ${JSON.stringify(names)}, expected ${JSON.stringify(wantNames)}`);
      continue;
    }
    // apache-arrow makes one empty batch for a file without any.
    const wantBatches = reader === 'apache-arrow' ? Math.max(want.batches, 1) : want.batches;
    if (t.batches !== wantBatches) fail(`${name} ${reader}: ${t.batches} batches, expected ${wantBatches}`);
    want.columns.forEach((c, i) => {
      let got;
      try {
        got = t.column(i).map((v) => norm(t.fields[i].type, v));
      } catch (e) {
        return fail(`${name} ${reader} ${c.name}: ${e.message}`);
      }
      const a = JSON.stringify(got);
      const b = JSON.stringify(c.rows);
      if (a !== b) fail(`${name} ${reader} ${c.name}:\n  got      ${a}\n  expected ${b}`);
    });
  }
}
console.log(`${checked} file reads checked, ${failures} failures`);
process.exit(failures ? 1 : 0);
