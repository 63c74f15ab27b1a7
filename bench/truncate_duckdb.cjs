// Times DuckDB on the values of bench/truncate_bench.cpp, on one thread: time_bucket of 1e7 microsecond
// timestamps by one hour and date_trunc('month') of 1e7 dates, each result materialised into a table.
//   npm install --prefix ~/.cache/vxbench/node @duckdb/node-api
//   NODE_PATH=~/.cache/vxbench/node/node_modules node bench/truncate_duckdb.cjs
const { DuckDBInstance } = require('@duckdb/node-api');

async function main() {
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  await con.run('SET threads = 1');
  await con.run(`CREATE TABLE t AS SELECT make_timestamp(((i * 2654435761) % 2200000000) * 1000000 + i % 1000000) AS t
                 FROM range(10000000) r(i)`);
  await con.run(`CREATE TABLE d AS SELECT DATE '1970-01-01' + ((i * 2654435761) % 25000)::INTEGER AS d
                 FROM range(10000000) r(i)`);
  const cases = [
    ['time_bucket 1h, 1e7 timestamps', "SELECT time_bucket(INTERVAL '1 hour', t, TIMESTAMP '1970-01-01') AS y FROM t"],
    ["date_trunc('month'), 1e7 dates", "SELECT date_trunc('month', d) AS y FROM d"],
  ];
  console.log('case                                  median ms');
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
