// Times bench/streaming_sort_bench.cpp's query in DuckDB over the same CSV file: every row ordered by
// x, written to a Parquet file, with the given threads and an optional memory_limit.
//   npm install --prefix ~/.cache/vxbench/node @duckdb/node-api
//   NODE_PATH=~/.cache/vxbench/node/node_modules node bench/streaming_sort_duckdb.cjs path threads [limit]
const { DuckDBInstance } = require('@duckdb/node-api');

async function main() {
  const [path, threads, limit] = [process.argv[2], Number(process.argv[3] || 1), process.argv[4]];
  const out = process.argv[5] || '/tmp/streaming_sort_duckdb.parquet';
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  await con.run(`SET threads = ${threads}`);
  if (limit) await con.run(`SET memory_limit = '${limit}'`);
  const sql = `COPY (SELECT * FROM read_csv('${path}') ORDER BY x) TO '${out}' (FORMAT parquet)`;
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const t = process.hrtime.bigint();
    await con.run(sql);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  const rss = process.resourceUsage().maxRSS / 1024;
  console.log(`duckdb threads ${threads} limit ${limit || 'none'} median ${times[2].toFixed(1)} ms peak RSS ${rss.toFixed(0)} MB`);
}
main();
