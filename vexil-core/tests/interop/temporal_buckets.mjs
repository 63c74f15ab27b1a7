// Writes, with DuckDB, the slot starts that truncate_model_test.cpp compares against: for seeded Dates and
// microsecond timestamps, time_bucket with the grid's anchor as origin (1970-01-01; Monday 1970-01-05 for
// weeks) and date_trunc for one month, quarter and year. One line per value: kind, step text, value,
// DuckDB's answer (days or microseconds since 1970-01-01). Usage: node temporal_buckets.mjs <output file>
import { writeFileSync } from 'node:fs';
import { DuckDBInstance } from '@duckdb/node-api';
const out = process.argv[2];
const c = await (await DuckDBInstance.create(':memory:')).connect();
await c.run('SET threads = 1');
// A fixed-seed generator (mulberry32), so the fixture does not change between runs.
let seed = 20240229;
const next = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const span = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
// Dates: the calendar's ends, the 1969/1970 boundary, leap days, and seeded days over +-3000 years.
const dates = [-96465292, 95026236, -1, 0, 1, -719468, 11016, 19782, -25508, 19723, 19739, 19740];
for (let i = 0; i < 200; i++) dates.push(span(-1100000, 1100000));
// Microseconds: the same days at seeded times, and seeded instants near the epoch.
const day_us = 86400000000n;
const stamps = [-1n, 0n, 1n, -day_us, 11016n * day_us + 43200000000n, 19782n * day_us - 1n];
for (let i = 0; i < 200; i++) stamps.push(BigInt(span(-1100000, 1100000)) * day_us + BigInt(span(0, 86399999)) * 1000n + BigInt(span(0, 999)));
for (let i = 0; i < 50; i++) stamps.push(BigInt(span(-5000000, 5000000)) * 1000000n + BigInt(span(0, 999999)));
// Step text, DuckDB expression over x (the value as DATE or TIMESTAMP).
const date_steps = [
  ['1d', "time_bucket(INTERVAL '1 day', x, DATE '1970-01-01')"],
  ['3d', "time_bucket(INTERVAL '3 days', x, DATE '1970-01-01')"],
  ['1w', "time_bucket(INTERVAL '7 days', x, DATE '1970-01-05')"],
  ['2w', "time_bucket(INTERVAL '14 days', x, DATE '1970-01-05')"],
  ['1mo', "date_trunc('month', x)"],
  ['1q', "date_trunc('quarter', x)"],
  ['1y', "date_trunc('year', x)"],
  ['5mo', "time_bucket(INTERVAL '5 months', x, DATE '1970-01-01')"],
];
const ts_steps = [
  ['1us', "time_bucket(INTERVAL '1 microsecond', x, TIMESTAMP '1970-01-01')"],
  ['1s', "time_bucket(INTERVAL '1 second', x, TIMESTAMP '1970-01-01')"],
  ['15m', "time_bucket(INTERVAL '15 minutes', x, TIMESTAMP '1970-01-01')"],
  ['90m', "time_bucket(INTERVAL '90 minutes', x, TIMESTAMP '1970-01-01')"],
  ['1h', "time_bucket(INTERVAL '1 hour', x, TIMESTAMP '1970-01-01')"],
  ['1d12h', "time_bucket(INTERVAL '36 hours', x, TIMESTAMP '1970-01-01')"],
  ['1d', "time_bucket(INTERVAL '1 day', x, TIMESTAMP '1970-01-01')"],
  ['1w', "time_bucket(INTERVAL '7 days', x, TIMESTAMP '1970-01-05')"],
  ['2w', "time_bucket(INTERVAL '14 days', x, TIMESTAMP '1970-01-05')"],
  ['1mo', "date_trunc('month', x)"],
  ['1q', "date_trunc('quarter', x)"],
  ['1y', "date_trunc('year', x)"],
  ['5mo', "time_bucket(INTERVAL '5 months', x, TIMESTAMP '1970-01-01')"],
];
const lines = [];
for (const [text, expr] of date_steps) {
  const values = dates.map((d) => `(${d})`).join(',');
  const r = await c.runAndReadAll(`SELECT v, (CAST(${expr.replaceAll('x', "(DATE '1970-01-01' + v)")} AS DATE) - DATE '1970-01-01') FROM (VALUES ${values}) t(v)`);
  for (const [v, e] of r.getRows()) lines.push(`date\t${text}\t${v}\t${e}`);
}
for (const [text, expr] of ts_steps) {
  const values = stamps.map((t) => `(${t}::BIGINT)`).join(',');
  const r = await c.runAndReadAll(`SELECT v, epoch_us(${expr.replaceAll('x', 'make_timestamp(v)')}) FROM (VALUES ${values}) t(v)`);
  for (const [v, e] of r.getRows()) lines.push(`us\t${text}\t${v}\t${e}`);
}
writeFileSync(out, lines.join('\n') + '\n');
