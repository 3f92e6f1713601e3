// The browser bench: opening a library of 65,535 records of 1–120 × 1–120 pixels (about 150 MB;
// the record heads walked through slices of the picked file) and 1,000 Next steps (the worker's
// load, the labels, the picture drawn), in headless chromium, each against the desktop on the
// same machine in the same run: `vorl-wil info` of the same library (its walk, and a line per
// record printed) and bench_stepping (10,000 steps of the real window, offscreen).
// Goals: open ≤ 3 × vorl-wil info; at least 200 steps a second.
// node web/bench/bench.mjs [BENCH_STEPPING] (scripts/web-bench.sh)
import {execFileSync, spawnSync} from 'node:child_process';
import {fs, path, pickLibrary, startBrowser, tempFolder, vorlWil, waitForLabel, writeLibrary}
  from '../tests/browser/support.mjs';

const rounds = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const folder = tempFolder();
let seed = 11;
const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
const records = [];
for (let i = 0; i < 65535; ++i) {
  const width = 1 + (next() % 120);
  const height = 1 + (next() % 120);
  const pixels = new Uint8Array(width * height);
  for (let p = 0; p < pixels.length; p += 7) pixels[p] = next() & 255;
  records.push({width, height, pixels});
}
const library = writeLibrary(folder, 'Bench', records);
records.length = 0;
const megabytes = fs.statSync(library).size / 1048576;

// The desktop's open: vorl-wil info walks the heads and prints one line a record.
const desktopOpen = [];
for (let r = 0; r < rounds; ++r) {
  const started = process.hrtime.bigint();
  execFileSync(vorlWil, ['info', library], {stdio: ['ignore', 'ignore', 'inherit']});
  desktopOpen.push(Number(process.hrtime.bigint() - started) / 1e6);
}

const browser = await startBrowser();
const pageOpen = [];
const openStats = [];  // how each open read the library, and its time by phase
const pageSteps = [];
for (let r = 0; r < rounds; ++r) {
  const page = await browser.newPage();
  await pickLibrary(page, [library]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 65534');
  pageOpen.push(Number(await page.evaluate(() => document.body.dataset.openMs)));
  openStats.push(JSON.parse(await page.evaluate(() => document.body.dataset.openStats)));
  await page.click('#cbAutoCentre');
  const ms = await page.evaluate(async () => {
    const started = performance.now();
    for (let i = 0; i < 1000; ++i) await step('next');  // eslint-disable-line no-undef
    return performance.now() - started;
  });
  await waitForLabel(page, 'lblImageNumber', 'Image : 1000 of 65534');
  pageSteps.push(1000 / (ms / 1000));
  await page.context().close();
}
await browser.close();

// The desktop's stepping bench, when built (it needs the Qt window: scripts/bench.sh builds it).
let desktopSteps = null;
const stepping = process.argv[2];
if (stepping && fs.existsSync(stepping)) {
  const run = spawnSync(stepping, [], {encoding: 'utf8', env: {...process.env, QT_QPA_PLATFORM: 'offscreen'}});
  const match = /= (\d+) steps\/s/.exec(run.stdout || '');
  if (match) desktopSteps = Number(match[1]);
}

const open = median(pageOpen);
const reference = median(desktopOpen);
console.log(`library: 65,535 records, ${megabytes.toFixed(0)} MB; median of ${rounds} rounds`);
console.log(`open (walk + first image shown): page ${open.toFixed(0)} ms, vorl-wil info ` +
  `${reference.toFixed(0)} ms, ratio ${(open / reference).toFixed(2)} (goal <= 3)`);
const stats = openStats[pageOpen.indexOf(open)];
const ms = (value) => value.toFixed(0) + ' ms';
console.log(`  the median round: header ${ms(stats.headerMs)}, walk ${ms(stats.walkMs)} (waiting ` +
  `for the stream's chunks ${ms(stats.waitMs)}), first image ` +
  `${ms(stats.firstImageMs)}; ${(stats.bytesRead / 1048576).toFixed(0)} MiB read: ` +
  `${stats.streams} stream(s) in ${stats.streamPieces} chunks, ${stats.reads} window read(s)`);
console.log(`  every round: page ${pageOpen.map((v) => v.toFixed(0)).join(' ')} ms, vorl-wil info ` +
  `${desktopOpen.map((v) => v.toFixed(0)).join(' ')} ms`);
const steps = median(pageSteps);
console.log(`1,000 Next steps: page ${steps.toFixed(0)} steps/s (goal >= 200)` + (desktopSteps
  ? `, the window ${desktopSteps} steps/s, ratio ${(desktopSteps / steps).toFixed(2)} (window ÷ page)`
  : ', the window\'s bench_stepping not built'));
fs.rmSync(folder, {recursive: true, force: true});
