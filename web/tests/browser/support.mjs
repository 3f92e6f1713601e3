// What the browser tests share: the served page in headless chromium, opening files by drop and
// by the picker, downloads, small libraries written here, vorl-wil runs, PNG pixels.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const {chromium} = require('playwright-core');
const fflate = require('fflate');
const {serve} = require(path.join(here, '..', '..', 'serve.js'));

export const pageFolder = process.env.VORL_PAGE || path.join(here, '..', '..', '..', 'build-web', 'page');
export const vorlWil = process.env.VORL_WIL || path.join(here, '..', '..', '..', 'build', 'tools', 'vorl-wil', 'vorl-wil');
export const makeDemo = process.env.VORL_MAKE_DEMO ||
  path.join(here, '..', '..', '..', 'build', 'tools', 'make-demo', 'vorl-make-demo');

export function tempFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vorl-web-'));
}

export function wil(...args) {
  return execFileSync(vorlWil, args.map(String), {encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    maxBuffer: 256 * 1024 * 1024});
}

// The page served on localhost and a fresh chromium page on it (one browser for a whole file).
export async function startBrowser() {
  const server = await serve(pageFolder, 0);
  const browser = await chromium.launch({executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox']});
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    server, browser, url,
    async newPage(viewport = {width: 1100, height: 700}) {
      const context = await browser.newContext({acceptDownloads: true, viewport});
      const page = await context.newPage();
      page.messages = [];  // message boxes (alert, confirm)
      page.prompts = [];   // input boxes
      // Message boxes are the browser's own: recorded, answered from a queue (prompts) or OK.
      page.answers = [];
      page.on('dialog', async (dialog) => {
        (dialog.type() === 'prompt' ? page.prompts : page.messages).push(dialog.message());
        if (dialog.type() === 'prompt') {
          const answer = page.answers.shift();
          if (answer === undefined) await dialog.dismiss(); else await dialog.accept(String(answer));
        } else if (dialog.type() === 'confirm') {
          const answer = page.answers.shift();
          if (answer === false) await dialog.dismiss(); else await dialog.accept();
        } else {
          await dialog.accept();
        }
      });
      page.on('pageerror', (error) => page.messages.push('page error: ' + error.message));
      await page.goto(url);
      await page.waitForFunction(() => document.body.dataset.ready === '1');
      return page;
    },
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// Drops files from the disk onto the page, as a user drags them from a file manager: the files
// are the browser's disk-backed File objects, handed over in a drop event.
export async function dropFiles(page, paths) {
  const input = await page.evaluateHandle(() => {
    const element = document.createElement('input');
    element.type = 'file';
    element.multiple = true;
    element.hidden = true;
    document.body.appendChild(element);
    return element;
  });
  await input.setInputFiles(paths);
  await page.evaluate((element) => {
    const transfer = new DataTransfer();
    for (const file of element.files) transfer.items.add(file);
    element.remove();
    const target = document.getElementById('sbImage');
    target.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true}));
    target.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
  }, input);
}

export async function pickLibrary(page, paths) {
  await page.setInputFiles('#openPicker', paths);
}

export async function label(page, id) {
  return page.textContent('#' + id);
}

export async function waitForLabel(page, id, text) {
  await page.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, text],
    {timeout: 60000});
}

// Runs a menu command and returns the bytes of the download it makes.
export async function downloadOf(page, run) {
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60000}), run()]);
  const file = await download.path();
  return {name: download.suggestedFilename(), bytes: fs.readFileSync(file)};
}

export async function menu(page, top, item) {
  await page.click('#' + top);
  await page.click('#' + item);
}

export function unzip(bytes) {
  const files = fflate.unzipSync(new Uint8Array(bytes));
  return Object.fromEntries(Object.entries(files).filter(([name]) => !name.endsWith('/')));
}

// Every file under folder as relative name → bytes.
export function readTree(folder, prefix = '') {
  const out = {};
  for (const name of fs.readdirSync(folder).sort()) {
    const full = path.join(folder, name);
    if (fs.statSync(full).isDirectory()) Object.assign(out, readTree(full, prefix + name + '/'));
    else out[prefix + name] = new Uint8Array(fs.readFileSync(full));
  }
  return out;
}

// A library (type 1 or 2) of records {width, height, x, y, pixels (bottom row first)} and its index.
export function writeLibrary(folder, name, records, type = 1) {
  const header = type === 2 ? 1084 : 1080;
  const indexHeader = type === 2 ? 52 : 48;
  const recordHead = type === 2 ? 12 : 8;
  let size = header;
  for (const r of records) size += recordHead + r.width * r.height;
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  if (type === 2) bytes[0] = 0x19;
  view.setUint32(44, records.length, true);
  const offsets = [];
  let at = header;
  for (const r of records) {
    offsets.push(at);
    view.setUint16(at, r.width, true);
    view.setUint16(at + 2, r.height, true);
    view.setInt16(at + 4, r.x || 0, true);
    view.setInt16(at + 6, r.y || 0, true);
    bytes.set(r.pixels || new Uint8Array(r.width * r.height), at + recordHead);
    at += recordHead + r.width * r.height;
  }
  const index = new Uint8Array(indexHeader + 4 * offsets.length);
  const indexView = new DataView(index.buffer);
  indexView.setUint32(44, offsets.length, true);
  offsets.forEach((o, i) => indexView.setUint32(indexHeader + 4 * i, o, true));
  const library = path.join(folder, name + '.wil');
  fs.writeFileSync(library, bytes);
  fs.writeFileSync(path.join(folder, name + '.wix'), index);
  return library;
}

// 65,535 small records of 1–16 × 1–16 pixels from a seeded generator, every 50th an empty slot.
export function writeLargeLibrary(folder) {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
  const records = [];
  for (let i = 0; i < 65535; ++i) {
    const empty = i % 50 === 49;
    const width = empty ? 1 : 1 + (next() % 16);
    const height = empty ? 1 : 1 + (next() % 16);
    const pixels = new Uint8Array(width * height);
    for (let p = 0; p < pixels.length; ++p) pixels[p] = next() & 255;
    records.push({width, height, x: (next() % 41) - 20, y: (next() % 41) - 20, pixels});
  }
  return writeLibrary(folder, 'Large', records);
}

// A PNG's pixels, non-interlaced, 8 bits a sample: indexed (one byte a pixel), RGB or RGBA.
export function decodePng(bytes) {
  const data = new Uint8Array(bytes);
  const view = new DataView(data.buffer, data.byteOffset);
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 1;
  let colourType = 0;
  const idat = [];
  let palette = null;
  while (at < data.length) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...data.subarray(at + 4, at + 8));
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      const h = new DataView(body.buffer, body.byteOffset);
      width = h.getUint32(0);
      height = h.getUint32(4);
      colourType = body[9];
      channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colourType];
      if (body[8] !== 8 || body[12] !== 0) throw new Error('not an 8-bit non-interlaced PNG');
    }
    if (type === 'IDAT') idat.push(body);
    if (type === 'PLTE') palette = body.slice();
    at += 12 + length;
  }
  const joined = new Uint8Array(idat.reduce((n, b) => n + b.length, 0));
  let o = 0;
  for (const b of idat) { joined.set(b, o); o += b.length; }
  const raw = fflate.unzlibSync(joined);
  const rowBytes = width * channels;
  const out = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (rowBytes + 1)];
    for (let x = 0; x < rowBytes; ++x) {
      const left = x >= channels ? out[y * rowBytes + x - channels] : 0;
      const up = y > 0 ? out[(y - 1) * rowBytes + x] : 0;
      const upLeft = x >= channels && y > 0 ? out[(y - 1) * rowBytes + x - channels] : 0;
      let value = raw[y * (rowBytes + 1) + 1 + x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[y * rowBytes + x] = value & 255;
    }
  }
  return {width, height, channels, colourType, palette, pixels: out};
}

// A PNG of 8-bit samples (colour type 3 indexed, 2 RGB) with filter 0 on every row.
export function encodePng(width, height, colourType, pixels, palette = null) {
  const channels = colourType === 3 ? 1 : 3;
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, 'latin1');
    Buffer.from(body).copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  const raw = new Uint8Array((width * channels + 1) * height);
  for (let y = 0; y < height; ++y) {
    raw.set(pixels.subarray(y * width * channels, (y + 1) * width * channels),
      y * (width * channels + 1) + 1);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    ...(palette ? [chunk('PLTE', palette)] : []), chunk('IDAT', fflate.zlibSync(raw)),
    chunk('IEND', new Uint8Array(0))]);
}

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// The frames of a GIF as whole canvases of colour indexes: each frame's rectangle drawn on a
// canvas cleared to index 0 (the files here replace each frame by the next), the transparent
// index left as the clear one; with each frame's delay.
// Decodes an animated GIF into what a viewer shows: each frame drawn over the canvas the one before
// left (by its disposal), as RGBA, its colours taken from its own table or the global one; a
// pixel nothing has drawn yet is 0, 0, 0, 0. Two writers that encode the same pictures differently
// (whole frames, or only the rectangles that changed) decode to the same canvases.
export function decodeGif(bytes) {
  const b = new Uint8Array(bytes);
  const width = b[6] | (b[7] << 8);
  const height = b[8] | (b[9] << 8);
  const tableAt = (at, packed) => ({at, size: packed & 0x80 ? 2 << (packed & 7) : 0});
  const global = tableAt(13, b[10]);
  let at = 13 + 3 * global.size;
  const frames = [];
  let delay = 0;
  let transparent = -1;
  let disposal = 0;
  let canvas = new Uint8Array(width * height * 4);
  while (at < b.length && b[at] !== 0x3b) {
    if (b[at] === 0x21) {
      if (b[at + 1] === 0xf9) {
        disposal = (b[at + 3] >> 2) & 7;
        delay = b[at + 4] | (b[at + 5] << 8);
        transparent = b[at + 3] & 1 ? b[at + 6] : -1;
      }
      at += 2;
      while (b[at] !== 0) at += b[at] + 1;
      at += 1;
      continue;
    }
    if (b[at] !== 0x2c) throw new Error('unexpected GIF block ' + b[at]);
    const x = b[at + 1] | (b[at + 2] << 8);
    const y = b[at + 3] | (b[at + 4] << 8);
    const w = b[at + 5] | (b[at + 6] << 8);
    const h = b[at + 7] | (b[at + 8] << 8);
    const packed = b[at + 9];
    if (packed & 0x40) throw new Error('interlaced GIF frame');
    const local = tableAt(at + 10, packed);
    const table = local.size ? local : global;
    at += 10 + 3 * local.size;
    const minimum = b[at++];
    const data = [];
    while (b[at] !== 0) {
      for (let i = 1; i <= b[at]; ++i) data.push(b[at + i]);
      at += b[at] + 1;
    }
    at += 1;
    const indexes = lzwDecode(data, minimum, w * h);
    const before = canvas.slice();
    for (let row = 0; row < h; ++row) {
      for (let column = 0; column < w; ++column) {
        const value = indexes[row * w + column];
        if (value === transparent || x + column >= width || y + row >= height) continue;
        const to = ((y + row) * width + x + column) * 4;
        const from = table.at + 3 * value;
        canvas.set([b[from], b[from + 1], b[from + 2], 255], to);
      }
    }
    frames.push({delay, canvas: canvas.slice()});
    if (disposal === 2) {
      for (let row = y; row < Math.min(height, y + h); ++row) {
        canvas.fill(0, (row * width + x) * 4, (row * width + Math.min(width, x + w)) * 4);
      }
    } else if (disposal === 3) {
      canvas = before;
    }
    transparent = -1;
    disposal = 0;
  }
  return {width, height, frames};
}

function lzwDecode(data, minimum, count) {
  const clear = 1 << minimum;
  const end = clear + 1;
  let size = minimum + 1;
  let table = [];
  const reset = () => {
    table = [];
    for (let i = 0; i < clear; ++i) table.push([i]);
    table.push([], []);
    size = minimum + 1;
  };
  reset();
  const out = [];
  let previous = null;
  let bit = 0;
  while (out.length < count && bit + size <= data.length * 8) {
    let code = 0;
    for (let i = 0; i < size; ++i, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;
    if (code === clear) {
      reset();
      previous = null;
      continue;
    }
    if (code === end) break;
    let entry;
    if (code < table.length) {
      entry = table[code];
      if (previous) table.push([...previous, entry[0]]);
    } else {
      entry = [...previous, previous[0]];
      table.push(entry);
    }
    out.push(...entry);
    previous = entry;
    if (table.length === 1 << size && size < 12) ++size;
  }
  return out;
}

// An 8-bit BMP's size, palette (RGB triples) and indexes, top row first.
export function decodeBmp(bytes) {
  const data = new Uint8Array(bytes);
  const view = new DataView(data.buffer, data.byteOffset);
  const pixelsAt = view.getUint32(10, true);
  const headerSize = view.getUint32(14, true);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  if (view.getUint16(28, true) !== 8) throw new Error('not an 8-bit BMP');
  const palette = new Uint8Array(768);
  for (let i = 0; i < 256; ++i) {
    const q = 14 + headerSize + i * 4;
    if (q + 3 > pixelsAt) break;
    palette[i * 3] = data[q + 2];
    palette[i * 3 + 1] = data[q + 1];
    palette[i * 3 + 2] = data[q];
  }
  const stride = (width + 3) & ~3;
  const indexes = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const from = pixelsAt + (height - 1 - y) * stride;
    indexes.set(data.subarray(from, from + width), y * width);
  }
  return {width, height, palette, indexes};
}

export {fs, path};
