// Reads the CSV file csv_write_files wrote with DuckDB's read_csv (each column's type given, the
// empty field as null, a quoted empty field as text) and compares every value with expected.json:
// floats bit for bit (NaN as NaN), dates as day counts, datetimes as counts of their unit.
// Usage: node check_csv.mjs <directory>; exits 1 on a mismatch.
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync } from 'node:fs';

const dir = process.argv[2];
const want = JSON.parse(readFileSync(`${dir}/expected.json`, 'utf8'));
const types = {
  b: 'BOOLEAN', i8: 'TINYINT', i16: 'SMALLINT', i32: 'INTEGER', i64: 'BIGINT', u32: 'UINTEGER', u64: 'UBIGINT',
  f64: 'DOUBLE', f32: 'FLOAT', s: 'VARCHAR', cat: 'VARCHAR', enum: 'VARCHAR', d: 'DATE', t_ms: 'TIMESTAMP_MS', t_us: 'TIMESTAMP',
  t_ns: 'TIMESTAMP_NS', t_zoned: 'TIMESTAMP_MS', nul: 'VARCHAR',
};
// Each column as the text expected.json holds; floats come back as numbers and are compared by bits.
function selectOf(name, kind) {
  const q = `"${name}"`;
  switch (kind) {
    case 'f64': case 'f32': return q;
    case 'date': return `datediff('day', DATE '1970-01-01', ${q})::VARCHAR`;
    case 'ms': return `epoch_ms(${q})::VARCHAR`;
    case 'us': return `epoch_us(${q})::VARCHAR`;
    case 'ns': return `epoch_ns(${q})::VARCHAR`;
    default: return `${q}::VARCHAR`;
  }
}
function bitsOf(v, kind) {
  const view = new DataView(new ArrayBuffer(8));
  if (kind === 'f64') {
    view.setFloat64(0, v);
    return view.getBigUint64(0).toString(16).padStart(16, '0');
  }
  view.setFloat32(0, v);
  return view.getUint32(0).toString(16).padStart(8, '0');
}
function isNanBits(b) {
  const x = BigInt('0x' + b);
  return b.length === 16 ? (x & 0x7ff0000000000000n) === 0x7ff0000000000000n && (x & 0xfffffffffffffn) !== 0n
                         : (x & 0x7f800000n) === 0x7f800000n && (x & 0x7fffffn) !== 0n;
}

const columns = want.columns.map((c) => `'${c.name}': '${types[c.name]}'`).join(', ');
const c = await (await DuckDBInstance.create(':memory:')).connect();
const select = want.columns.map((col) => selectOf(col.name, col.kind)).join(', ');
const reader = await c.runAndReadAll(
  `SELECT ${select} FROM read_csv('${dir}/values.csv', header = true, delim = ',', quote = '"', escape = '"', ` +
  `nullstr = '', allow_quoted_nulls = false, columns = {${columns}})`);
const rows = reader.getRows();
let failures = 0;
function fail(what) {
  if (failures++ < 10) console.log(`FAIL duckdb ${what}`);
}
if (rows.length !== want.rows) fail(`${rows.length} rows, expected ${want.rows}`);
want.columns.forEach((col, i) => {
  for (let r = 0; r < Math.min(rows.length, want.rows); r++) {
    const got = rows[r][i];
    const exp = col.values[r];
    let ok;
    if (exp === null || got === null) {
      ok = exp === null && got === null;
    } else if (col.kind === 'f64' || col.kind === 'f32') {
      ok = isNanBits(exp) ? Number.isNaN(got) : bitsOf(got, col.kind) === exp;
    } else {
      ok = String(got) === exp;
    }
    if (!ok) fail(`${col.name} row ${r}: read ${JSON.stringify(typeof got === 'bigint' ? got.toString() : got)}, expected ${JSON.stringify(exp)}`);
  }
});
if (failures > 0) process.exit(1);
console.log(`duckdb: ${rows.length} rows of ${want.columns.length} columns as written`);
