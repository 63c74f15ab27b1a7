// Writes small Parquet files with independent writers: with DuckDB one per codec it offers and one
// in its version 2 format (delta and byte-stream-split encodings, still version 1 page headers);
// with hyparquet-writer one of version 2 data pages, which DuckDB does not write.
// Usage: node write_files.mjs <output directory>
import { DuckDBInstance } from '@duckdb/node-api';
import { parquetWriteFile } from 'hyparquet-writer';

const out = process.argv[2];
const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();
// Integers, floats, low- and high-cardinality texts with nulls and booleans, in three row groups.
const q = `SELECT i::INTEGER AS i, (i * 7919)::BIGINT AS big, (i % 13)::VARCHAR AS small_text,
  i / 3.0 AS d, CASE WHEN i % 5 = 0 THEN NULL ELSE 'value ' || (i * 31 % 10007)::VARCHAR END AS text,
  i % 2 = 0 AS b FROM range(60000) t(i)`;
for (const codec of ['uncompressed', 'snappy', 'gzip', 'zstd', 'lz4_raw', 'brotli']) {
  await c.run(`COPY (${q}) TO '${out}/${codec}.parquet'
    (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 20000)`);
}
await c.run(`COPY (${q}) TO '${out}/v2_encodings.parquet'
  (FORMAT parquet, COMPRESSION zstd, PARQUET_VERSION V2, ROW_GROUP_SIZE 20000)`);

// Version 2 data pages (Snappy), several per chunk.
const n = 20000;
const ints = Array.from({ length: n }, (_, i) => i * 3);
const texts = Array.from({ length: n }, (_, i) => (i % 7 === 0 ? null : `text ${i % 501}`));
const doubles = Array.from({ length: n }, (_, i) => i / 7);
parquetWriteFile({
  filename: `${out}/v2_pages.parquet`,
  pageSize: 8192,
  rowGroupSize: 8000,
  columnData: [
    { name: 'i', data: ints, type: 'INT32' },
    { name: 'text', data: texts, type: 'STRING' },
    { name: 'd', data: doubles, type: 'DOUBLE' },
  ],
});
