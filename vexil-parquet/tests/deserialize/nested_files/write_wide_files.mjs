// Writes the decimal and interval Parquet files the decoder tests read (committed beside this
// script), and prints how DuckDB reads them back: unscaled decimals and interval fields.
// Usage: node write_wide_files.mjs <output directory> (needs @duckdb/node-api from npm)
import { DuckDBInstance } from '@duckdb/node-api';

const out = process.argv[2];
const instance = await DuckDBInstance.create(':memory:');
const c = await instance.connect();

const q = `SELECT * FROM (VALUES
  (0, 12.34::DECIMAL(4,2), '123456789012345.678'::DECIMAL(18,3), '1234567890123456789012345678.0123456789'::DECIMAL(38,10),
      INTERVAL '3 days 100 milliseconds', [1.5, NULL, -99.99]::DECIMAL(4,2)[],
      ['-1234567890123456789012345678.0123456789', '0']::DECIMAL(38,10)[], [INTERVAL '1 day', NULL]::INTERVAL[]),
  (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (2, -0.01::DECIMAL(4,2), '-999999999999999.999'::DECIMAL(18,3), -0.0000000001::DECIMAL(38,10),
      INTERVAL '40 days 86399999 milliseconds', []::DECIMAL(4,2)[], [NULL]::DECIMAL(38,10)[], []::INTERVAL[]),
  (3, 99.99::DECIMAL(4,2), 0::DECIMAL(18,3), '9999999999999999999999999999.9999999999'::DECIMAL(38,10),
      INTERVAL '0 seconds', [0.5]::DECIMAL(4,2)[], NULL, [INTERVAL '2 days 1 millisecond']::INTERVAL[])
  ) t(id, d4, d18, d38, iv, l_d4, l_d38, l_iv)`;
await c.run(`COPY (${q}) TO '${out}/decimals.parquet' (FORMAT parquet, COMPRESSION uncompressed)`);
// An interval with months, which a day-time interval cannot hold.
await c.run(`COPY (SELECT * FROM (VALUES (INTERVAL '1 month 2 days'), (NULL)) t(iv))
  TO '${out}/interval_months.parquet' (FORMAT parquet)`);

for (const file of ['decimals', 'interval_months']) {
  const schema = await c.runAndReadAll(
    `SELECT name, type, type_length, converted_type FROM parquet_schema('${out}/${file}.parquet')`);
  console.log(JSON.stringify(schema.getRowObjectsJson()));
}
const rows = await c.runAndReadAll(`SELECT id, d4::VARCHAR d4, d18::VARCHAR d18, d38::VARCHAR d38,
  iv::VARCHAR iv, l_d38::VARCHAR l_d38, l_iv::VARCHAR l_iv FROM '${out}/decimals.parquet'`);
console.log(JSON.stringify(rows.getRowObjectsJson()));
