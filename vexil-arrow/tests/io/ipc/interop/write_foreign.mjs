// Writes Arrow IPC files with two independent writers, apache-arrow and flechette, for the engine's
// reader: per file the .arrow and a .json with, per column, its name and every row in the form of
// ipc_json.mjs, and the batch count. apache-arrow's file has two batches.
// Usage: node write_foreign.mjs <directory>
import * as arrow from 'apache-arrow';
import * as fl from '@uwdata/flechette';
import lz4 from 'lz4js';
import { writeFileSync } from 'node:fs';
import { norm } from './ipc_json.mjs';

const dir = process.argv[2];
const u8 = (values) => Uint8Array.from(values);

function dump(name, bytes, table, batches) {
  writeFileSync(`${dir}/${name}.arrow`, bytes);
  const columns = table.schema.fields.map((f, i) => ({
    name: f.name,
    rows: Array.from(table.getChildAt(i)).map((v) => norm(f.type, v)),
  }));
  writeFileSync(`${dir}/${name}.json`, JSON.stringify({ batches, columns }) + '\n');
}

// apache-arrow: one table cut into two batches of the same schema.
{
  const whole = arrow.tableFromArrays({
    i32: Int32Array.from([1, -2, 2147483647, 4, 5, 6]),
    f64: Float64Array.from([1.5, -0.25, 1e300, 0, -1, 2]),
    i64: BigInt64Array.from([9007199254740993n, -1n, 0n, 1n, 2n, 3n]),
  }).assign(new arrow.Table({
    text: arrow.vectorFromArray(['a', 'héllo', 'c', null, 'e', 'f'], new arrow.Utf8()),
    maybe: arrow.vectorFromArray([null, 'x', null, 'y', null, 'a value over twelve'], new arrow.Utf8()),
    flag: arrow.vectorFromArray([true, null, false, true, false, null], new arrow.Bool()),
    list: arrow.vectorFromArray([[1, 2], [], null, [3], [4, 5, 6], [7]],
                                new arrow.List(new arrow.Field('item', new arrow.Int32(), true))),
    cat: arrow.vectorFromArray(['red', 'blue', 'red', null, 'green', 'blue'],
                               new arrow.Dictionary(new arrow.Utf8(), new arrow.Int32())),
    large: arrow.vectorFromArray(['wide', null, '', 'a large text over twelve', 'ü', 'z'], new arrow.LargeUtf8()),
    bin: arrow.vectorFromArray([u8([0, 255]), null, u8([]), u8(Array(20).fill(7)), u8([1]), u8([2])],
                               new arrow.Binary()),
    lbin: arrow.vectorFromArray([u8([9]), u8(Array(13).fill(200)), null, u8([]), u8([3, 4]), null],
                                new arrow.LargeBinary()),
    fixed: arrow.vectorFromArray([u8([1, 2, 3]), null, u8([255, 0, 255]), u8([4, 5, 6]), u8([7, 8, 9]),
                                  u8([0, 0, 0])], new arrow.FixedSizeBinary(3)),
  }));
  const [b] = whole.batches;
  const t = new arrow.Table([b.slice(0, 3), b.slice(3, 6)]);
  const bytes = arrow.tableToIPC(t, 'file');
  const back = arrow.tableFromIPC(bytes);
  dump('apache_arrow', bytes, back, back.batches.length);
  // The same batches with LZ4 bodies: buffers the codec does not shrink are stored as they are
  // behind the -1 length prefix, the others behind a prefix holding the compressed length.
  arrow.compressionRegistry.set(arrow.CompressionType.LZ4_FRAME, {
    encode: (b) => Uint8Array.from(lz4.compress(b)),
    decode: (b) => Uint8Array.from(lz4.decompress(b)),
  });
  const long = arrow.tableFromArrays({
    run: Int32Array.from({ length: 4096 }, (_, i) => i % 4),
    text: arrow.vectorFromArray(Array.from({ length: 4096 }, (_, i) => (i % 3 ? 'same text' : null)), new arrow.Utf8()),
  });
  for (const [name, table] of [['apache_arrow_lz4', t], ['apache_arrow_lz4_long', long]]) {
    const lzBytes = arrow.tableToIPC(table, 'file', arrow.CompressionType.LZ4_FRAME);
    const lzBack = arrow.tableFromIPC(lzBytes);
    dump(name, lzBytes, lzBack, lzBack.batches.length);
  }
}

// flechette: its own layout choices (8-byte aligned buffers).
{
  const t = fl.tableFromArrays({
    n: [1, 2, null, 4],
    s: ['one', null, 'three', 'a longer string value'],
    b: [true, false, null, true],
    l: [[1.5], [], null, [2.5, 3.5]],
    st: [{ x: 1, y: 'a' }, { x: 2, y: null }, null, { x: 4, y: 'd' }],
  }, { types: { n: fl.int32(), s: fl.utf8(), b: fl.bool(), l: fl.list(fl.float64()),
                st: fl.struct({ x: fl.int32(), y: fl.utf8() }) } });
  const bytes = fl.tableToIPC(t, { format: 'file' });
  const back = fl.tableFromIPC(bytes, { useBigInt: true });
  const columns = back.schema.fields.map((f, i) => ({
    name: f.name, rows: Array.from(back.getChildAt(i).toArray()).map((v) => norm(f.type, v)),
  }));
  writeFileSync(`${dir}/flechette.arrow`, bytes);
  writeFileSync(`${dir}/flechette.json`, JSON.stringify({ batches: back.children[0]?.data.length ?? 0, columns }) + '\n');
}
