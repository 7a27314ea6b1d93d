// What the long tasks of a walk spent their time on: reads the profile `bench/web/hitches.js`
// writes (its third argument), finds every stretch of samples with no idle between them lasting at
// least MIN_MS, and prints, for each, the milliseconds under each function (inclusive, the TOP
// largest) and in each function itself, with the screen shown when it began. A stretch may join
// two tasks that follow each other closely. Build the page with function names first
// (docs/performance.md, "The mode selection's ticket and the store's load at a run's end").
// Usage: node bench/web/busy-stretches.js PROFILE_JSON [MIN_MS] [TOP]
'use strict';
const d = JSON.parse(require('fs').readFileSync(process.argv[2]));
const minMs = Number(process.argv[3] || 50);
const topCount = Number(process.argv[4] || 30);
const p = d.profile;
const byId = new Map(p.nodes.map((n) => [n.id, n]));
const parent = new Map();
for (const n of p.nodes) for (const c of n.children || []) parent.set(c, n.id);
let t = p.startTime;
const times = p.timeDeltas.map((dt) => (t += dt));
const pageMs = (us) => (us - p.startTime) / 1000 + d.t0;
const sceneAt = (x) => d.hitches.changes.filter((c) => c.at <= x).reduce((s, c) => c.to, '');
const name = (n) => `${(n.callFrame.functionName || '(anonymous)').slice(0, 120)} ${(n.callFrame.url || '').split('/').pop()}`;
const idle = (i) => byId.get(p.samples[i]).callFrame.functionName === '(idle)';

for (let i = 0; i < p.samples.length;) {
  if (idle(i)) {
    i++;
    continue;
  }
  // A single idle sample inside a task is the sampler's, not a gap between tasks.
  let j = i;
  while (j + 1 < p.samples.length && !(idle(j + 1) && (j + 2 >= p.samples.length || idle(j + 2)))) j++;
  const ms = (times[j] - times[i]) / 1000;
  if (ms >= minMs) {
    const inclusive = new Map();
    const own = new Map();
    for (let k = i; k <= j; k++) {
      let id = p.samples[k];
      const leaf = name(byId.get(id));
      own.set(leaf, (own.get(leaf) || 0) + 1);
      const seen = new Set();
      for (; id !== undefined; id = parent.get(id)) {
        const n = name(byId.get(id));
        if (!seen.has(n)) inclusive.set(n, (inclusive.get(n) || 0) + 1);
        seen.add(n);
      }
    }
    const count = j - i + 1;
    const top = (m, k) => [...m.entries()].sort((x, y) => y[1] - x[1]).slice(0, k)
      .map(([n, c]) => `  ${(ms * c / count).toFixed(0).padStart(4)} ms  ${n}`).join('\n');
    const at = pageMs(times[i]);
    console.log(`\n${ms.toFixed(0)} ms busy at ${at.toFixed(0)} ms on "${sceneAt(at)}" (${count} samples)`);
    console.log(`inclusive:\n${top(inclusive, topCount)}\nself:\n${top(own, 8)}`);
  }
  i = j + 1;
}
