// The page in Firefox: Debian's firefox-esr driven through WebDriver BiDi (playwright-core's
// experimental BiDi client; Playwright's own Firefox build cannot be fetched here). Skipped where
// firefox-esr is not installed. Firefox has no File System Access API: the page must open a dropped
// library, show it as the window does, and save edits as a download, never asking to write back.
// (This client cannot set a file input's files, so the files are dropped as File objects made in
// the page from the library's bytes.)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {decodeBmp, fs, makeDemo, pageFolder, path, tempFolder, wil} from './support.mjs';

const require = createRequire(import.meta.url);
const {serve} = require('../../serve.js');
const firefox = '/usr/bin/firefox-esr';
const skip = fs.existsSync(firefox) ? false : 'firefox-esr is not installed';

let server;
let browser;
let folder;
let demo;
let records;

before(async () => {
  if (skip) return;
  folder = tempFolder();
  demo = path.join(folder, 'demo.wil');
  execFileSync(makeDemo, [demo, path.join(folder, 'demo.wix')]);
  records = wil('info', demo).trim().split('\n').slice(2).map((l) => l.split('\t').map(Number));
  server = await serve(pageFolder, 0);
  browser = await require('playwright-core')._bidiFirefox.launch({executablePath: firefox, headless: true});
});
after(async () => {
  if (skip) return;
  await browser.close();
  server.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

async function openDemo() {
  const page = await browser.newPage();
  page.messages = [];
  page.on('dialog', async (dialog) => {
    page.messages.push(dialog.message());
    await dialog.accept();
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  const entries = [demo, demo.replace(/\.wil$/, '.wix')].map((file) =>
    [path.basename(file), Array.from(fs.readFileSync(file))]);
  await page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('sbImage').dispatchEvent(
      new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
  }, entries);
  await waitForText(page, 'lblImageNumber', `Image : 0 of ${records.length - 1}`);
  return page;
}

async function waitForText(page, id, text) {
  await page.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, text]);
}

test('Firefox opens a dropped library and steps it with the window\'s labels and pixels', {skip}, async () => {
  const page = await openDemo();
  const features = await page.evaluate(() => ({
    picker: typeof window.showOpenFilePicker, unsupported: document.body.dataset.unsupported}));
  assert.deepEqual(features, {picker: 'undefined', unsupported: undefined});
  await page.click('#cbSkipEmptySlots');  // every slot, so each step lands on the next number
  for (let image = 1; image <= 3; ++image) {
    await page.keyboard.press('ArrowRight');
    await waitForText(page, 'lblImageNumber', `Image : ${image} of ${records.length - 1}`);
    const [, , w, h, x, y] = records[image];
    const empty = (w === 1 && h === 1) || (w === 4 && h === 1) || w === 0 || h === 0;
    assert.equal(await page.textContent('#lblDimensions'),
      `Dimensions : ${w} x ${h}${empty ? ' <empty slot>' : ''}`);
    assert.equal(await page.textContent('#lbl1'), `Placement X : ${x}`);
    assert.equal(await page.textContent('#lbl2'), `Placement Y : ${y}`);
  }
  const bmpPath = path.join(folder, 'firefox3.bmp');
  wil('export', demo, 3, bmpPath);
  const bmp = decodeBmp(fs.readFileSync(bmpPath));
  const shown = await page.evaluate(([w, h]) => Array.from(
    document.getElementById('imgItem').getContext('2d').getImageData(0, 0, w, h).data), [bmp.width, bmp.height]);
  const expected = [];
  for (const index of bmp.indexes) expected.push(...bmp.palette.subarray(index * 3, index * 3 + 3), 255);
  assert.deepEqual(shown, expected);
  assert.deepEqual(page.messages, []);
});

// The page's download is caught where it hands it to the browser (the link it clicks), as this
// client cannot wait for downloads.
test('Firefox saves an edit as a download, the library vorl-wil\'s bytes make, without asking to write back', {skip}, async () => {
  const page = await openDemo();
  await page.evaluate(() => {
    window.saved = [];
    HTMLAnchorElement.prototype.click = function click() {
      window.saved.push(fetch(this.href).then((r) => r.arrayBuffer()).then((b) =>
        ({name: this.download, bytes: Array.from(new Uint8Array(b))})));
    };
  });
  page.answers = ['11'];
  page.removeAllListeners('dialog');
  page.on('dialog', async (dialog) => {
    page.messages.push(dialog.message());
    if (dialog.type() === 'prompt') await dialog.accept(page.answers.shift()); else await dialog.accept();
  });
  await page.click('#sbEditY');
  await waitForText(page, 'lbl2', 'Placement Y : 11');
  await page.click('#mnuFile');
  await page.click('#mnuSaveLibrary');
  await page.waitForFunction(() => window.saved.length === 1);
  const download = await page.evaluate(() => window.saved[0]);
  assert.equal(download.name, 'demo.wil');
  const expected = fs.readFileSync(demo);
  expected.writeInt16LE(11, records[0][1] + 6);  // image 0's placement Y
  assert.equal(Buffer.compare(Buffer.from(download.bytes), expected), 0);
  assert.deepEqual(page.messages, ['Edit\n\nPlease enter the new value']);
});
