// The contact sheet (only the cells in view decoded, a click shows the image, the cell size) and
// Play Range (frames in turn at the frame rate, pause and step, loop, placements) in chromium.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {dropFiles, fs, label, makeDemo, path, pickLibrary, startBrowser, tempFolder,
  waitForLabel, wil, writeLargeLibrary} from './support.mjs';

let browser;
let folder;
let demo;
let large;

before(async () => {
  folder = tempFolder();
  demo = path.join(folder, 'demo.wil');
  execFileSync(makeDemo, [demo, path.join(folder, 'demo.wix')]);
  large = writeLargeLibrary(folder);
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

const sheetData = (page) => page.evaluate(() => {
  const d = document.getElementById('frmContactSheet').dataset;
  return {decoded: Number(d.decoded), first: Number(d.firstShown), last: Number(d.lastShown)};
});

test('the contact sheet of 65,535 images decodes only the cells in view, and a click shows one', async () => {
  const page = await browser.newPage();
  await pickLibrary(page, [large]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 65534');
  await page.keyboard.press('Control+t');
  await page.waitForFunction(() => Number(document.getElementById('frmContactSheet').dataset.decoded) > 0);
  const first = await sheetData(page);
  assert.equal(first.first, 0);
  assert.equal(first.decoded, first.last - first.first + 1);
  assert.ok(first.decoded < 200, `${first.decoded} cells decoded for one screen`);

  // End in the main window: the sheet follows to the last image, decoding that screen only.
  await page.keyboard.press('End');
  await waitForLabel(page, 'lblImageNumber', 'Image : 65534 of 65534');
  await page.waitForFunction(() => Number(document.getElementById('frmContactSheet').dataset.lastShown) === 65534);
  const end = await sheetData(page);
  assert.equal(end.decoded, first.decoded + (end.last - end.first + 1));

  // A click on the second cell of the screen's top row shows that image in the main window.
  const canvas = await page.locator('#sheetCanvas').boundingBox();
  const cell = 64;
  const gap = 4;
  const scrollTop = await page.evaluate(() => document.getElementById('sheetScroll').scrollTop);
  const pitchY = cell + 12 + gap;
  const row = Math.ceil((scrollTop) / pitchY);
  const y = gap + row * pitchY - scrollTop + cell / 2;
  const columns = Math.floor((canvas.width - gap) / (cell + gap));
  await page.mouse.click(canvas.x + gap + (cell + gap) + cell / 2, canvas.y + y);
  const expected = row * columns + 1;
  await waitForLabel(page, 'lblImageNumber', `Image : ${expected} of 65534`);
  // Up moves a row of cells back, Down a row on.
  await page.keyboard.press('ArrowUp');
  await waitForLabel(page, 'lblImageNumber', `Image : ${expected - columns} of 65534`);
  await page.keyboard.press('ArrowDown');
  await waitForLabel(page, 'lblImageNumber', `Image : ${expected} of 65534`);
});

test('the sheet\'s cell size slider lays the cells out again', async () => {
  const page = await browser.newPage();
  await dropFiles(page, [demo]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 54');
  await page.keyboard.press('Control+t');
  await page.waitForFunction(() => Number(document.getElementById('frmContactSheet').dataset.decoded) > 0);
  const small = await sheetData(page);
  await page.locator('#tbCellSize').fill('256');
  await page.waitForFunction(() => document.getElementById('lblCellSize').textContent === '256');
  await page.waitForTimeout(300);
  const big = await sheetData(page);
  assert.ok(big.last - big.first < small.last - small.first, 'fewer cells at 256 pixels');
  // Cells of another size are decoded anew, again only those in view.
  assert.equal(big.decoded, small.decoded + (big.last - big.first + 1));
});

test('Play Range plays the frames at the frame rate, pauses, steps and loops', async () => {
  const page = await browser.newPage();
  await dropFiles(page, [demo]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 54');
  page.answers.push('34', '45', '20');
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => !document.getElementById('frmPlayRange').hidden);
  const frameNow = () => page.evaluate(() => Number(document.getElementById('frmPlayRange').dataset.frame));
  // Twelve frames at 20 a second: in 1.5 s it has gone round at least once.
  const seen = new Set();
  const started = Date.now();
  while (Date.now() - started < 1500) {
    seen.add(await frameNow());
    await page.waitForTimeout(20);
  }
  assert.ok(seen.size >= 10, `${seen.size} different frames shown`);
  assert.match(await label(page, 'lblFrame'), /^Frame \d+ of 12: image (3[4-9]|4[0-5])$/);

  await page.keyboard.press(' ');
  const paused = await frameNow();
  await page.waitForTimeout(300);
  assert.equal(await frameNow(), paused);
  await page.keyboard.press('ArrowRight');
  assert.equal(await frameNow(), (paused + 1) % 12);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await frameNow(), (paused + 11) % 12);

  // Without loop, playing stops on the last frame.
  await page.keyboard.press('l');
  assert.equal(await page.isChecked('#cbLoop'), false);
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.getElementById('btnPlay').textContent === 'Play',
    null, {timeout: 5000});
  assert.equal(await frameNow(), 11);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#frmPlayRange'), true);
});

test('Play Range lays the frames out by their placements, or at the top left without', async () => {
  const page = await browser.newPage();
  await dropFiles(page, [demo]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 54');
  page.answers.push('34', '45', '10');
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => !document.getElementById('frmPlayRange').hidden);
  const layout = () => page.evaluate(() => {
    const canvas = document.getElementById('playCanvas');
    return [canvas.width, canvas.height, document.getElementById('frmPlayRange').dataset.frameAt];
  });
  await page.waitForFunction(() => document.getElementById('btnPlay').textContent === 'Pause');
  await page.keyboard.press(' ');  // paused, then stepped through every frame
  await page.waitForFunction(() => document.getElementById('btnPlay').textContent === 'Play');
  // vorl-wil anim prints the canvas it lays the same frames on ("canvas W H"), then each frame's
  // image and place ("image x y").
  for (const options of [[], ['--no-placements']]) {
    const lines = wil('anim', demo, 34, 45, path.join(folder, 'a.gif'), ...options).trim().split('\n');
    const [, width, height] = lines[0].split(' ').map(Number);
    const frames = lines.slice(1).map((l) => l.split('\t').join(' '));
    if (options.length) {
      await page.click('#cbPlacements');
      await page.waitForFunction(() =>
        document.getElementById('frmPlayRange').dataset.placements === 'false');
    }
    const shown = [];
    for (let k = 0; k < frames.length; ++k) {
      const [w, h, at] = await layout();
      assert.deepEqual([w, h], [width, height]);
      shown.push(at);
      await page.keyboard.press('ArrowRight');
    }
    shown.sort();
    assert.deepEqual(shown, [...frames].sort());
  }
});
