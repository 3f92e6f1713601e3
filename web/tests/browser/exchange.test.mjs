// The page's downloads against vorl-wil's files of the same images, byte for byte: Export (BMP and
// placement file; the PNG's indexes), Export Range's tree, the sprite sheet and its atlas, the
// animated GIF; and the edits saved as a new library against vorl-wil's same edits.
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {decodeBmp, decodeGif, decodePng, downloadOf, encodePng, dropFiles, fs, label, makeDemo, menu, path, readTree,
  startBrowser, tempFolder, unzip, waitForLabel, wil} from './support.mjs';

let browser;
let folder;
let demo;
let last;

before(async () => {
  folder = tempFolder();
  demo = path.join(folder, 'demo.wil');
  execFileSync(makeDemo, [demo, path.join(folder, 'demo.wix')]);
  last = Number(wil('info', demo).split('\n')[1].split(' ')[1]) - 1;
  browser = await startBrowser();
});
after(async () => {
  await browser.close();
  fs.rmSync(folder, {recursive: true, force: true});
});

async function openDemo(file = demo) {
  const page = await browser.newPage();
  await dropFiles(page, [file, file.replace(/\.wil$/, '.wix')]);
  await waitForLabel(page, 'lblImageNumber', `Image : 0 of ${last}`);
  return page;
}

async function jump(page, image) {
  page.answers.push(String(image));
  await page.click('#btnJump');
  await waitForLabel(page, 'lblImageNumber', `Image : ${image} of ${last}`);
}

function bytesEqual(a, b, what) {
  assert.equal(Buffer.compare(Buffer.from(a), Buffer.from(b)), 0, what);
}

test('Export gives the BMP and placement file vorl-wil export writes, byte for byte', async () => {
  const page = await openDemo();
  for (const [image, invert] of [[4, false], [2, true]]) {
    if (invert) await page.click('#cbInvertBackground');
    await jump(page, image);
    const {name, bytes} = await downloadOf(page, () => page.click('#btnExport'));
    const name6 = String(image).padStart(6, '0');
    assert.equal(name, `${name6}.zip`);
    const files = unzip(bytes);
    assert.deepEqual(Object.keys(files).sort(), [`${name6}.bmp`, `Placements/${name6}.txt`]);
    const out = path.join(folder, `export-${image}`);
    fs.mkdirSync(out);
    wil('export', demo, image, path.join(out, `${name6}.bmp`), ...(invert ? ['--invert'] : []));
    bytesEqual(files[`${name6}.bmp`], fs.readFileSync(path.join(out, `${name6}.bmp`)), 'bitmap');
    bytesEqual(files[`Placements/${name6}.txt`],
      fs.readFileSync(path.join(out, 'Placements', `${name6}.txt`)), 'placement file');
  }
});

test('Export as PNG gives an indexed PNG of the same indexes and palette', async () => {
  const page = await openDemo();
  await jump(page, 4);
  const {bytes} = await downloadOf(page, () => menu(page, 'mnuImage', 'mnuExportPng'));
  const files = unzip(bytes);
  const png = decodePng(files['000004.png']);
  const bmpPath = path.join(folder, 'png-4.bmp');
  wil('export', demo, 4, bmpPath);
  const bmp = decodeBmp(fs.readFileSync(bmpPath));
  assert.equal(png.colourType, 3);
  assert.deepEqual([png.width, png.height], [bmp.width, bmp.height]);
  bytesEqual(png.pixels, bmp.indexes, 'indexes');
  bytesEqual(png.palette, bmp.palette, 'palette');
  assert.ok(files['Placements/000004.txt']);
});

test('Export Range gives a ZIP of the tree vorl-wil export-range writes, file by file', async () => {
  const page = await openDemo();
  for (const [first, lastImage, offset] of [[3, 12, 0], [0, 4, -2]]) {
    page.answers.push(String(first), String(lastImage), String(offset));
    const {bytes} = await downloadOf(page, () => menu(page, 'mnuImage', 'mnuExportRange'));
    const tree = path.join(folder, `range-${first}-${offset}`);
    wil('export-range', demo, first, lastImage, offset, tree);
    const expected = readTree(tree);
    const got = unzip(bytes);
    assert.deepEqual(Object.keys(got).sort(), Object.keys(expected).sort());
    for (const name of Object.keys(expected)) bytesEqual(got[name], expected[name], name);
    await waitForLabel(page, 'lblImageNumber', `Image : ${lastImage} of ${last}`);
  }
  assert.ok(page.messages.includes('Export Complete!'));
});

test('the sprite sheet PNG and its atlas lines are vorl-wil sheet\'s', async () => {
  const page = await openDemo();
  page.answers.push('0', '33', '12', '48');
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  await menu(page, 'mnuImage', 'mnuSheetPng');
  await page.waitForFunction(() => true);
  while (downloads.length < 2) await page.waitForTimeout(100);
  const png = downloads.find((d) => d.suggestedFilename().endsWith('.png'));
  const atlas = downloads.find((d) => d.suggestedFilename().endsWith('.txt'));
  const out = path.join(folder, 'sheet.png');
  const lines = wil('sheet', demo, 0, 33, out, '--columns', 12, '--cell', 48);
  assert.equal(fs.readFileSync(await atlas.path(), 'utf8'), lines);
  const ours = decodePng(fs.readFileSync(await png.path()));
  const theirs = decodePng(fs.readFileSync(out));
  assert.deepEqual([ours.width, ours.height], [theirs.width, theirs.height]);
  bytesEqual(ours.pixels, theirs.pixels, 'sheet indexes');
});

test('the animated GIF shows vorl-wil anim\'s frames: the same canvas, pixels and delays', async () => {
  const page = await openDemo();
  page.answers.push('34', '45', '12');
  const {bytes} = await downloadOf(page, () => menu(page, 'mnuImage', 'mnuAnimatedGif'));
  const out = path.join(folder, 'coin.gif');
  wil('anim', demo, 34, 45, out, '--fps', 12);
  const ours = decodeGif(bytes);
  const theirs = decodeGif(fs.readFileSync(out));
  assert.equal(String.fromCharCode(...bytes.subarray(0, 6)), 'GIF89a');
  assert.deepEqual([ours.width, ours.height], [theirs.width, theirs.height]);
  assert.equal(ours.frames.length, 12);
  assert.equal(theirs.frames.length, 12);
  assert.ok(ours.frames.every((f) => f.canvas.some((v) => v !== 0)), 'every frame shows the coin');
  ours.frames.forEach((frame, k) => {
    assert.equal(frame.delay, theirs.frames[k].delay, `frame ${k} delay`);
    bytesEqual(frame.canvas, theirs.frames[k].canvas, `frame ${k} pixels`);
  });
});

async function savedLibrary(page) {
  const {name, bytes} = await downloadOf(page, () => menu(page, 'mnuFile', 'mnuSaveLibrary'));
  assert.equal(name, path.basename(demo));
  return bytes;
}

function copyDemo(name) {
  const copy = path.join(folder, name + '.wil');
  fs.copyFileSync(demo, copy);
  fs.copyFileSync(demo.replace(/\.wil$/, '.wix'), copy.replace(/\.wil$/, '.wix'));
  return copy;
}

test('an imported BMP saved as a download is vorl-wil import\'s library, and the file is untouched', async () => {
  const page = await openDemo();
  await jump(page, 3);
  // A bitmap of image 3's size with other pixels and another placement, from image 3's export.
  const source = path.join(folder, 'import');
  fs.mkdirSync(source);
  const bmpPath = path.join(source, '000003.bmp');
  wil('export', demo, 3, bmpPath);
  const bmp = fs.readFileSync(bmpPath);
  const pixelsAt = bmp.readUInt32LE(10);
  for (let i = pixelsAt; i < bmp.length; ++i) bmp[i] = (bmp[i] * 7 + 3) & 255;
  fs.writeFileSync(bmpPath, bmp);
  fs.writeFileSync(path.join(source, 'Placements', '000003.txt'), '-5\r\n9');
  const before = fs.readFileSync(demo);
  await page.setInputFiles('#importPicker', [bmpPath, path.join(source, 'Placements', '000003.txt')]);
  await waitForLabel(page, 'lbl1', 'Placement X : -5');
  assert.equal(await label(page, 'lbl2'), 'Placement Y : 9');
  const saved = await savedLibrary(page);
  const expected = copyDemo('imported');
  wil('import', expected, 3, bmpPath, '--no-undo');
  bytesEqual(saved, fs.readFileSync(expected), 'library after import');
  bytesEqual(fs.readFileSync(demo), before, 'the user\'s file');
});

test('a placement edit and a Colour Replace saved are the library vorl-wil makes of them', async () => {
  const page = await openDemo();
  await jump(page, 7);
  page.answers.push('-300');
  await page.click('#sbEditX');
  await waitForLabel(page, 'lbl1', 'Placement X : -300');
  // Colour Replace: File Palette 249 dragged onto swap slot 4, then 7 onto 249; images 0 to 12.
  await menu(page, 'mnuImage', 'mnuColourReplace');
  await page.locator('#sbSource [data-index="249"]').dragTo(page.locator('#sbDestination [data-index="4"]'));
  await page.locator('#sbSource [data-index="7"]').dragTo(page.locator('#sbDestination [data-index="249"]'));
  await page.waitForFunction(() => document.getElementById('redtMapping').value.split('\n').length === 2);
  assert.equal(await page.inputValue('#redtMapping'),
    '$800000 [4] --> $0000FF [249]\n$0000FF [249] --> $C0C0C0 [7]');
  await page.fill('#edtEndImage', 'x');  // not a number: refused, the dialog stays
  await page.click('#btnChange');
  await page.waitForFunction(() => !document.body.classList.contains('busy'));
  assert.deepEqual(page.messages, ['Range must be numeric!']);
  await page.fill('#edtEndImage', '12');
  await page.click('#btnChange');
  await page.waitForFunction(() => !document.getElementById('frmColourReplace').open);
  const saved = await savedLibrary(page);
  const expected = copyDemo('edited');
  // vorl-wil has no placement command: the two bytes at the record's offset + 4 are the edit.
  const offset = Number(wil('info', expected).split('\n')[2 + 7].split('\t')[1]);
  const bytes = fs.readFileSync(expected);
  bytes.writeInt16LE(-300, offset + 4);
  fs.writeFileSync(expected, bytes);
  wil('remap', expected, 0, 12, '4:249', '249:7', '--no-undo');
  bytesEqual(saved, fs.readFileSync(expected), 'library after the edits');
});

test('an import of the wrong depth or size is refused with the window\'s message, nothing changed', async () => {
  const page = await openDemo();
  await jump(page, 3);
  const [, , w, h] = wil('info', demo).split('\n')[2 + 3].split('\t').map(Number);
  const source = path.join(folder, 'refused');
  fs.mkdirSync(source);
  // A 24-bit BMP of the right size, and an 8-bit one a column wider.
  const deep = path.join(source, 'deep.bmp');
  const stride = (w * 3 + 3) & ~3;
  const deepBytes = Buffer.alloc(54 + stride * h);
  deepBytes.write('BM', 0);
  deepBytes.writeUInt32LE(deepBytes.length, 2);
  deepBytes.writeUInt32LE(54, 10);
  deepBytes.writeUInt32LE(40, 14);
  deepBytes.writeInt32LE(w, 18);
  deepBytes.writeInt32LE(h, 22);
  deepBytes.writeUInt16LE(1, 26);
  deepBytes.writeUInt16LE(24, 28);
  fs.writeFileSync(deep, deepBytes);
  const wide = path.join(source, '000004.bmp');
  wil('export', demo, 4, wide);  // image 4 is 200 × 150, not image 3's size
  await page.setInputFiles('#importPicker', [deep]);
  await page.waitForTimeout(500);
  await page.setInputFiles('#importPicker', [wide]);
  await page.waitForTimeout(500);
  // The browser's message box shows the text's carriage returns as line breaks.
  assert.deepEqual(page.messages, ['Incorrect Colour Depth!\t\t',
    `Incorrect Image Size!\t\t\r\rImport:    200 x 150\rExpected:  ${w} x ${h}`.replace(/\r/g, '\n')]);
  bytesEqual(await savedLibrary(page), fs.readFileSync(demo), 'library unchanged');
});

test('an indexed PNG imports as the BMP of the same indexes; an RGB one is refused by its depth', async () => {
  const page = await openDemo();
  await jump(page, 3);
  const source = path.join(folder, 'png-import');
  fs.mkdirSync(source);
  const bmpPath = path.join(source, '000003.bmp');
  wil('export', demo, 3, bmpPath);
  const bmpBytes = fs.readFileSync(bmpPath);
  const pixelsAt = bmpBytes.readUInt32LE(10);
  for (let i = pixelsAt; i < bmpBytes.length; ++i) bmpBytes[i] = (bmpBytes[i] + 17) & 255;
  fs.writeFileSync(bmpPath, bmpBytes);
  fs.rmSync(path.join(source, 'Placements'), {recursive: true});  // no placement file: kept
  const bmp = decodeBmp(bmpBytes);
  const pngPath = path.join(source, '000003.png');
  fs.writeFileSync(pngPath, encodePng(bmp.width, bmp.height, 3, bmp.indexes, bmp.palette));
  const rgbPath = path.join(source, 'rgb.png');
  fs.writeFileSync(rgbPath, encodePng(bmp.width, bmp.height, 2, new Uint8Array(bmp.width * bmp.height * 3)));
  await page.setInputFiles('#importPicker', [rgbPath]);
  await page.waitForTimeout(500);
  assert.deepEqual(page.messages, ['Incorrect Colour Depth!\t\t']);
  await page.setInputFiles('#importPicker', [pngPath]);
  await page.waitForFunction(() => document.getElementById('lblEdited').textContent !== '');
  const saved = await savedLibrary(page);
  const expected = copyDemo('png-imported');
  wil('import', expected, 3, bmpPath, '--no-undo');
  bytesEqual(saved, fs.readFileSync(expected), 'library after the PNG import');
});

// Where the browser gave a writable handle for the dropped library (chromium does for files from a
// file manager; a synthetic drop has none, so the test hands the page one that records what it
// gets): Save Library asks first; No saves a download and leaves the file alone.
test('saving back into the user\'s file happens only after the confirmation', async () => {
  const page = await openDemo();
  await page.evaluate((name) => {
    window.writes = [];
    libraryHandle = {  // eslint-disable-line no-undef
      name,
      async createWritable() {
        return {write: async (blob) => window.writes.push(new Uint8Array(await blob.arrayBuffer())),
          close: async () => {}};
      },
      async getFile() { return new File([window.writes[window.writes.length - 1]], name); },
    };
  }, path.basename(demo));
  await jump(page, 7);
  page.answers.push('11');
  await page.click('#sbEditY');
  await waitForLabel(page, 'lbl2', 'Placement Y : 11');

  page.answers.push(false);  // No: a download instead
  const refused = await savedLibrary(page);
  assert.equal(await page.evaluate(() => window.writes.length), 0);
  page.answers.push(true);
  await menu(page, 'mnuFile', 'mnuSaveLibrary');
  await page.waitForFunction(() => window.writes.length === 1);
  const written = Buffer.from(await page.evaluate(() => Array.from(window.writes[0])));
  bytesEqual(written, refused, 'the file written is the download\'s library');
  const offset = Number(wil('info', demo).split('\n')[2 + 7].split('\t')[1]);
  assert.equal(written.readInt16LE(offset + 6), 11);
  // The page goes on with the saved file, at the same image.
  await waitForLabel(page, 'lblImageNumber', `Image : 7 of ${last}`);
  assert.ok(page.messages.some((m) => m.startsWith('Write the edits into demo.wil on your disk?')));
  assert.ok(page.messages.includes('demo.wil is saved.'));
});

// The library opened by File > Open where the browser's picker hands out file handles: the page is
// given handles of files in the origin's private file system (navigator.storage.getDirectory()) in
// place of the picker's, the same FileSystemFileHandle a picked file has, written through the
// browser's own writable stream. faults: null for the handle itself, or a handle around it whose
// createWritable is refused ('refuse') or whose stream fails after writing half the library
// ('half'); it notes which of close and abort the page called.
async function openThroughHandles(fault = null) {
  const page = await browser.newPage();
  const files = [demo, demo.replace(/\.wil$/, '.wix')].map((file) =>
    [path.basename(file), Array.from(fs.readFileSync(file))]);
  await page.evaluate(async ([entries, fault]) => {
    const folder = await navigator.storage.getDirectory();
    const handles = [];
    for (const [name, bytes] of entries) {
      const handle = await folder.getFileHandle(name, {create: true});
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(bytes));
      await writable.close();
      handles.push(handle);
    }
    window.streamCalls = [];
    window.fault = fault;
    const [library] = handles;
    const faulty = {
      kind: 'file', name: library.name,
      getFile: () => library.getFile(),
      async createWritable() {
        if (window.fault === 'refuse') throw new DOMException('Writing was refused.', 'NotAllowedError');
        const stream = await library.createWritable();
        if (window.fault !== 'half') return stream;
        return {
          async write(blob) {
            await stream.write(blob.slice(0, blob.size / 2));
            throw new DOMException('The disk is full.', 'QuotaExceededError');
          },
          close() { window.streamCalls.push('close'); return stream.close(); },
          abort() { window.streamCalls.push('abort'); return stream.abort(); },
        };
      },
    };
    window.showOpenFilePicker = async () => [fault ? faulty : library, handles[1]];
  }, [files, fault]);
  await menu(page, 'mnuFile', 'mnuOpen');
  await waitForLabel(page, 'lblImageNumber', `Image : 0 of ${last}`);
  return page;
}

async function privateFile(page, name) {
  return Buffer.from(await page.evaluate(async (n) => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle(n)).getFile();
    return Array.from(new Uint8Array(await file.arrayBuffer()));
  }, name));
}

// Colour Replace of images 0 to 12, File Palette 249 onto swap slot 4 and 7 onto 249: vorl-wil
// remap 4:249 249:7 (430 bytes of the demo change).
async function colourReplace(page) {
  await menu(page, 'mnuImage', 'mnuColourReplace');
  await page.locator('#sbSource [data-index="249"]').dragTo(page.locator('#sbDestination [data-index="4"]'));
  await page.locator('#sbSource [data-index="7"]').dragTo(page.locator('#sbDestination [data-index="249"]'));
  await page.waitForFunction(() => document.getElementById('redtMapping').value.split('\n').length === 2);
  await page.fill('#edtEndImage', '12');
  await page.click('#btnChange');
  await page.waitForFunction(() => !document.getElementById('frmColourReplace').open);
  await page.waitForFunction(() => document.getElementById('lblEdited').textContent !== '');
}

test('Save Library writes the edit back through a real file handle after the confirmation, and only then', async () => {
  const page = await openThroughHandles();
  await jump(page, 7);
  await colourReplace(page);
  const expected = copyDemo('handle-remapped');
  wil('remap', expected, 0, 12, '4:249', '249:7', '--no-undo');
  const original = fs.readFileSync(demo);

  page.answers.push(false);  // Cancel: a download, the file untouched
  bytesEqual(await savedLibrary(page), fs.readFileSync(expected), 'the download');
  bytesEqual(await privateFile(page, 'demo.wil'), original, 'the file after Cancel');

  page.answers.push(true);
  await menu(page, 'mnuFile', 'mnuSaveLibrary');
  await page.waitForFunction(() => document.getElementById('lblEdited').textContent === '');
  bytesEqual(await privateFile(page, 'demo.wil'), fs.readFileSync(expected), 'the file written back');
  bytesEqual(await privateFile(page, 'demo.wix'), fs.readFileSync(demo.replace(/\.wil$/, '.wix')),
    'the index');
  assert.ok(page.messages.some((m) => m.startsWith('Write the edits into demo.wil on your disk?')));
  assert.ok(page.messages.includes('demo.wil is saved.'));
  // The page goes on with the file as written, at the same image.
  assert.equal(await label(page, 'lblImageNumber'), `Image : 7 of ${last}`);
});

test('a write-back that fails leaves the file whole, says so, keeps the edits, and can be tried again', async () => {
  const expected = copyDemo('handle-retried');
  wil('remap', expected, 0, 12, '4:249', '249:7', '--no-undo');
  const original = fs.readFileSync(demo);
  const cases = [
    ['refuse', 'Writing was refused.', []],
    ['half', 'The disk is full.', ['abort']],  // aborted, never closed: the half is thrown away
  ];
  for (const [fault, reason, calls] of cases) {
    const page = await openThroughHandles(fault);
    await colourReplace(page);
    page.answers.push(true);
    await menu(page, 'mnuFile', 'mnuSaveLibrary');
    await page.waitForFunction(() => !document.body.classList.contains('busy'));
    assert.equal(page.messages.at(-1), `demo.wil was not written: ${reason}. The file on your disk ` +
      'is as it was and the edits are still here: save again, or Cancel to save them as a download.',
    fault);
    assert.deepEqual(await page.evaluate(() => window.streamCalls), calls, fault);
    bytesEqual(await privateFile(page, 'demo.wil'), original, `the file after ${fault}`);
    assert.notEqual(await label(page, 'lblEdited'), '', fault);

    await page.evaluate(() => { window.fault = null; });
    page.answers.push(true);
    await menu(page, 'mnuFile', 'mnuSaveLibrary');
    await page.waitForFunction(() => document.getElementById('lblEdited').textContent === '');
    bytesEqual(await privateFile(page, 'demo.wil'), fs.readFileSync(expected), `saved again after ${fault}`);
  }
});
