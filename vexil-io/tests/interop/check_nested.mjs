// Checks the nested files the engine wrote (parquet_write_nested_files) with DuckDB and hyparquet:
// every row of every column equals the expected JSON values. DuckDB's values go through its own
// to_json; hyparquet's are normalised (BigInt to number, dates to "YYYY-MM-DD"). A reader that
// gives a type another shape (both give maps as objects of key to value) is compared in that shape.
// A file's JSON may list the readers that take it ("readers"), its interval columns ("intervals",
// compared as DuckDB's epoch_ms) and the minimum and maximum DuckDB must find in the statistics of
// its first row group ("stats").
// Usage: node check_nested.mjs <directory>; exits 1 after printing the mismatches.
import { DuckDBInstance } from '@duckdb/node-api';
import { asyncBufferFromFile, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { readFileSync, readdirSync } from 'node:fs';

const dir = process.argv[2];
let failures = 0;
const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();

function norm(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'bigint') return Number(v);
  if (v instanceof Date) return v.toISOString().slice(0, 10);
  if (Array.isArray(v)) return v.map(norm);
  if (typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, norm(x)]));
  return v;
}
// Both readers give a map as an object of key to value.
const mapAsObject = (v) => (v === null ? null : Object.fromEntries(v.map((e) => [e.key, e.value])));

function compare(file, reader, column, got, want) {
  if (got.length !== want.length) {
    console.log(`FAIL ${file} ${reader} ${column}: ${got.length} rows, expected ${want.length}`);
    failures++;
    return;
  }
  for (let r = 0; r < want.length; r++) {
    const g = JSON.stringify(got[r]);
    const w = JSON.stringify(want[r]);
    if (g !== w) {
      console.log(`FAIL ${file} ${reader} ${column}: row ${r} is ${g}, expected ${w}`);
      failures++;
      return;
    }
  }
  console.log(`ok   ${file} ${reader} ${column}: ${want.length} rows`);
}

for (const name of readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
  const base = name.slice(0, -5);
  const path = `${dir}/${base}.parquet`;
  const { columns, rows, readers, intervals, stats } = JSON.parse(readFileSync(`${dir}/${name}`, 'utf8'));
  const takes = (reader) => readers === undefined || readers.includes(reader);
  for (const [col, [min, max]] of Object.entries(stats ?? {})) {
    const res = await c.runAndReadAll(`SELECT stats_min_value AS lo, stats_max_value AS hi FROM parquet_metadata('${path}')
      WHERE path_in_schema = '${col}' AND row_group_id = 0`);
    const got = JSON.stringify(res.getRowObjectsJson().map((o) => [o.lo, o.hi]));
    const ok = got === JSON.stringify([[min, max]]);
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${base} duckdb statistics of ${col}: ${got}${ok ? '' : `, expected ${min}, ${max}`}`);
    if (!ok) failures++;
  }
  for (let i = 0; i < columns.length; i++) {
    const col = columns[i];
    let want = rows.map((r) => r[i]);
    // DuckDB
    try {
      let value = `"${col}"`;
      if ((intervals ?? []).includes(col)) {
        const isList = want.some((v) => Array.isArray(v));
        value = isList ? `list_transform("${col}", lambda x: epoch_ms(x))` : `epoch_ms("${col}")`;
      }
      const res = await c.runAndReadAll(`SELECT to_json(${value})::VARCHAR AS j FROM read_parquet('${path}')`);
      const got = res.getRowObjects().map((o) => (o.j === null ? null : JSON.parse(o.j)));
      compare(base, 'duckdb', col, got, col === 'm' ? want.map(mapAsObject) : want);
    } catch (e) {
      console.log(`FAIL ${base} duckdb ${col}: ${e.message}`);
      failures++;
    }
    // hyparquet
    if (!takes('hyparquet')) continue;
    try {
      const file = await asyncBufferFromFile(path);
      const objs = await parquetReadObjects({ file, columns: [col], compressors });
      compare(base, 'hyparquet', col, objs.map((o) => norm(o[col])), col === 'm' ? want.map(mapAsObject) : want);
    } catch (e) {
      console.log(`FAIL ${base} hyparquet ${col}: ${e.message}`);
      failures++;
    }
  }
}
process.exit(failures === 0 ? 0 : 1);
