// Checks the files the engine wrote (parquet_write_files) with independent readers: the rows read
// back by DuckDB and by hyparquet equal the expected rows; DuckDB's parquet_metadata shows the
// statistics, encodings and codec; the offset and column indexes agree with the chunks; the
// "ARROW:schema" entry reads as an IPC stream with apache-arrow.
// Usage: node check_files.mjs <directory>; exits 1 on the first mismatch (after printing it).
import { DuckDBInstance } from '@duckdb/node-api';
import { asyncBufferFromFile, parquetMetadataAsync, parquetReadObjects, readColumnIndex, readOffsetIndex } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { RecordBatchReader } from 'apache-arrow';
import { readFileSync, readdirSync } from 'node:fs';

const dir = process.argv[2];
let failures = 0;
function fail(file, what) {
  console.log(`FAIL ${file}: ${what}`);
  failures++;
}
const text = (v) => (v === null || v === undefined ? null : typeof v === 'bigint' ? v.toString() : String(v));

const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();

function sameRows(file, reader, got, want) {
  if (got.length !== want.length) return fail(file, `${reader}: ${got.length} rows, expected ${want.length}`);
  for (let r = 0; r < want.length; r++) {
    for (let i = 0; i < want[r].length; i++) {
      if (got[r][i] !== want[r][i]) {
        return fail(file, `${reader}: row ${r} column ${i} is ${JSON.stringify(got[r][i])}, expected ${JSON.stringify(want[r][i])}`);
      }
    }
  }
}

// Wraps the framed schema message (FF FF FF FF, length, message) as an IPC stream with an end marker.
function ipcStream(b64) {
  const framed = Buffer.from(b64, 'base64');
  if (framed.readUInt32LE(0) !== 0xffffffff) throw new Error('no continuation marker');
  const len = framed.readUInt32LE(4);
  if (len + 8 !== framed.length) throw new Error(`length ${len} does not frame ${framed.length} bytes`);
  const padded = (len + 7) & ~7;
  const out = Buffer.alloc(8 + padded + 8);
  out.writeUInt32LE(0xffffffff, 0);
  out.writeUInt32LE(padded, 4);
  framed.copy(out, 8, 8);
  out.writeUInt32LE(0xffffffff, 8 + padded);
  return out;
}

function arrowFields(b64) {
  const reader = RecordBatchReader.from(ipcStream(b64));
  reader.open();
  return reader.schema.fields;
}

for (const name of readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
  const base = name.slice(0, -5);
  const path = `${dir}/${base}.parquet`;
  const want = JSON.parse(readFileSync(`${dir}/${name}`, 'utf8'));
  const names = want.columns.map((col) => col.name);

  // 1. Rows through DuckDB.
  const reader = await c.runAndReadAll(`SELECT * FROM read_parquet('${path}')`);
  sameRows(base, 'duckdb', reader.getRows().map((row) => row.map(text)), want.rows);

  // 2. Rows through hyparquet (it reads pages by the offset index).
  const file = await asyncBufferFromFile(path);
  const objects = await parquetReadObjects({ file, compressors });
  sameRows(base, 'hyparquet', objects.map((o) => names.map((n) => text(o[n]))), want.rows);

  // 3. DuckDB's view of the metadata: codec, statistics, encodings.
  const md = (await c.runAndReadAll(
    `SELECT row_group_id, path_in_schema, compression, encodings, stats_null_count, stats_min_value,
            stats_max_value FROM parquet_metadata('${path}') ORDER BY row_group_id, column_id`)).getRowObjectsJS();
  const groups = new Set(md.map((m) => m.row_group_id));
  if (groups.size !== want.row_groups) fail(base, `${groups.size} row groups, expected ${want.row_groups}`);
  for (const m of md) {
    if (m.compression !== want.codec) fail(base, `codec ${m.compression}, expected ${want.codec}`);
    if (m.stats_null_count === null || m.stats_null_count === undefined) fail(base, `${m.path_in_schema}: no null count`);
    const col = want.columns.find((x) => x.name === m.path_in_schema);
    const dict = String(m.encodings).includes('RLE_DICTIONARY');
    if (Number(m.row_group_id) === 0 && dict !== col.dictionary) {
      fail(base, `${m.path_in_schema}: encodings ${m.encodings}, dictionary expected ${col.dictionary}`);
    }
  }

  // 4. The page indexes: every chunk has an offset index whose pages tile the chunk in row order,
  // and a column index with one entry per data page and the chunk's nulls.
  const meta = await parquetMetadataAsync(file);
  const bytes = readFileSync(path);
  const view = (off, len) => ({ view: new DataView(bytes.buffer, bytes.byteOffset + Number(off), Number(len)), offset: 0 });
  meta.row_groups.forEach((rg, g) => {
    rg.columns.forEach((chunk, i) => {
      const where = `row group ${g} column ${names[i]}`;
      if (!chunk.offset_index_offset || !chunk.column_index_offset) return fail(base, `${where}: no page index`);
      const oi = readOffsetIndex(view(chunk.offset_index_offset, chunk.offset_index_length));
      const schema = meta.schema[i + 1];
      const ci = readColumnIndex(view(chunk.column_index_offset, chunk.column_index_length), schema);
      const md0 = chunk.meta_data;
      const dataStart = Number(md0.data_page_offset);
      const end = dataStart + Number(md0.total_compressed_size);
      let rows = 0n;
      oi.page_locations.forEach((loc, k) => {
        if (BigInt(loc.first_row_index) !== rows) fail(base, `${where}: page ${k} starts at row ${loc.first_row_index}, expected ${rows}`);
        const next = oi.page_locations[k + 1];
        const stop = next ? Number(next.offset) : end;
        if (Number(loc.offset) + loc.compressed_page_size !== stop) fail(base, `${where}: page ${k} does not reach the next`);
        rows = next ? BigInt(next.first_row_index) : rows;
      });
      if (ci.null_pages.length !== oi.page_locations.length) fail(base, `${where}: column index and offset index differ`);
      const nulls = ci.null_counts.reduce((a, b) => a + BigInt(b), 0n);
      if (nulls !== BigInt(md0.statistics.null_count)) fail(base, `${where}: column index nulls ${nulls}, chunk ${md0.statistics.null_count}`);
    });
  });

  // 5. "ARROW:schema" read by apache-arrow: our field names, strings as large texts.
  const entry = meta.key_value_metadata.find((kv) => kv.key === 'ARROW:schema');
  if (!entry) {
    fail(base, 'no ARROW:schema entry');
  } else {
    const fields = arrowFields(entry.value);
    // Categorical and Enum columns are dictionaries of 32-bit unsigned keys.
    const kind = (t) => (String(t).startsWith('Dictionary<Uint32, ') ? 'Dictionary<Uint32>' : String(t));
    const got = fields.map((f) => `${f.name}:${kind(f.type)}`).join(',');
    const expected = want.columns
      .map((col) => `${col.name}:${{ Boolean: 'Bool', Int64: 'Int64', Float64: 'Float64', String: 'LargeUtf8',
        Categorical: 'Dictionary<Uint32>', Enum: 'Dictionary<Uint32>' }[col.type]}`)
      .join(',');
    if (got !== expected) fail(base, `ARROW:schema fields ${got}, expected ${expected}`);
  }
  if (meta.created_by !== 'Vexil') fail(base, `created_by ${meta.created_by}`);
  console.log(`ok ${base}: ${want.rows.length} rows, ${meta.row_groups.length} row groups`);
}

// Views inside a struct stay views in "ARROW:schema".
const nested = arrowFields(readFileSync(`${dir}/nested_schema.b64`, 'utf8').trim());
const nestedText = nested.map((f) => `${f.name}:${f.type}:${f.nullable}`).join(',');
if (!/^s:Struct<\{t:Utf8View, b:BinaryView\}>:true,top:Int64:false$/.test(nestedText)) {
  fail('nested_schema', `fields ${nestedText}`);
} else {
  console.log('ok nested_schema');
}
process.exit(failures ? 1 : 0);
