// Writes the Parquet files the R tests read, with the values DuckDB reads back from each as CSV
// beside it (same name, ".csv", nulls as NA): one file per codec, one with DuckDB's version 2
// encodings, one of version 2 data pages (hyparquet-writer), an empty one, one with a DATE
// column, LIST columns (V1 and V2 pages, many small pages), one file per column type of the type
// table under types/ (and a FIXED_LEN_BYTE_ARRAY one), and under dictionary/ text columns whose
// stored Arrow schema (apache-arrow's encoding) makes them dictionary fields.
// Usage: node parquet-r-files.mjs <output directory> [scale]
// A scale of k divides every row count, row-group and page size by k: the files shipped under
// tests/testthat/parquet-files were written with a scale of 10.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';
import { parquetWriteFile } from 'hyparquet-writer';
import * as arrow from 'apache-arrow';

const out = process.argv[2];
const scale = Number(process.argv[3] ?? '1');
const scaled = (k) => Math.max(1, Math.round(k / scale));
mkdirSync(`${out}/types`, { recursive: true });
mkdirSync(`${out}/dictionary`, { recursive: true });
const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();

// Nulls in every column, three row groups, few and many distinct texts.
const q = `SELECT
  CASE WHEN i % 11 = 0 THEN NULL ELSE i % 2 = 0 END AS flag,
  CASE WHEN i % 7 = 0 THEN NULL ELSE (i - 25000)::INTEGER END AS int32,
  CASE WHEN i % 13 = 0 THEN NULL ELSE (i * 7919 - 100000)::BIGINT END AS int64,
  CASE WHEN i % 17 = 0 THEN NULL ELSE (i / 7.0)::FLOAT END AS float32,
  CASE WHEN i % 19 = 0 THEN NULL ELSE i / 3.0 - 1000 END AS float64,
  CASE WHEN i % 5 = 0 THEN NULL ELSE 'few ' || (i % 4)::VARCHAR END AS few_text,
  CASE WHEN i % 23 = 0 THEN NULL ELSE 'many value ' || (i * 31 % 40009)::VARCHAR END AS many_text
  FROM range(${scaled(50000)}) t(i)`;

async function expected(name) {
  await c.run(`COPY (SELECT * FROM read_parquet('${out}/${name}.parquet'))
    TO '${out}/${name}.csv' (HEADER, NULLSTR 'NA')`);
}

for (const codec of ['uncompressed', 'snappy', 'gzip', 'zstd', 'lz4_raw', 'brotli']) {
  await c.run(`COPY (${q}) TO '${out}/codec_${codec}.parquet'
    (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE ${scaled(20000)})`);
  await expected(`codec_${codec}`);
}
await c.run(`COPY (${q}) TO '${out}/v2_encodings.parquet'
  (FORMAT parquet, COMPRESSION zstd, PARQUET_VERSION V2, ROW_GROUP_SIZE ${scaled(20000)})`);
await expected('v2_encodings');
await c.run(`COPY (${q} LIMIT 0) TO '${out}/empty.parquet' (FORMAT parquet)`);
await expected('empty');
// Distinct and repeated temporal values, nulls, several row groups and more rows than one batch
// of the R conversion.
await c.run(`COPY (SELECT i::INTEGER AS id,
    CASE WHEN i % 3 = 0 THEN NULL ELSE DATE '2020-01-01' + (i * 37)::INTEGER END AS day,
    CASE WHEN i % 5 = 0 THEN NULL ELSE DATE '2020-01-01' + (i % 40)::INTEGER END AS day_rep,
    CASE WHEN i % 7 = 0 THEN NULL ELSE TIMESTAMP '2021-03-04 05:06:07' + INTERVAL (i % 9) HOUR END AS at
    FROM range(${scaled(10000)}) t(i)) TO '${out}/date.parquet' (FORMAT parquet, ROW_GROUP_SIZE ${scaled(4000)})`);
await expected('date');

// Version 2 data pages (Snappy), several pages per chunk and two row groups.
const n = scaled(20000);
const nth = (k, f) => Array.from({ length: n }, (_, i) => (i % k === 0 ? null : f(i)));
parquetWriteFile({
  filename: `${out}/v2_pages.parquet`,
  pageSize: scaled(8192),
  rowGroupSize: scaled(12000),
  columnData: [
    { name: 'flag', data: nth(11, (i) => i % 2 === 0), type: 'BOOLEAN' },
    { name: 'int32', data: nth(7, (i) => i * 3 - 9000), type: 'INT32' },
    { name: 'int64', data: nth(13, (i) => BigInt(i) * 1000003n), type: 'INT64' },
    { name: 'float32', data: nth(17, (i) => i / 8), type: 'FLOAT' },
    { name: 'float64', data: nth(19, (i) => i / 7), type: 'DOUBLE' },
    { name: 'text', data: nth(5, (i) => `text ${i % 501}`), type: 'STRING' },
  ],
});
await expected('v2_pages');

// One column per file, so that a refused type never hides another.
const types = {
  boolean: 'true', tinyint: '(-5)::TINYINT', smallint: '(-300)::SMALLINT', integer: '7::INTEGER',
  bigint: '9000000000::BIGINT', utinyint: '200::UTINYINT', usmallint: '60000::USMALLINT',
  uinteger: '4000000000::UINTEGER', ubigint: '18000000000000000000::UBIGINT', float: '1.5::FLOAT',
  double: '2.25::DOUBLE', varchar: `'x'`, blob: `'\\xAA\\x01'::BLOB`, date: `DATE '2020-01-01'`,
  decimal: '1.25::DECIMAL(9,2)', timestamp: `TIMESTAMP '2020-01-01 10:00:00.123456'`,
  timestamp_s: `TIMESTAMP_S '1969-12-31 23:59:58'`, timestamp_ms: `TIMESTAMP_MS '2020-01-01 10:00:00.123'`,
  timestamp_ns: `TIMESTAMP_NS '1677-09-22 00:12:43.145224193'`,
  timestamptz: `TIMESTAMPTZ '2020-06-01 10:00:00.5+00'`, time: `TIME '23:59:59.999999'`,
  list: '[1, 2]::INTEGER[]', struct: `{'a': 1}`, map: `MAP {'k': 1}`, list_of_struct: `[{'a': 1}]`,
};
for (const [name, expr] of Object.entries(types)) {
  await c.run(`COPY (SELECT ${expr} AS v UNION ALL SELECT NULL) TO '${out}/types/${name}.parquet' (FORMAT parquet)`);
}
// Decimal columns beside other columns: the decimal refuses the read whatever stands next to it.
for (const [name, type] of [['decimal_4_2', 'DECIMAL(4,2)'], ['decimal_18_3', 'DECIMAL(18,3)'],
  ['decimal_38_10', 'DECIMAL(38,10)']]) {
  await c.run(`COPY (SELECT i::INTEGER AS id, (i / 8)::${type} AS v, 'text ' || i::VARCHAR AS t
    FROM range(100) t(i)) TO '${out}/types/${name}.parquet' (FORMAT parquet)`);
}
// INT96 timestamps (nanoseconds of the day, then the Julian day), which no writer here makes: a
// FIXED_LEN_BYTE_ARRAY(12) column of those bytes whose physical type is then rewritten in the footer
// (the compact-thrift field 1 of SchemaElement and of ColumnMetaData, 7 becoming 3). Statistics are
// off, so no other field of the footer holds those two bytes.
{
  const int96 = (day, nanos) => {
    const b = new Uint8Array(12);
    const dv = new DataView(b.buffer);
    dv.setBigUint64(0, BigInt(nanos), true);
    dv.setUint32(8, day, true);
    return b;
  };
  const file = `${out}/types/int96.parquet`;
  parquetWriteFile({
    filename: file,
    statistics: false,
    schema: [{ name: 'root', num_children: 1 },
      { name: 'v', type: 'FIXED_LEN_BYTE_ARRAY', type_length: 12, repetition_type: 'OPTIONAL' }],
    columnData: [{ name: 'v', encoding: 'PLAIN',
      data: [int96(2440588, 0), null, int96(2458850, 3723000000123), int96(2415021, 86399999999999)] }],
  });
  const b = readFileSync(file);
  const start = b.length - 8 - b.readUInt32LE(b.length - 8);
  let patched = 0;
  for (let i = start; i < b.length - 9; i++) {
    if (b[i] === 0x15 && b[i + 1] === 0x0e) {
      b[i + 1] = 0x06;
      patched++;
    }
  }
  if (patched !== 2) throw new Error(`int96.parquet: ${patched} type fields rewritten, not 2`);
  writeFileSync(file, b);
}
// A FIXED_LEN_BYTE_ARRAY(3) column, which no DuckDB type writes: printable bytes, a null, other bytes.
parquetWriteFile({
  filename: `${out}/types/fixed_len_byte_array.parquet`,
  schema: [{ name: 'root', num_children: 1 },
    { name: 'v', type: 'FIXED_LEN_BYTE_ARRAY', type_length: 3, repetition_type: 'OPTIONAL' }],
  columnData: [{ name: 'v', encoding: 'PLAIN',
    data: [Uint8Array.from([97, 98, 99]), null, Uint8Array.from([255, 0, 1])] }],
});
// LIST columns, beside DuckDB's JSON text of each value: null lists, empty lists, null elements,
// lists of lists, texts of few and many distinct values (dictionary and plain leaves), several row
// groups, V1 and V2 data pages. Row i holds i % 6 elements, a null list when i % 10 == 7.
const lists = `SELECT i::INTEGER AS id,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE i * 100 + j END) END AS l_i64,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE (i * 100 + j) / 8 END) END AS l_f64,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE 'few ' || ((i + j) % 3)::VARCHAR END) END AS l_few,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE 'many ' || (i * 100 + j)::VARCHAR END) END AS l_many,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE (i + j) % 2 = 0 END) END AS l_bool,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 6),
    lambda j: CASE WHEN (i + j) % 9 = 4 THEN NULL ELSE DATE '2020-01-01' + (i + j)::INTEGER END) END AS l_date,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 4),
    lambda j: CASE WHEN j = 2 THEN NULL ELSE list_transform(range(j + i % 2),
      lambda k: CASE WHEN k = 1 THEN NULL ELSE i + k END) END) END AS ll
  FROM range(${scaled(30000)}) t(i)`;
for (const v of ['V1', 'V2']) {
  const name = `lists_${v.toLowerCase()}`;
  await c.run(`COPY (${lists}) TO '${out}/${name}.parquet'
    (FORMAT parquet, COMPRESSION zstd, PARQUET_VERSION ${v}, ROW_GROUP_SIZE ${scaled(12000)})`);
  await c.run(`COPY (SELECT id, to_json(l_i64) AS l_i64, to_json(l_f64) AS l_f64, to_json(l_few) AS l_few,
      to_json(l_many) AS l_many, to_json(l_bool) AS l_bool, to_json(l_date) AS l_date, to_json(ll) AS ll
    FROM read_parquet('${out}/${name}.parquet')) TO '${out}/${name}.csv' (HEADER, NULLSTR 'NA')`);
}
// The same rows of l_i64 in many small version 2 pages (DuckDB writes one page per chunk).
{
  const n = scaled(6000);
  const rows = Array.from({ length: n }, (_, i) => (i % 10 === 7 ? null
    : Array.from({ length: i % 6 }, (_, j) => ((i + j) % 9 === 4 ? null : BigInt(i * 100 + j)))));
  parquetWriteFile({
    filename: `${out}/lists_paged.parquet`,
    pageSize: scaled(2000),
    rowGroupSize: scaled(3500),
    columnData: [{ name: 'l_i64', data: rows }],
    schema: [
      { name: 'root', num_children: 1 },
      { name: 'l_i64', repetition_type: 'OPTIONAL', converted_type: 'LIST', num_children: 1 },
      { name: 'list', repetition_type: 'REPEATED', num_children: 1 },
      { name: 'element', type: 'INT64', repetition_type: 'OPTIONAL' },
    ],
  });
  await c.run(`COPY (SELECT to_json(l_i64) AS l_i64 FROM read_parquet('${out}/lists_paged.parquet'))
    TO '${out}/lists_paged.csv' (HEADER, NULLSTR 'NA')`);
}
// Files without rows of refused types: the empty result is refused as the decoded values are.
for (const name of ['utinyint', 'list']) {
  await c.run(`COPY (SELECT ${types[name]} AS v LIMIT 0) TO '${out}/types/empty_${name}.parquet' (FORMAT parquet)`);
}

// The "ARROW:schema" value writers of category columns store: the IPC stream of an empty table of
// the fields, in Base64, handed to DuckDB's key-value metadata option.
function storedSchema(fields) {
  const bytes = arrow.tableToIPC(new arrow.Table(new arrow.Schema(fields)), 'stream');
  return Buffer.from(bytes).toString('base64');
}
const textDictionary = (name, keys, metadata) =>
  new arrow.Field(name, new arrow.Dictionary(new arrow.Utf8(), keys), true,
    metadata ? new Map(Object.entries(metadata)) : undefined);
// A text column with nulls as the dictionary field other writers store (Int8 keys), in one and in
// three row groups; beside an integer column.
const dictQuery = (from) => `SELECT (i + ${from})::INTEGER AS id,
  CASE WHEN i % 9 = 4 THEN NULL ELSE 'category ' || ((i + ${from}) * 7 % 61)::VARCHAR END AS v
  FROM range(${scaled(30000)}) t(i)`;
const dictSchema = storedSchema([new arrow.Field('id', new arrow.Int32(), true),
  textDictionary('v', new arrow.Int8())]);
for (const [name, from, groupRows] of [['text_1rg', 0, 100000], ['text_3rg', scaled(30000), scaled(10000)]]) {
  await c.run(`COPY (${dictQuery(from)}) TO '${out}/dictionary/${name}.parquet'
    (FORMAT parquet, ROW_GROUP_SIZE ${groupRows}, KV_METADATA {'ARROW:schema': '${dictSchema}'})`);
  await expected(`dictionary/${name}`);
}
// A LIST of few distinct texts (null lists, empty lists, null elements, two row groups) whose stored
// schema names a List of Dictionary, and the same values without a stored schema.
const listDictQuery = `SELECT i::INTEGER AS id,
  CASE WHEN i % 10 = 7 THEN NULL ELSE list_transform(range(i % 5),
    lambda j: CASE WHEN (i + j) % 6 = 1 THEN NULL ELSE 'item ' || ((i + j) % 3)::VARCHAR END) END AS l
  FROM range(${scaled(5000)}) t(i)`;
const listDictSchema = storedSchema([new arrow.Field('id', new arrow.Int32(), true),
  new arrow.Field('l', new arrow.List(textDictionary('element', new arrow.Int32())), true)]);
await c.run(`COPY (${listDictQuery}) TO '${out}/dictionary/list_text.parquet'
  (FORMAT parquet, ROW_GROUP_SIZE ${scaled(3000)}, KV_METADATA {'ARROW:schema': '${listDictSchema}'})`);
await c.run(`COPY (${listDictQuery}) TO '${out}/dictionary/list_text_plain.parquet'
  (FORMAT parquet, ROW_GROUP_SIZE ${scaled(3000)})`);
// The engine's own category fields: a Categorical of lexical order and an Enum whose declared
// categories include an unused one. Their pages must be dictionary-encoded, which DuckDB chooses
// for a column of repeated values: "x" and a null, repeated.
for (const [name, metadata] of [['categorical', { _VX_CATEGORICAL: 'lexical' }],
  ['enum', { _VX_ENUM_VALUES: '5;other1;x' }]]) {
  const stored = storedSchema([textDictionary('v', new arrow.Uint32(), metadata)]);
  await c.run(`COPY (SELECT CASE WHEN i % 2 = 0 THEN ${types.varchar} END AS v FROM range(1000) t(i))
    TO '${out}/types/${name}.parquet' (FORMAT parquet, KV_METADATA {'ARROW:schema': '${stored}'})`);
}
