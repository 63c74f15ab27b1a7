// Reads a CSV file with DuckDB's read_csv ("NA" and the empty field as null; the named columns as
// VARCHAR) and the Parquet file rust_sink_parquet wrote from it with DuckDB's read_parquet and with
// hyparquet, and compares the three row by row (names, values, nulls, order).
// Usage: node sink-check.mjs <csv> <parquet> [varchar column ...]; prints "ok" or the first mismatch.
import { DuckDBInstance } from '@duckdb/node-api';
import { asyncBufferFromFile, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';

const [csv, parquet, ...varchars] = process.argv.slice(2);
const text = (v) => (v === null || v === undefined ? null : typeof v === 'bigint' ? v.toString() : String(v));
const quoted = (s) => `'${s.replaceAll("'", "''")}'`;

const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();
const types = varchars.length ? `, types = {${varchars.map((n) => `${quoted(n)}: 'VARCHAR'`).join(', ')}}` : '';
const want = await c.runAndReadAll(`SELECT * FROM read_csv(${quoted(csv)}, nullstr = ['NA', ''], header = true${types})`);
const names = want.columnNames();
const wantRows = want.getRows().map((r) => r.map(text));

function compare(reader, gotNames, gotRows) {
  if (JSON.stringify(gotNames) !== JSON.stringify(names)) {
    return `${reader}: columns ${JSON.stringify(gotNames)}, expected ${JSON.stringify(names)}`;
  }
  if (gotRows.length !== wantRows.length) return `${reader}: ${gotRows.length} rows, expected ${wantRows.length}`;
  for (let r = 0; r < wantRows.length; r++) {
    for (let i = 0; i < names.length; i++) {
      if (gotRows[r][i] !== wantRows[r][i]) {
        return `${reader}: row ${r} column ${names[i]} is ${JSON.stringify(gotRows[r][i])}, expected ${JSON.stringify(wantRows[r][i])}`;
      }
    }
  }
  return null;
}

const duck = await c.runAndReadAll(`SELECT * FROM read_parquet(${quoted(parquet)})`);
let problem = compare('duckdb', duck.columnNames(), duck.getRows().map((r) => r.map(text)));
if (!problem) {
  const file = await asyncBufferFromFile(parquet);
  const objects = await parquetReadObjects({ file, compressors });
  const gotNames = objects.length ? Object.keys(objects[0]) : names;
  problem = compare('hyparquet', gotNames, objects.map((o) => names.map((n) => text(o[n]))));
}
console.log(problem ?? 'ok');
