// Writes, with DuckDB, the filtered-scan fixture of parquet_scan_test.cpp (the same rows, row
// groups of 100) as flat.parquet and as a hive directory partitioned by k = 1, 2, and where.tsv:
// per predicate of the test's table, the ids DuckDB's WHERE keeps (k:id for the hive case).
// Usage: node skip_files.mjs <output directory>
import { writeFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';
const out = process.argv[2];
const c = await (await DuckDBInstance.create(':memory:')).connect();
await c.run('SET threads = 1');
const group = (g) => `SELECT i AS id, CASE WHEN i % 7 = 0 THEN NULL ELSE 10 * ${g} + i % 10 END AS n,
  's' || chr(97 + ${g}) AS s, DATE '1970-01-01' + (18000 + ${g})::INTEGER AS d,
  CASE WHEN i = 450 THEN 'NaN'::DOUBLE ELSE i * 0.5 END AS x
  FROM range(${g * 100}, ${g * 100 + 100}) r(i)`;
const all = Array.from({ length: 10 }, (_, g) => group(g)).join(' UNION ALL ');
await c.run(`COPY (${all}) TO '${out}/flat.parquet' (FORMAT parquet, ROW_GROUP_SIZE 100)`);
await c.run(`COPY (SELECT *, 1 AS k FROM (${all}) UNION ALL SELECT *, 2 AS k FROM (${all}))
  TO '${out}/hive' (FORMAT parquet, PARTITION_BY (k), ROW_GROUP_SIZE 100)`);
// Each case's name (as the test names it) and DuckDB's WHERE clause.
const cases = [
  ['id < 150', 'id < 150'], ['id >= 950', 'id >= 950'], ['id == 500', 'id = 500'],
  ['id > 999', 'id > 999'], ['n <= 15', 'n <= 15'], ['n > 85', 'n > 85'], ['s == sc', "s = 'sc'"],
  ['d > 18007', "d > DATE '1970-01-01' + 18007"], ['d < 18001', "d < DATE '1970-01-01' + 18001"],
  ['x < 100', 'x < 100'], ['x > 400', 'x > 400'], ['n is null', 'n IS NULL'],
  ['id is null', 'id IS NULL'], ['id is not null', 'id IS NOT NULL'],
];
const lines = [];
for (const [name, where] of cases) {
  const r = await c.runAndReadAll(`SELECT id FROM read_parquet('${out}/flat.parquet') WHERE ${where} ORDER BY id`);
  lines.push(`${name}\t${r.getRows().map((x) => String(x[0])).join(',')}`);
}
for (const [name, where] of [['k == 2', 'k = 2']]) {
  const r = await c.runAndReadAll(`SELECT k, id FROM read_parquet('${out}/hive/*/*.parquet', hive_partitioning = true) WHERE ${where} ORDER BY k, id`);
  lines.push(`${name}\t${r.getRows().map((x) => `${x[0]}:${x[1]}`).join(',')}`);
}
writeFileSync(`${out}/where.tsv`, lines.join('\n') + '\n');
