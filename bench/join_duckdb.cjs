// Times the joins of bench/join_bench.cpp in DuckDB on the same rows: inner and left joins of 1e7 probe rows
// against 1e6 build rows on one Int64 key, one String key and two Int64 keys, with 1 thread and all cores.
// The joined rows are materialised into a table, as the engine's joins produce a frame.
//   npm install --prefix ~/.cache/vxbench/node @duckdb/node-api
//   NODE_PATH=~/.cache/vxbench/node/node_modules node bench/join_duckdb.cjs [threads...]
const { DuckDBInstance } = require('@duckdb/node-api');
const os = require('os');

async function main() {
  const threadList = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [1, os.cpus().length];
  const db = await DuckDBInstance.create(':memory:');
  const con = await db.connect();
  // Build key j = (j * 7919) mod 1e6 (every key once); probe key i = (i * 48271) mod 2e6.
  await con.run(`CREATE TABLE probe AS SELECT (i * 48271) % 2000000 AS k, i AS v FROM range(10000000) t(i)`);
  await con.run(`CREATE TABLE build AS SELECT (j * 7919) % 1000000 AS k, j AS w FROM range(1000000) t(j)`);
  await con.run(`CREATE TABLE probe_s AS SELECT 'key_' || k AS k, v FROM probe`);
  await con.run(`CREATE TABLE build_s AS SELECT 'key_' || k AS k, w FROM build`);
  await con.run(`CREATE TABLE probe_2 AS SELECT k // 1000 AS k1, k % 1000 AS k2, v FROM probe`);
  await con.run(`CREATE TABLE build_2 AS SELECT k // 1000 AS k1, k % 1000 AS k2, w FROM build`);
  const cases = [
    ['int64', 'probe', 'build', 'USING (k)'],
    ['string', 'probe_s', 'build_s', 'USING (k)'],
    ['two int64', 'probe_2', 'build_2', 'USING (k1, k2)'],
  ];
  console.log('keys       join   threads  median ms  rows out');
  for (const threads of threadList) {
    await con.run(`SET threads = ${threads}`);
    for (const [name, p, b, on] of cases) {
      for (const how of ['INNER', 'LEFT']) {
        const sql = `CREATE OR REPLACE TEMP TABLE out AS SELECT * FROM ${p} ${how} JOIN ${b} ${on}`;
        const times = [];
        for (let r = 0; r < 5; ++r) {
          const t0 = process.hrtime.bigint();
          await con.run(sql);
          times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        }
        times.sort((x, y) => x - y);
        const rows = (await (await con.runAndReadAll('SELECT count(*) AS n FROM out')).getRowObjects())[0].n;
        console.log(`${name.padEnd(10)} ${how.padEnd(6)} ${String(threads).padStart(7)} ${times[2].toFixed(1).padStart(10)}  ${rows}`);
      }
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
