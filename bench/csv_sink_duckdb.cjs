// Times DuckDB streaming the benchmark CSV into a CSV file, as bench/csv_sink_bench.cpp does with
// the engine: COPY (SELECT * FROM read_csv(...)) TO ... (FORMAT csv), on one thread and on all.
//   npm install --prefix ~/.cache/vxbench/node @duckdb/node-api
//   NODE_PATH=~/.cache/vxbench/node/node_modules node bench/csv_sink_duckdb.cjs <file.csv> [threads...]
const { DuckDBInstance } = require('@duckdb/node-api');
const os = require('node:os');

async function main() {
  const input = process.argv[2];
  const counts = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1, os.cpus().length];
  const out = `/tmp/duckdb_csv_sink_bench_${process.pid}.csv`;
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  console.log('threads  median ms');
  for (const threads of counts) {
    await con.run(`SET threads = ${threads}`);
    const times = [];
    for (let r = 0; r < 5; ++r) {
      const t0 = process.hrtime.bigint();
      await con.run(`COPY (SELECT * FROM read_csv('${input}')) TO '${out}' (FORMAT csv)`);
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    times.sort((a, b) => a - b);
    console.log(`${String(threads).padStart(7)}${times[2].toFixed(1).padStart(11)}`);
  }
  require('node:fs').rmSync(out, { force: true });
}
main();
