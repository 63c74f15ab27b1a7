// Writes the nested Parquet files the decoder tests read (committed beside this script):
// small files whose values the tests spell out, and larger ones whose values follow a formula
// the tests repeat, with lists crossing page and row-group borders, V1 and V2 data pages.
// Usage: node write_nested_files.mjs <output directory>
// (needs @duckdb/node-api and hyparquet-writer from npm)
import { DuckDBInstance } from '@duckdb/node-api';
import { parquetWriteFile } from 'hyparquet-writer';

const out = process.argv[2];
const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();

// Null lists, empty lists, null elements and present values at every depth.
const small = `SELECT * FROM (VALUES
  (0, [1, 2, 3]::BIGINT[], [1.5, NULL]::DOUBLE[], ['a', 'bc']::VARCHAR[], [true, NULL, false]::BOOLEAN[],
      [DATE '2020-01-01']::DATE[], [[1, 2], [], NULL, [NULL, 3]]::BIGINT[][]),
  (1, NULL, [], NULL, [], NULL, NULL),
  (2, []::BIGINT[], NULL, []::VARCHAR[], NULL, []::DATE[], []::BIGINT[][]),
  (3, [NULL]::BIGINT[], [NULL, -0.25]::DOUBLE[], [NULL, '', 'long text value over twelve bytes'], [false],
      [NULL, DATE '1969-12-31']::DATE[], [NULL]::BIGINT[][]),
  (4, [-9223372036854775807, 0]::BIGINT[], [2.0]::DOUBLE[], ['a']::VARCHAR[], [true, true]::BOOLEAN[],
      [DATE '2024-02-29', DATE '2024-03-01']::DATE[], [[]]::BIGINT[][])
  ) t(id, l_i64, l_f64, l_str, l_bool, l_date, ll)`;
for (const v of ['V1', 'V2']) {
  await c.run(`COPY (${small}) TO '${out}/lists_${v.toLowerCase()}.parquet'
    (FORMAT parquet, COMPRESSION uncompressed, PARQUET_VERSION ${v})`);
}

// Structs above lists, lists of structs, maps, and a null struct.
await c.run(`COPY (SELECT id, s::STRUCT(a BIGINT, b VARCHAR[]) AS s,
    ls::STRUCT(x INTEGER, y DOUBLE)[] AS ls, m::MAP(VARCHAR, BIGINT) AS m FROM (VALUES
  (0, {'a': 1, 'b': ['x', 'y']}, [{'x': 1, 'y': 0.5}, NULL, {'x': NULL, 'y': 2.5}],
      MAP {'k1': 10, 'k2': NULL}),
  (1, NULL, NULL, NULL),
  (2, {'a': NULL, 'b': NULL}, [], MAP {}),
  (3, {'a': 3, 'b': []}, [{'x': 4, 'y': NULL}], MAP {'k3': 30})
  ) t(id, s, ls, m)) TO '${out}/struct_map.parquet' (FORMAT parquet, COMPRESSION snappy)`);

// Row i holds i % 7 values (a null list when i % 11 == 0); the element j of row i is
// i * 10 + j, null when (i + j) % 13 == 0. Text elements have few (t_few) and many (t_many)
// distinct values.
const big = `SELECT i AS id,
  CASE WHEN i % 11 = 0 THEN NULL ELSE list_transform(range(i % 7),
    lambda j: CASE WHEN (i + j) % 13 = 0 THEN NULL ELSE i * 10 + j END) END AS l_i64,
  CASE WHEN i % 11 = 0 THEN NULL ELSE list_transform(range(i % 7),
    lambda j: CASE WHEN (i + j) % 13 = 0 THEN NULL ELSE 'few ' || ((i + j) % 3)::VARCHAR END) END AS t_few,
  CASE WHEN i % 11 = 0 THEN NULL ELSE list_transform(range(i % 7),
    lambda j: CASE WHEN (i + j) % 13 = 0 THEN NULL ELSE 'many ' || (i * 10 + j)::VARCHAR END) END AS t_many
  FROM range(24000) t(i)`;
for (const v of ['V1', 'V2']) {
  await c.run(`COPY (${big}) TO '${out}/big_lists_${v.toLowerCase()}.parquet'
    (FORMAT parquet, COMPRESSION zstd, PARQUET_VERSION ${v}, ROW_GROUP_SIZE 10000)`);
}

// The same rows of l_i64 in many small version 2 pages (DuckDB writes one page per chunk), two
// row groups.
const n = 6000;
const rows = Array.from({ length: n }, (_, i) => (i % 11 === 0 ? null
  : Array.from({ length: i % 7 }, (_, j) => ((i + j) % 13 === 0 ? null : BigInt(i * 10 + j)))));
parquetWriteFile({
  filename: `${out}/paged_lists.parquet`,
  pageSize: 2000,
  rowGroupSize: 3500,
  columnData: [{ name: 'l_i64', data: rows }],
  schema: [
    { name: 'root', num_children: 1 },
    { name: 'l_i64', repetition_type: 'OPTIONAL', converted_type: 'LIST', num_children: 1 },
    { name: 'list', repetition_type: 'REPEATED', num_children: 1 },
    { name: 'element', type: 'INT64', repetition_type: 'OPTIONAL' },
  ],
});
