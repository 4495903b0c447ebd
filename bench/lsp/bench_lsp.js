// nuvrel-outline --lsp beside pyright, both driven by the same vscode-jsonrpc client:
//   node bench_lsp.js --ours BIN --runs N --files A.py,B.py --project DIR
// For each file and server: the time from a one-character didChange to the answer of the
// documentSymbol sent right after it (N rounds: median, min, max); for the project: the
// time from `initialized` to the first complete workspace/symbol answer, and the server's
// resident memory then (VmRSS, with the project indexed and the largest file open).
'use strict';
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const rpc = require('vscode-jsonrpc/node');

const args = {};
for (let i = 2; i < process.argv.length; i += 2)
  args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const runs = Number(args.runs || 5);
const files = (args.files || '').split(',').filter(Boolean);
const project = args.project;
const query = args.query || 'Decimal';

const servers = {
  ours: [args.ours, ['--lsp', '--stdio']],
  pyright: [path.join(__dirname, 'node_modules', '.bin', 'pyright-langserver'), ['--stdio']],
};
// --only NAME: one server alone (a quick look; the comparison needs both in one run).
if (args.only)
  for (const name of Object.keys(servers)) if (name !== args.only) delete servers[name];

function uriOf(file) { return 'file://' + path.resolve(file); }
function now() { return Number(process.hrtime.bigint()) / 1e6; }
function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}
function rssMb(pid) {
  // pyright-langserver is a shell script for node on some systems: count the process tree.
  let total = 0;
  const visit = (p) => {
    try {
      const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
      const m = status.match(/VmRSS:\s+(\d+) kB/);
      if (m) total += Number(m[1]);
      const children = fs.readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim();
      for (const c of children.split(/\s+/).filter(Boolean)) visit(c);
    } catch (e) { /* gone */ }
  };
  visit(pid);
  return total / 1024;
}

// Processor time (user and system) of the process tree so far, in ms: steadier than the
// wall time on a loaded machine. Clock ticks are 100 a second on Linux.
function cpuMs(pid) {
  let ticks = 0;
  const visit = (p) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
      const children = fs.readFileSync(`/proc/${p}/task/${p}/children`, 'utf8').trim();
      for (const c of children.split(/\s+/).filter(Boolean)) visit(c);
    } catch (e) { /* gone */ }
  };
  visit(pid);
  return ticks * 10;
}

async function start(name, root) {
  const [cmd, argv] = servers[name];
  const proc = cp.spawn(cmd, argv, { stdio: ['pipe', 'pipe', 'ignore'] });
  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(proc.stdout),
                                           new rpc.StreamMessageWriter(proc.stdin));
  conn.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  conn.onRequest((method) => null);  // registerCapability, workDoneProgress/create...
  conn.onNotification(() => {});
  conn.listen();
  const folders = root ? [{ uri: uriOf(root), name: path.basename(root) }] : null;
  await conn.sendRequest('initialize', {
    processId: process.pid,
    rootUri: root ? uriOf(root) : null,
    workspaceFolders: folders,
    capabilities: {
      textDocument: {
        synchronization: { didSave: true, dynamicRegistration: false },
        documentSymbol: { hierarchicalDocumentSymbolSupport: true },
        publishDiagnostics: {},
      },
      workspace: { workspaceFolders: true, configuration: true, symbol: {} },
      general: { positionEncodings: ['utf-16'] },
    },
  });
  conn.sendNotification('initialized', {});
  const started = now();
  return { name, proc, conn, started };
}

async function stop(server) {
  try {
    await Promise.race([server.conn.sendRequest('shutdown'), sleep(5000)]);
    server.conn.sendNotification('exit');
  } catch (e) { /* gone */ }
  await sleep(200);
  server.proc.kill('SIGKILL');
  server.conn.dispose();
}

function countSymbols(list) {
  let n = 0;
  for (const s of list || []) n += 1 + countSymbols(s.children);
  return n;
}

// documentSymbol after a one-character change: a space put at the end of the text and taken
// away again, in turn, so every round the text parses.
async function timeChanges(server, file) {
  const text = fs.readFileSync(file, 'utf8');
  const lines = text.split('\n');
  const last = lines.length - 1;
  const uri = uriOf(file);
  server.conn.sendNotification('textDocument/didOpen',
    { textDocument: { uri, languageId: 'python', version: 1, text } });
  let t = now();
  const first = await server.conn.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  const firstMs = now() - t;
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const change = i % 2 === 0
      ? { range: { start: { line: last, character: 0 }, end: { line: last, character: 0 } }, text: '#' }
      : { range: { start: { line: last, character: 0 }, end: { line: last, character: 1 } }, text: '' };
    t = now();
    server.conn.sendNotification('textDocument/didChange',
      { textDocument: { uri, version: i + 2 }, contentChanges: [change] });
    const answer = await server.conn.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
    times.push(now() - t);
    if (!Array.isArray(answer)) throw new Error(`${server.name}: no symbols for ${file}`);
  }
  return { first: firstMs, symbols: countSymbols(first), times };
}

// The first complete workspace/symbol answer: asked every 20 ms from `initialized` on; the
// answer is complete once its length has stayed the same for 3 s.
async function timeWorkspace(server) {
  const answers = [];
  for (;;) {
    const answer = await server.conn.sendRequest('workspace/symbol', { query });
    const n = Array.isArray(answer) ? answer.length : 0;
    answers.push({ at: now() - server.started, n });  // when the answer came
    const stableSince = (() => {
      let k = answers.length - 1;
      while (k > 0 && answers[k - 1].n === n) --k;
      return answers[k];
    })();
    if (stableSince === answers[answers.length - 1])
      stableSince.cpu = cpuMs(server.proc.pid);
    if (n > 0 && now() - server.started - stableSince.at > 3000)
      return { ms: stableSince.at, cpu: stableSince.cpu, results: n };
    if (now() - server.started > 600000)
      return { ms: NaN, cpu: NaN, results: n };
    await sleep(20);
  }
}

async function main() {
  const rows = [];
  for (const name of Object.keys(servers)) {
    for (const file of files) {
      const server = await start(name, null);
      const r = await timeChanges(server, file);
      rows.push({ name, file: path.basename(file), bytes: fs.statSync(file).size, ...r });
      await stop(server);
    }
  }
  const project = [];
  if (args.project) {
    for (const name of Object.keys(servers)) {
      const server = await start(name, args.project);
      const w = await timeWorkspace(server);
      if (files.length)
        await timeChanges(server, files[0]);
      project.push({ name, ...w, rss: rssMb(server.proc.pid) });
      await stop(server);
    }
  }
  console.log('| file | KB | server | symbols | first answer ms | after a change: median ms | min | max | pyright / ours |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const r of rows) {
    const ours = rows.find((o) => o.name === 'ours' && o.file === r.file) || r;
    console.log(`| ${r.file} | ${Math.round(r.bytes / 1024)} | ${r.name} | ${r.symbols} | ${r.first.toFixed(1)} | ` +
                `${median(r.times).toFixed(1)} | ${Math.min(...r.times).toFixed(1)} | ${Math.max(...r.times).toFixed(1)} | ` +
                `${(median(r.times) / median(ours.times)).toFixed(0)}x |`);
  }
  if (project.length) {
    console.log('');
    console.log(`| project | server | first complete workspace/symbol ("${query}") ms | processor ms by then | results | resident MB |`);
    console.log('|---|---|---|---|---|---|');
    for (const p of project)
      console.log(`| ${path.basename(args.project)} | ${p.name} | ${p.ms.toFixed(0)} | ${p.cpu.toFixed(0)} | ${p.results} | ${p.rss.toFixed(0)} |`);
  }
}

main().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
