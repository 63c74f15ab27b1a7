// Times DuckDB's casts of bench/cast_bench.cpp on the same 1e7 values, on one thread: TRY_CAST of the
// number texts to DOUBLE and CAST of the doubles AS VARCHAR, each result materialised into a table.
//   npm install --prefix ~/.cache/vxbench/node @duckdb/node-api
//   NODE_PATH=~/.cache/vxbench/node/node_modules node bench/cast_duckdb.cjs
const { DuckDBInstance } = require('@duckdb/node-api');

async function main() {
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  await con.run('SET threads = 1');
  await con.run(`CREATE TABLE d AS SELECT ((i * 7919) % 1000003) / 1000.0 AS x FROM range(10000000) t(i)`);
  await con.run(`CREATE TABLE s AS SELECT x::VARCHAR AS t FROM d`);
  const cases = [
    ['String to Float64 (TRY_CAST)', 'SELECT TRY_CAST(t AS DOUBLE) AS y FROM s'],
    ['Float64 to String (CAST AS VARCHAR)', 'SELECT CAST(x AS VARCHAR) AS y FROM d'],
  ];
  console.log('cast                                  median ms');
  for (const [name, q] of cases) {
    const times = [];
    for (let r = 0; r < 7; ++r) {
      const t0 = process.hrtime.bigint();
      await con.run(`CREATE OR REPLACE TEMP TABLE out AS ${q}`);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    times.sort((a, b) => a - b);
    console.log(`${name.padEnd(38)}${times[3].toFixed(1).padStart(9)}`);
  }
}
main();
