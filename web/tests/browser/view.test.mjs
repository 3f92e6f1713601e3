// The page in headless chromium: opening by drop and by the picker, the labels against
// `vorl-wil info`, stepping with the window's keys and Skip Empty Slots both ways, zoom drawn
// pixel-exact, Invert Background, Auto Centre and Apply Placements, and bad input.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {decodeBmp, decodePng, dropFiles, fs, label, makeDemo, path, pickLibrary, startBrowser,
  tempFolder, vorlWil, waitForLabel, wil, writeLargeLibrary, writeLibrary} from './support.mjs';

let browser;
let folder;
let demo;
let records;  // vorl-wil info's lines: [image, offset, width, height, x, y]

before(async () => {
  folder = tempFolder();
  demo = path.join(folder, 'demo.wil');
  execFileSync(makeDemo, [demo, path.join(folder, 'demo.wix')]);
  records = wil('info', demo).trim().split('\n').slice(2).map((l) => l.split('\t').map(Number));
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

const isEmpty = ([, , w, h]) => (w === 1 && h === 1) || (w === 4 && h === 1) || w === 0 || h === 0;

async function openDemo() {
  const page = await browser.newPage();
  await dropFiles(page, [demo, path.join(folder, 'demo.wix')]);
  await waitForLabel(page, 'lblImageNumber', `Image : 0 of ${records.length - 1}`);
  return page;
}

async function shownImage(page) {
  return Number((await label(page, 'lblImageNumber')).split(' ')[2]);
}

test('a dropped library shows its first image with the labels the window shows', async () => {
  const page = await openDemo();
  const [, , w, h, x, y] = records[0];
  assert.equal(await label(page, 'lblDimensions'), `Dimensions : ${w} x ${h}`);
  assert.equal(await label(page, 'lbl1'), `Placement X : ${x}`);
  assert.equal(await label(page, 'lbl2'), `Placement Y : ${y}`);
  assert.equal(await label(page, 'lblLibraryFormat'), 'Library Type : 2');
  assert.equal(await page.title(), 'VORL Image Viewer - demo.wil');
  assert.deepEqual(page.messages, []);
});

test('Right and Left step over empty slots both ways, and each label follows the record', async () => {
  const page = await openDemo();
  const shownForward = records.filter((r) => !isEmpty(r)).map((r) => r[0]);
  const seen = [0];
  for (let i = 1; i < shownForward.length; ++i) {
    await page.keyboard.press('ArrowRight');
    await waitForLabel(page, 'lblImageNumber', `Image : ${shownForward[i]} of ${records.length - 1}`);
    const [, , w, h] = records[shownForward[i]];
    assert.equal(await label(page, 'lblDimensions'), `Dimensions : ${w} x ${h}`);
    seen.push(await shownImage(page));
  }
  assert.deepEqual(seen, shownForward);
  assert.equal(await page.isDisabled('#btnNext'), true);
  for (let i = shownForward.length - 2; i >= 0; --i) {
    await page.keyboard.press('ArrowLeft');
    await waitForLabel(page, 'lblImageNumber', `Image : ${shownForward[i]} of ${records.length - 1}`);
  }
  assert.equal(await page.isDisabled('#btnPrev'), true);
});

test('without Skip Empty Slots every slot is shown, an empty one marked', async () => {
  const page = await openDemo();
  await page.click('#cbSkipEmptySlots');
  const empty = records.find(isEmpty);
  for (let i = 0; i < empty[0]; ++i) await page.keyboard.press('ArrowRight');
  await waitForLabel(page, 'lblImageNumber', `Image : ${empty[0]} of ${records.length - 1}`);
  assert.equal(await label(page, 'lblDimensions'),
    `Dimensions : ${empty[2]} x ${empty[3]} <empty slot>`);
});

test('Page Down, Page Up, End, Home and Jump move as the image scroll bar does', async () => {
  const page = await openDemo();
  await page.click('#cbSkipEmptySlots');  // every slot, so each key lands on its own number
  const last = records.length - 1;
  const cases = [['PageDown', 10], ['PageDown', 20], ['PageUp', 10], ['End', last], ['Home', 0]];
  for (const [key, expected] of cases) {
    await page.keyboard.press(key);
    await waitForLabel(page, 'lblImageNumber', `Image : ${expected} of ${last}`);
  }
  page.answers.push('7');
  await page.click('#btnJump');
  await waitForLabel(page, 'lblImageNumber', `Image : 7 of ${last}`);
  page.answers.push('12a');  // not a number: nothing happens
  await page.click('#btnJump');
  await page.waitForTimeout(200);
  assert.equal(await shownImage(page), 7);
});

// The shown picture's pixels at every zoom, read from a screenshot: each record pixel is a block
// of exactly its palette colour (nearest neighbour, no smoothing).
test('zoom 50 to 800 % draws the record pixel-exact', async () => {
  const page = await openDemo();
  page.answers.push('3');
  await page.click('#btnJump');
  await waitForLabel(page, 'lblImageNumber', `Image : 3 of ${records.length - 1}`);
  const bmpPath = path.join(folder, 'zoom.bmp');
  wil('export', demo, 3, bmpPath);
  const bmp = decodeBmp(fs.readFileSync(bmpPath));
  for (const [radio, factor] of [['rb50', 0.5], ['rb100', 1], ['rb200', 2], ['rb400', 4], ['rb800', 8]]) {
    await page.click('#' + radio);
    const box = await page.locator('#imgItem').boundingBox();
    const expectedWidth = Math.round(bmp.width * factor);
    assert.equal(Math.round(box.width), factor === 0.5 ? 16 : expectedWidth, radio);
    const shot = decodePng(await page.locator('#imgItem').screenshot());
    let wrong = 0;
    for (let y = 0; y < shot.height; ++y) {
      for (let x = 0; x < shot.width; ++x) {
        // At 50 % a screen pixel shows one of the two record pixels under it.
        const sx = Math.min(bmp.width - 1, Math.floor(x / factor));
        const sy = Math.min(bmp.height - 1, Math.floor(y / factor));
        const candidates = factor < 1
          ? [[sx, sy], [sx + 1, sy], [sx, sy + 1], [sx + 1, sy + 1]] : [[sx, sy]];
        const at = (y * shot.width + x) * shot.channels;
        const match = candidates.some(([cx, cy]) => {
          if (cx >= bmp.width || cy >= bmp.height) return false;
          const index = bmp.indexes[cy * bmp.width + cx];
          return [0, 1, 2].every((c) => shot.pixels[at + c] === bmp.palette[index * 3 + c]);
        });
        if (!match) ++wrong;
      }
    }
    assert.equal(wrong, 0, `${radio}: ${wrong} pixels differ from their record pixel's colour`);
  }
});

test('Invert Background shows index 0 as 255; Auto Centre and Apply Placements place the picture', async () => {
  const page = await openDemo();
  // The first image of the demo with a pixel of index 0.
  let bmp = null;
  let image = 0;
  for (const record of records.filter((r) => !isEmpty(r))) {
    const bmpPath = path.join(folder, `invert${record[0]}.bmp`);
    wil('export', demo, record[0], bmpPath);
    bmp = decodeBmp(fs.readFileSync(bmpPath));
    image = record[0];
    if (bmp.indexes.includes(0)) break;
  }
  const zero = bmp.indexes.indexOf(0);
  assert.notEqual(zero, -1, 'an image of the demo has a pixel of index 0');
  page.answers.push(String(image));
  await page.click('#btnJump');
  await waitForLabel(page, 'lblImageNumber', `Image : ${image} of ${records.length - 1}`);
  const colourAt = () => page.evaluate(([x, y]) => {
    const c = document.getElementById('imgItem');
    return Array.from(c.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
  }, [zero % bmp.width, Math.floor(zero / bmp.width)]);
  const before = await colourAt();
  await page.click('#cbInvertBackground');
  await page.waitForTimeout(300);
  const inverted = await colourAt();
  assert.deepEqual(before, Array.from(bmp.palette.subarray(0, 3)));
  assert.deepEqual(inverted, Array.from(bmp.palette.subarray(255 * 3, 256 * 3)));

  const [, , w, h, x, y] = records[image];
  await page.click('#rb200');
  await page.click('#cbApplyPlacements');
  let style = await page.evaluate(() => [document.getElementById('imgItem').style.left,
    document.getElementById('imgItem').style.top]);
  assert.deepEqual(style, [`${150 + 2 * x}px`, `${150 + 2 * y}px`]);
  await page.click('#cbAutoCentre');
  assert.equal(await page.isChecked('#cbApplyPlacements'), false);
  const box = await page.evaluate(() => [document.getElementById('sbImage').clientWidth,
    document.getElementById('sbImage').clientHeight]);
  style = await page.evaluate(() => [document.getElementById('imgItem').style.left,
    document.getElementById('imgItem').style.top]);
  const half = (v) => (Math.abs(v % 1) === 0.5 ? 2 * Math.round(v / 2) : Math.round(v));  // to even
  const centre = (boxSide, side) => half(boxSide / 2) - half(side / 2);
  assert.deepEqual(style, [`${centre(box[0], 2 * w)}px`, `${centre(box[1], 2 * h)}px`]);
});

test('a library of 65,535 records opens by the picker and steps to its last image', async () => {
  const large = writeLargeLibrary(folder);
  const page = await browser.newPage();
  await pickLibrary(page, [large]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 65534');
  await page.keyboard.press('End');
  await waitForLabel(page, 'lblImageNumber', 'Image : 65534 of 65534');
  const info = wil('info', large).trim().split('\n');
  const [, , w, h, x] = info[info.length - 1].split('\t').map(Number);
  assert.equal(await label(page, 'lblDimensions'), `Dimensions : ${w} x ${h}`);
  assert.equal(await label(page, 'lbl1'), `Placement X : ${x}`);
});

// Small records around two large ones: the page streams the file through the small ones and steps
// over the large ones' pixels (the 16 MB one unread), and every record lands where vorl-wil info
// finds it.
test('a library of small and large records opens with vorl-wil info\'s index, the large pixels unread', async () => {
  let seed = 3;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const small = () => {
    const width = 1 + (next() % 16);
    const height = 1 + (next() % 16);
    return {width, height, x: (next() % 21) - 10, y: (next() % 21) - 10,
      pixels: new Uint8Array(width * height).map(() => next() & 255)};
  };
  const records = [];
  for (let i = 0; i < 3000; ++i) records.push(small());
  records.push({width: 2000, height: 1000, x: 5, y: -5});
  for (let i = 0; i < 3000; ++i) records.push(small());
  records.push({width: 4000, height: 4000, x: -7, y: 7});
  for (let i = 0; i < 100; ++i) records.push(small());
  const file = writeLibrary(folder, 'mixed', records);
  const info = wil('info', file).trim().split('\n').slice(2).map((l) => l.split('\t').map(Number));
  const page = await browser.newPage();
  await page.click('#cbSkipEmptySlots');  // every slot, so each jump lands on its own number
  await pickLibrary(page, [file]);
  const last = records.length - 1;
  await waitForLabel(page, 'lblImageNumber', `Image : 0 of ${last}`);
  for (const image of [2999, 3000, 3001, 6000, 6001, 6002, last]) {
    page.answers.push(String(image));
    await page.click('#btnJump');
    await waitForLabel(page, 'lblImageNumber', `Image : ${image} of ${last}`);
    const [, , w, h, x, y] = info[image];
    // A side over 2,048 pixels is shown as 0, the slot as empty, as the window does.
    const dimensions = w > 2048 || h > 2048
      ? `${w > 2048 ? 0 : w} x ${h > 2048 ? 0 : h} <empty slot>` : `${w} x ${h}`;
    assert.equal(await label(page, 'lblDimensions'), `Dimensions : ${dimensions}`, `image ${image}`);
    assert.equal(await label(page, 'lbl1'), `Placement X : ${x}`, `image ${image}`);
    assert.equal(await label(page, 'lbl2'), `Placement Y : ${y}`, `image ${image}`);
  }
  const read = await page.evaluate(() => bytesRead());  // eslint-disable-line no-undef
  const size = fs.statSync(file).size;
  assert.ok(read < size - 8 * 1048576, `${read} of ${size} bytes read`);
  assert.deepEqual(page.messages, []);
});

test('bad input gets the window\'s messages and cannot hang the page', async () => {
  const short = path.join(folder, 'short.wil');
  fs.writeFileSync(short, new Uint8Array(1000));
  const headerOnly = path.join(folder, 'header.wil');
  fs.writeFileSync(headerOnly, new Uint8Array(1080));
  const cases = [
    [short, 'Error opening short.wil\nThe file is too short to be a library (1000 bytes; a ' +
      'library of type 1 has a header of 1080 bytes).'],
    [headerOnly, 'Error opening header.wil\nThe file holds no image.'],
  ];
  for (const [file, message] of cases) {
    const page = await browser.newPage();
    await pickLibrary(page, [file]);
    await page.waitForFunction(() => document.body.classList.contains('busy') === false);
    await page.waitForTimeout(300);
    assert.deepEqual(page.messages, [message]);
  }
  const page = await browser.newPage();
  await pickLibrary(page, [path.join(folder, 'demo.wix')]);
  await page.waitForTimeout(300);
  assert.deepEqual(page.messages, ['Error, cannot open the selected .wil file!']);

  // Records whose heads claim far more than the file holds: the last one cut short, one of
  // 65535 × 65535 pixels (shown empty), then bytes that walk as many tiny records.
  const hostile = writeLibrary(folder, 'hostile', [
    {width: 3, height: 2, pixels: new Uint8Array([1, 2, 3, 4, 5, 6])},
    {width: 1, height: 1},
  ]);
  // The second record's head claims 65535 × 65535 pixels; the file ends after its head.
  const bytes = fs.readFileSync(hostile);
  bytes.writeUInt16LE(65535, 1080 + 8 + 6);
  bytes.writeUInt16LE(65535, 1080 + 8 + 6 + 2);
  fs.writeFileSync(hostile, bytes.subarray(0, 1080 + 8 + 6 + 8));
  const hostilePage = await browser.newPage();
  await pickLibrary(hostilePage, [hostile]);
  await waitForLabel(hostilePage, 'lblImageNumber', 'Image : 0 of 1');
  await hostilePage.keyboard.press('End');
  await waitForLabel(hostilePage, 'lblImageNumber', 'Image : 1 of 1');
  assert.equal(await label(hostilePage, 'lblDimensions'), 'Dimensions : 0 x 0 <empty slot>');
  // The file ends inside the second record: said once, when it was opened.
  assert.deepEqual(hostilePage.messages, ['The library file hostile.wil ends inside image 1: it ' +
    'may have been cut short. Its images are shown as far as the file holds them.']);
});

// The demo cut to 5,000 bytes: its first image is cut short and its header counts 55. The page
// opens what the file holds and says so once, in the words vorl-wil writes on stderr.
test('a library cut short opens with what it holds and the page says so once', async () => {
  const cut = path.join(folder, 'cut.wil');
  fs.writeFileSync(cut, fs.readFileSync(demo).subarray(0, 5000));
  const info = spawnSync(vorlWil, ['info', cut], {encoding: 'utf8'});
  assert.equal(info.status, 0);
  const said = 'The library file cut.wil ends inside image 0, and its header counts 55 images: it ' +
    'may have been cut short. Its images are shown as far as the file holds them.';
  assert.equal(info.stderr, said.replace('cut.wil', cut) + '\n');
  const page = await browser.newPage();
  await pickLibrary(page, [cut]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 0 of 0');
  await page.waitForFunction(() => document.body.classList.contains('busy') === false);
  assert.deepEqual(page.messages, [said]);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.waitForTimeout(200);
  assert.deepEqual(page.messages, [said]);
});

// A library of more than 2 GiB, sparse on the disk: a 65535 × 40000 record (shown empty), then a
// 2 × 2 one whose bytes lie past 2 GiB. The page reads it there, by slices, and shows it right.
test('a record that lies past 2 GiB of the file is read where it is', async () => {
  const big = path.join(folder, 'big.wil');
  const pixelsStart = 1080 + 8;
  const second = pixelsStart + 65535 * 40000;
  assert.ok(second > 2 ** 31);
  const handle = fs.openSync(big, 'w');
  const head = Buffer.alloc(8);
  head.writeUInt16LE(65535, 0);
  head.writeUInt16LE(40000, 2);
  fs.writeSync(handle, head, 0, 8, 1080);
  const tail = Buffer.from([2, 0, 2, 0, 3, 0, 0xfc, 0xff, 1, 2, 3, 4]);  // 2 × 2 at (3, -4)
  fs.writeSync(handle, tail, 0, tail.length, second);
  fs.closeSync(handle);
  const page = await browser.newPage();
  await pickLibrary(page, [big]);
  await waitForLabel(page, 'lblImageNumber', 'Image : 1 of 1');
  assert.equal(await label(page, 'lblDimensions'), 'Dimensions : 2 x 2');
  assert.equal(await label(page, 'lbl1'), 'Placement X : 3');
  assert.equal(await label(page, 'lbl2'), 'Placement Y : -4');
  const out = path.join(folder, 'big-1.bmp');
  wil('export', big, 1, out);
  const bmp = decodeBmp(fs.readFileSync(out));
  assert.deepEqual(Array.from(bmp.indexes), [3, 4, 1, 2]);  // the record holds the bottom row first
  const shown = await page.evaluate(() => Array.from(
    document.getElementById('imgItem').getContext('2d').getImageData(0, 0, 2, 2).data));
  const expected = [];
  for (const index of bmp.indexes) expected.push(...bmp.palette.subarray(index * 3, index * 3 + 3), 255);
  assert.deepEqual(shown, expected);
  // Two small windows of the file were read (around each head), not its 2.6 GB.
  const read = await page.evaluate(() => bytesRead());  // eslint-disable-line no-undef
  assert.ok(read <= 2 * 65536, `${read} bytes read`);
  fs.rmSync(big);
});

// A browser without what the page cannot do without is told so in place of the drop hint, and File
// > Open is disabled; nothing fails later.
test('a browser lacking a web worker or WebAssembly is told what it lacks', async () => {
  const cases = [
    ['Worker', 'web workers'],
    ['WebAssembly', 'WebAssembly'],
  ];
  for (const [global, named] of cases) {
    const context = await browser.browser.newContext();
    await context.addInitScript((name) => { delete window[name]; }, global);
    const page = await context.newPage();
    await page.goto(browser.url);
    await page.waitForFunction(() => document.body.dataset.unsupported !== undefined);
    const text = `This browser cannot run the viewer: it lacks ${named}. A current Chrome, Edge, ` +
      'Firefox or Safari can.';
    assert.equal(await page.textContent('#dropHint'), text, global);
    assert.equal(await page.isDisabled('#mnuOpen'), true, global);
    await context.close();
  }
});
