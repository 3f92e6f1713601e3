// The page's worker: runs the core (vorl-core.wasm) and reads the user's files in place.
//
// The user's files are mounted at /in through a small file system of our own (PickedFiles): a
// read takes slices of the browser's File with FileReaderSync (and the open streams the file past
// the core's walk), so a 2 GB library is never copied into memory. Writes (the edits) never reach the user's file: they go into
// 64 KiB pages kept beside it, which later reads see, and saving builds the new file as a Blob of
// the original's slices and those pages. Exports are written by the core into /out in the
// module's memory, read back from there and removed.
'use strict';

var exports = {};  // gifenc is published as a CommonJS file
importScripts('vorl-core.js', 'fflate.js', 'gifenc.js');
const MakeGif = exports.GIFEncoder;

const kPageBytes = 65536;
let core = null;
let FS = null;
let reader = null;
let mounted = null;  // {files: Map name → node}
let libraryName = '';

// ---- the file system over the picked files ----

// Each read of a browser's File costs a millisecond or more whatever its length (a round trip to
// the browser's own process; a 64-byte read about a third of a 1 MiB one), so the file is read in
// aligned windows, the last few kept: large ones (4 MiB) for the walk's blocks through small
// records, whose neighbouring images' pixels then come from the same read; small ones (64 KiB)
// for a short read (a head between large records, one record's pixels), so that walking a
// library of large records reads its heads, not the whole file.
const kLargeWindow = 4 << 20;
const kSmallWindow = 64 << 10;
const kWindowsKept = 8;

function fileWindow(node, size, number) {
  const key = (size === kLargeWindow ? 'L' : 'S') + number;
  let bytes = node.windows.get(key);
  if (bytes) {
    node.windows.delete(key);  // most recently used last
  } else {
    const start = number * size;
    bytes = new Uint8Array(reader.readAsArrayBuffer(node.file.slice(start, start + size)));
    node.bytesRead += bytes.length;
    ++node.reads;
    if (node.windows.size >= kWindowsKept) node.windows.delete(node.windows.keys().next().value);
  }
  node.windows.set(key, bytes);
  return bytes;
}

// The file's own bytes from position to end (within the file) into `into` at offset.
function readOriginal(node, into, offset, position, end) {
  for (let at = position; at < end;) {
    // A large window already read serves any read; otherwise the read's length picks the size.
    let size = end - at > kSmallWindow ? kLargeWindow : kSmallWindow;
    if (node.windows.has('L' + Math.floor(at / kLargeWindow))) size = kLargeWindow;
    const number = Math.floor(at / size);
    const bytes = fileWindow(node, size, number);
    const from = at - number * size;
    const count = Math.min(end - at, bytes.length - from);
    if (count <= 0) break;  // the file got shorter since it was picked
    into.set(bytes.subarray(from, from + count), offset + (at - position));
    at += count;
  }
}

// The bytes of the file as edited: the original's, with the written pages over them.
function readEdited(node, into, offset, length, position) {
  const end = Math.min(position + length, node.size);
  if (position >= end) return 0;
  const count = end - position;
  readOriginal(node, into, offset, position, end);
  for (let page = Math.floor(position / kPageBytes); page * kPageBytes < end; ++page) {
    const bytes = node.pages.get(page);
    if (!bytes) continue;
    const pageStart = page * kPageBytes;
    const from = Math.max(position, pageStart);
    const to = Math.min(end, pageStart + kPageBytes);
    into.set(bytes.subarray(from - pageStart, to - pageStart), offset + (from - position));
  }
  return count;
}

const PickedFiles = {
  mount(mount) {
    const root = PickedFiles.createNode(null, '/', 16384 | 511, null);
    for (const file of mount.opts.files) {
      PickedFiles.createNode(root, file.name, 32768 | 438, file);
    }
    return root;
  },
  createNode(parent, name, mode, file) {
    const node = FS.createNode(parent, name, mode);
    node.node_ops = PickedFiles.node_ops;
    node.stream_ops = PickedFiles.stream_ops;
    node.timestamp = file ? file.lastModified : Date.now();
    if (file) {
      node.file = file;
      node.size = file.size;
      node.pages = new Map();
      node.windows = new Map();
      node.bytesRead = 0;  // how much of the file was read, and in how many reads (tests, bench)
      node.reads = 0;
    } else {
      node.contents = {};
    }
    if (parent) parent.contents[name] = node;
    return node;
  },
  node_ops: {
    getattr(node) {
      return {
        dev: 1, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0,
        size: node.file ? node.size : 4096, atime: new Date(node.timestamp),
        mtime: new Date(node.timestamp), ctime: new Date(node.timestamp), blksize: 4096,
        blocks: Math.ceil((node.file ? node.size : 4096) / 4096),
      };
    },
    setattr(node, attr) {
      if (attr.mode !== undefined) node.mode = attr.mode;
      // The picked files keep their length: no edit of the core changes a library's length.
      if (attr.size !== undefined && attr.size !== node.size) throw new FS.ErrnoError(1);
    },
    lookup() { throw new FS.ErrnoError(44); },
    mknod() { throw new FS.ErrnoError(63); },
    rename() { throw new FS.ErrnoError(63); },
    unlink() { throw new FS.ErrnoError(63); },
    rmdir() { throw new FS.ErrnoError(63); },
    readdir(node) { return ['.', '..', ...Object.keys(node.contents)]; },
    symlink() { throw new FS.ErrnoError(63); },
    readlink() { throw new FS.ErrnoError(28); },
  },
  stream_ops: {
    read(stream, buffer, offset, length, position) {
      return readEdited(stream.node, buffer, offset, length, position);
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (position + length > node.size) throw new FS.ErrnoError(27);  // EFBIG: no growing
      for (let done = 0; done < length;) {
        const at = position + done;
        const page = Math.floor(at / kPageBytes);
        let bytes = node.pages.get(page);
        if (!bytes) {
          bytes = new Uint8Array(kPageBytes);
          readEdited(node, bytes, 0, kPageBytes, page * kPageBytes);
          node.pages.set(page, bytes);
        }
        const inPage = at - page * kPageBytes;
        const count = Math.min(length - done, kPageBytes - inPage);
        bytes.set(buffer.subarray(offset + done, offset + done + count), inPage);
        done += count;
      }
      return length;
    },
    llseek(stream, offset, whence) {
      let position = offset;
      if (whence === 1) position += stream.position;
      else if (whence === 2) position += stream.node.size;
      if (position < 0) throw new FS.ErrnoError(28);
      return position;
    },
  },
};

// The file as edited, as a Blob: slices of the original between the written pages.
function editedBlob(node) {
  const parts = [];
  let at = 0;
  for (const page of [...node.pages.keys()].sort((a, b) => a - b)) {
    const start = page * kPageBytes;
    if (start > at) parts.push(node.file.slice(at, start));
    const end = Math.min(node.size, start + kPageBytes);
    parts.push(node.pages.get(page).subarray(0, end - start));
    at = end;
  }
  if (at < node.size) parts.push(node.file.slice(at));
  return new Blob(parts, {type: 'application/octet-stream'});
}

// ---- opening: the walk fed from the file ----
//
// The core walks the record heads (LibraryWalk) and says where it wants bytes next; it takes every
// head in what it is handed. While the records are small the walk needs every byte of the file, and
// a read of a browser's File costs a millisecond or more whatever its length, so the file is then
// read as one stream from the walk's position: the browser reads ahead while the walk takes heads,
// and each chunk is copied once into a staging buffer in the module's memory (4 MiB; the stream
// keeps little more queued), never the whole file. (Two or three streams of consecutive segments
// read at once were slower here than one.) Where a record is large the stream is dropped and the
// walk's next head is read on its own (a small window), so a library of large records is read at
// its heads only, and a large record among small ones costs a new stream, not its bytes.
const kStageBytes = 4 << 20;
const kStreamBelowGap = 256 << 10;  // short reads this close together: the records are small
const kSkipWithinStream = 1 << 20;  // farther than this past the stream: a new stream

// The file from a position on, chunk after chunk as the browser reads it; where a File has no
// stream(), large windows read one after another. Where the stream takes a buffer of ours to fill
// (a byte stream's BYOB reader), one buffer of kFeedBytes goes back and forth: a stream that hands
// out a new buffer for each chunk has the page take fresh memory all through the file, which in a
// new page costs more than the reading (a 150 MB walk took about 900 ms that way, 250 ms this way).
const kFeedBytes = 16 << 20;

class StreamFeed {
  constructor(file, at) {
    this.file = file;
    this.reader = null;
    this.buffer = null;  // the BYOB reader's buffer, between reads
    if (typeof file.stream === 'function') {
      const stream = file.slice(at).stream();
      try {
        this.reader = stream.getReader({mode: 'byob'});
        this.buffer = new ArrayBuffer(kFeedBytes);
      } catch (error) {  // not a byte stream here: the chunks the browser hands out
        this.reader = stream.getReader();
      }
    }
    this.at = at;  // the file position of the next byte the feed gives
    this.next = at;  // without a stream: where the next window starts
    this.rest = null;
    this.pieces = 0;
    this.bytes = 0;
  }
  // The next chunk, or null at the end of the file.
  async piece() {
    if (this.rest) {
      const rest = this.rest;
      this.rest = null;
      return rest;
    }
    let value;
    if (this.reader && this.buffer) {
      // The chunk before is copied out by now: its buffer is filled again.
      const read = await this.reader.read(new Uint8Array(this.buffer));
      if (read.done || !read.value) return null;
      value = read.value;
      this.buffer = value.buffer;
    } else if (this.reader) {
      const read = await this.reader.read();
      if (read.done) return null;
      value = read.value;
    } else {
      if (this.next >= this.file.size) return null;
      value = new Uint8Array(reader.readAsArrayBuffer(this.file.slice(this.next, this.next + kLargeWindow)));
      if (!value.length) return null;
      this.next += value.length;
    }
    ++this.pieces;
    this.bytes += value.length;
    return value;
  }
  cancel() {
    if (this.reader) this.reader.cancel().catch(() => {});
  }
}

async function walkLibrary(node) {
  const stats = {streams: 0, streamPieces: 0, streamBytes: 0, waitMs: 0};
  const stage = core._malloc(kStageBytes);
  let stageStart = 0;  // the file's bytes [stageStart, stageEnd) lie at stage
  let stageEnd = 0;
  let feed = null;
  let lastShort = -Infinity;  // where the last head read on its own was
  const dropFeed = () => {
    if (!feed) return;
    feed.cancel();
    stats.streamPieces += feed.pieces;
    stats.streamBytes += feed.bytes;
    node.bytesRead += feed.bytes;
    feed = null;
  };
  // Fills the stage from the feed with the file's bytes from position on, as far as it holds;
  // returns how many there are (fewer than wanted only at the file's end).
  const fromFeed = async (position) => {
    if (position < stageEnd) {
      heap().copyWithin(stage, stage + (position - stageStart), stage + (stageEnd - stageStart));
    } else {
      stageEnd = position;  // the walk stepped past the stage: the feed's bytes before are dropped
    }
    stageStart = position;
    while (stageEnd - stageStart < kStageBytes) {
      const asked = performance.now();
      let piece = await feed.piece();
      stats.waitMs += performance.now() - asked;  // the browser's reading, for the bench
      if (!piece) break;
      const skip = stageEnd - feed.at;
      if (skip >= piece.length) {
        feed.at += piece.length;
        continue;
      }
      if (skip > 0) {
        piece = piece.subarray(skip);
        feed.at += skip;
      }
      const part = piece.subarray(0, kStageBytes - (stageEnd - stageStart));
      heap().set(part, stage + (stageEnd - stageStart));
      stageEnd += part.length;
      feed.at += part.length;
      if (part.length < piece.length) feed.rest = piece.subarray(part.length);
    }
    return stageEnd - position;
  };
  try {
    for (;;) {
      const wanted = call('vorl_walk_wanted', [], []);
      if (wanted <= 0) break;
      const position = call('vorl_walk_position', [], []);
      if (feed && position > Math.max(feed.at, stageEnd) + kSkipWithinStream) dropFeed();
      if (!feed && (wanted > kSmallWindow || position - lastShort < kStreamBelowGap)) {
        feed = new StreamFeed(node.file, position);
        ++stats.streams;
        stageStart = stageEnd = position;
      }
      let got;
      try {
        if (feed) {
          got = await fromFeed(position);
        } else {
          // The head on its own: the rest of its small window (more heads when they are close).
          const windowEnd = Math.min(node.size, (Math.floor(position / kSmallWindow) + 1) * kSmallWindow);
          got = Math.min(node.size - position, Math.max(wanted, windowEnd - position));
          readOriginal(node, heap(), stage, position, position + got);
          stageStart = position;
          stageEnd = position + got;
          lastShort = position;
        }
      } catch (error) {
        got = -1;  // the file cannot be read (gone, or changed since it was picked)
      }
      call('vorl_walk_take', ['number', 'number'], [stage, got]);
    }
  } finally {
    dropFeed();
    core._free(stage);
  }
  return stats;
}

// ---- reading results out of the module ----

const heap = () => core.HEAPU8;
const i32 = (pointer, count) => Array.from(new Int32Array(heap().buffer, pointer, count));
const text = (pointer) => core.UTF8ToString(pointer);

function call(name, types, args, returns = 'number') {
  return core.ccall(name, returns, types, args);
}

// Copies count rows of width bytes (a picture with padded rows) out of the module.
function rowsOut(pointer, width, height, stride) {
  const out = new Uint8Array(width * height);
  const bytes = heap();
  for (let y = 0; y < height; ++y) {
    out.set(bytes.subarray(pointer + y * stride, pointer + y * stride + width), y * width);
  }
  return out;
}

function state() {
  const s = i32(call('vorl_state', [], []), 14);
  const width = call('vorl_picture_width', [], []);
  const height = call('vorl_picture_height', [], []);
  return {
    open: s[0] === 1, type: s[1], lastIndex: s[2], position: s[3], width: s[4], height: s[5],
    placementX: s[6], placementY: s[7], empty: s[8] === 1, prevEnabled: s[9] === 1,
    nextEnabled: s[10] === 1, invert: s[13] === 1,
    picture: {width, height, pixels: rowsOut(s[11], width, height, s[12])},
    edited: mounted ? mounted.library.pages.size > 0 : false,
  };
}

function removeTree(path) {
  if (!FS.analyzePath(path).exists) return;
  const stat = FS.stat(path);
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(path + '/' + name);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// Every file under path, as [relative name, bytes], in the tree's order.
function collectTree(path, prefix = '') {
  const files = [];
  const names = FS.readdir(path).filter((n) => n !== '.' && n !== '..');
  names.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  for (const name of names) {
    const full = path + '/' + name;
    if (FS.isDir(FS.stat(full).mode)) files.push(...collectTree(full, prefix + name + '/'));
    else files.push([prefix + name, FS.readFile(full)]);
  }
  return files;
}

// ---- indexed PNG (the browser's encoders cannot keep palette indexes) ----

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

// An 8-bit indexed PNG of rows (each row: width palette indexes), palette as 768 bytes of RGB.
function indexedPng(width, height, palette, rowAt) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;  // bits per index
  header[9] = 3;  // indexed colour
  const raw = new Uint8Array((width + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(rowAt(y), y * (width + 1) + 1);  // filter 0: none
  const signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
  return new Blob([signature, pngChunk('IHDR', header), pngChunk('PLTE', palette),
    pngChunk('IDAT', fflate.zlibSync(raw, {level: 6})), pngChunk('IEND', new Uint8Array(0))],
  {type: 'image/png'});
}

const isPng = (bytes) => bytes.length >= 8 &&
  [137, 80, 78, 71, 13, 10, 26, 10].every((value, i) => bytes[i] === value);

// Reads a PNG far enough to import it: its size, its kind, and for an indexed one of 1, 2, 4 or
// 8 bits (not interlaced) its indexes. Anything malformed gives an empty result, which the core
// then refuses as a bitmap that is not valid.
function readPng(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  let header = null;
  const data = [];
  while (at + 12 <= bytes.length) {
    const length = view.getUint32(at);
    if (length > bytes.length - at - 12) return null;
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR' && length >= 13) {
      header = {width: view.getUint32(at + 8), height: view.getUint32(at + 12), depth: body[8],
        colourType: body[9], interlace: body[12]};
    }
    if (type === 'IDAT') data.push(body);
    if (type === 'IEND') break;
    at += 12 + length;
  }
  if (!header || header.width < 1 || header.height < 1 || header.width > 16384 ||
      header.height > 16384) return null;
  if (header.colourType !== 3 || header.interlace !== 0 || ![1, 2, 4, 8].includes(header.depth)) {
    return {...header, indexes: null};
  }
  const joined = new Uint8Array(data.reduce((n, d) => n + d.length, 0));
  let o = 0;
  for (const d of data) { joined.set(d, o); o += d.length; }
  let raw;
  try { raw = fflate.unzlibSync(joined); } catch (error) { return null; }
  const rowBytes = Math.ceil(header.width * header.depth / 8);
  if (raw.length < (rowBytes + 1) * header.height) return null;
  const rows = new Uint8Array(rowBytes * header.height);
  const bpp = 1;  // filters work on whole bytes; an index is at most one byte
  for (let y = 0; y < header.height; ++y) {
    const filter = raw[y * (rowBytes + 1)];
    for (let x = 0; x < rowBytes; ++x) {
      const left = x >= bpp ? rows[y * rowBytes + x - bpp] : 0;
      const up = y > 0 ? rows[(y - 1) * rowBytes + x] : 0;
      const upLeft = x >= bpp && y > 0 ? rows[(y - 1) * rowBytes + x - bpp] : 0;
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
      } else if (filter !== 0) return null;
      rows[y * rowBytes + x] = value & 255;
    }
  }
  const indexes = new Uint8Array(header.width * header.height);
  const perByte = 8 / header.depth;
  for (let y = 0; y < header.height; ++y) {
    for (let x = 0; x < header.width; ++x) {
      const byte = rows[y * rowBytes + Math.floor(x / perByte)];
      const shift = 8 - header.depth * (1 + (x % perByte));
      indexes[y * header.width + x] = (byte >> shift) & ((1 << header.depth) - 1);
    }
  }
  return {...header, indexes};
}

// A BMP of the PNG's size: 8 bits with its indexes, or 24 bits (no pixels) for any other kind.
function pngAsBmp(bytes) {
  const png = readPng(bytes);
  if (!png) return new Uint8Array([66, 77]);  // not a valid bitmap either
  const eight = png.indexes !== null;
  const stride = eight ? (png.width + 3) & ~3 : (png.width * 3 + 3) & ~3;
  const pixelsAt = 54 + (eight ? 1024 : 0);
  const out = new Uint8Array(pixelsAt + stride * png.height);
  const view = new DataView(out.buffer);
  out[0] = 66;
  out[1] = 77;
  view.setUint32(2, out.length, true);
  view.setUint32(10, pixelsAt, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, png.width, true);
  view.setInt32(22, png.height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, eight ? 8 : 24, true);
  if (eight) {
    view.setUint32(46, 256, true);
    for (let y = 0; y < png.height; ++y) {
      out.set(png.indexes.subarray(y * png.width, (y + 1) * png.width),
        pixelsAt + (png.height - 1 - y) * stride);
    }
  }
  return out;
}

function palette() {
  return heap().slice(call('vorl_palette', [], []), call('vorl_palette', [], []) + 768);
}

// ---- the operations the page asks for ----

const operations = {
  async start() {
    // A worker that cannot read a file by slices synchronously cannot serve the core's reads.
    if (typeof FileReaderSync !== 'function') {
      return {missing: 'it cannot read a file in a worker (FileReaderSync)'};
    }
    core = await VorlCore();
    FS = core.FS;
    reader = new FileReaderSync();
    FS.mkdir('/in');
    FS.mkdir('/out');
    return {palette: palette()};
  },

  // files: the picked or dropped files; the library is the one named libraryName, shown with Skip
  // Empty Slots and Invert Background as the page's check boxes stand. The result
  // tells how the opening went (reads and bytes of the library, milliseconds a phase) for the bench.
  async open({files, library, skipEmpty = true, invert = false}) {
    call('vorl_close', [], []);
    if (mounted) FS.unmount('/in');
    mounted = null;
    FS.mount(PickedFiles, {files}, '/in');
    const node = FS.lookupPath('/in/' + library).node;
    mounted = {library: node};
    libraryName = library;
    const started = performance.now();
    let ok = call('vorl_open_begin', ['string', 'string'], ['/in/' + library, library]);
    const begun = performance.now();
    let stats = null;
    if (ok) {
      // The window's check boxes as they stand, ticked before any library was open.
      call('vorl_set_skip_empty', ['number'], [skipEmpty ? 1 : 0]);
      call('vorl_set_invert', ['number'], [invert ? 1 : 0]);
      const streamed = await walkLibrary(node);
      const walked = performance.now();
      ok = call('vorl_open_finish', [], []);
      stats = {headerMs: begun - started, walkMs: walked - begun,
        firstImageMs: performance.now() - walked, ...streamed,
        reads: node.reads, bytesRead: node.bytesRead};
    }
    if (!ok) {
      const message = text(call('vorl_message', [], []));
      FS.unmount('/in');
      mounted = null;
      return {ok: false, message};
    }
    // What the window says of a file cut short, in its words; empty when there is nothing to say.
    const notice = text(call('vorl_message', [], []));
    // The index beside the library, found as the desktop finds it (whatever the case of "wix").
    const stem = library.slice(0, -3);
    const index = files.find((f) => f.name === stem + 'wix') ||
      files.find((f) => f.name.length === library.length && f.name.slice(0, -3) === stem &&
        f.name.slice(-3).toLowerCase() === 'wix');
    return {ok: true, index: index ? index.name : '', state: state(), stats, notice};
  },

  step({how, value}) {
    const calls = {
      next: ['vorl_next', [], []], prev: ['vorl_prev', [], []],
      jump: ['vorl_jump', ['number'], [value]], position: ['vorl_set_position', ['number'], [value]],
      invert: ['vorl_set_invert', ['number'], [value ? 1 : 0]],
      skip: ['vorl_set_skip_empty', ['number'], [value ? 1 : 0]],
    };
    const [name, types, args] = calls[how];
    call(name, types, args);
    return state();
  },

  state() { return state(); },

  bytesRead() { return mounted ? mounted.library.bytesRead : 0; },

  cells({first, last, cell}) {
    const out = [];
    for (let image = first; image <= last; ++image) {
      const pointer = call('vorl_cell', ['number', 'number'], [image, cell]);
      if (!pointer) return {error: text(call('vorl_text', [], [])), cells: out};
      const [empty, width, height, stride, pixels] = i32(pointer, 5);
      out.push({image, empty: empty === 1, width, height,
        pixels: rowsOut(pixels, width, height, stride)});
    }
    return {cells: out};
  },

  exportShown({name, format}) {
    removeTree('/out/x');
    FS.mkdir('/out/x');
    const ok = call('vorl_export_shown', ['string'], ['/out/x/' + name + '.bmp']);
    const message = text(call('vorl_text', [], []));
    if (!ok) {
      removeTree('/out/x');
      return {error: message};
    }
    const files = collectTree('/out/x');
    removeTree('/out/x');
    if (format === 'png') {
      const s = state();
      const {width, height, pixels} = s.picture;
      const png = indexedPng(width, height, palette(),
        (y) => pixels.subarray(y * width, (y + 1) * width));
      const placement = files.find(([n]) => n.startsWith('Placements/'));
      return {files: [[name + '.png', png], placement]};
    }
    return {files};
  },

  exportRange({first, last, offset}) {
    removeTree('/out/range');
    FS.mkdir('/out/range');
    const written = call('vorl_export_range', ['number', 'number', 'number', 'string'],
      [first, last, offset, '/out/range']);
    const message = text(call('vorl_text', [], []));
    if (written < 0) {
      removeTree('/out/range');
      return {error: message};
    }
    const entries = {};
    for (const [name, bytes] of collectTree('/out/range')) entries[name] = [bytes, {level: 1}];
    removeTree('/out/range');
    // Folders too, so an empty range still unpacks into its folder 0.
    entries['0/'] = entries['0/'] || new Uint8Array(0);
    return {zip: new Blob([fflate.zipSync(entries)], {type: 'application/zip'}), written};
  },

  sheet({first, last, columns, cell, invert, name}) {
    const size = call('vorl_sheet_begin',
      ['number', 'number', 'number', 'number', 'number', 'string'],
      [first, last, columns, cell, invert ? 1 : 0, name]);
    if (!size) return {error: text(call('vorl_text', [], []))};
    const [width, height, rows] = i32(size, 3);
    const layoutPitch = cell + 12 + 4;  // the layout's PitchY: cell, label strip, gap
    const bands = [];
    for (let row = 0; row < rows; ++row) {
      const band = call('vorl_sheet_row', ['number'], [row]);
      if (!band) return {error: text(call('vorl_text', [], []))};
      const [w, h, stride, pixels] = i32(band, 4);
      bands.push(rowsOut(pixels, w, h, stride));
    }
    // The sheet's top gap, then each band (a row of cells and the gap under it); the gap's rows
    // are the band's last, all background.
    const gapRow = bands.length ? bands[0].subarray((layoutPitch - 1) * width, layoutPitch * width)
      : new Uint8Array(width);
    const png = indexedPng(width, height, palette(), (y) => {
      if (y < 4) return gapRow;
      const band = Math.floor((y - 4) / layoutPitch);
      const line = (y - 4) % layoutPitch;
      return bands[band].subarray(line * width, (line + 1) * width);
    });
    const atlas = text(call('vorl_sheet_atlas', [], []));
    return {png, atlas};
  },

  animation({first, last, placements, invert}) {
    const [canvasWidth, canvasHeight, count] =
      i32(call('vorl_animation_layout', ['number', 'number', 'number'],
        [first, last, placements ? 1 : 0]), 5);
    const frames = [];
    for (let k = 0; k < count; ++k) {
      const [width, height, stride, pixels, x, y, image] =
        i32(call('vorl_animation_frame', ['number', 'number'], [k, invert ? 1 : 0]), 7);
      frames.push({image, x, y, width, height, pixels: rowsOut(pixels, width, height, stride)});
    }
    return {canvasWidth, canvasHeight, frames};
  },

  // An animated GIF of the frames: the built-in palette, index 0 transparent, each frame on its
  // own canvas-sized picture (what lies outside it transparent), delay in hundredths of a second.
  gif({first, last, placements, invert, hundredths, plays}) {
    const layout = operations.animation({first, last, placements, invert});
    const gif = MakeGif();
    const rgb = palette();
    const table = [];
    for (let i = 0; i < 256; ++i) table.push([rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]]);
    for (const frame of layout.frames) {
      const canvas = new Uint8Array(layout.canvasWidth * layout.canvasHeight);
      for (let y = 0; y < frame.height; ++y) {
        canvas.set(frame.pixels.subarray(y * frame.width, (y + 1) * frame.width),
          (frame.y + y) * layout.canvasWidth + frame.x);
      }
      gif.writeFrame(canvas, layout.canvasWidth, layout.canvasHeight, {
        palette: table, delay: hundredths * 10, transparent: true, transparentIndex: 0,
        repeat: plays === 0 ? 0 : plays, dispose: 2,
      });
    }
    gif.finish();
    return {gif: new Blob([gif.bytes()], {type: 'image/gif'}), frames: layout.frames.length};
  },

  placement({axis, value}) {
    const ok = call('vorl_edit_placement', ['number', 'number'], [axis, value]);
    return {ok: ok === 1, message: text(call('vorl_text', [], [])), state: state()};
  },

  // Import of a picked BMP or PNG: it is placed with its placement file (when given) in /out/import,
  // as Placements/<name>.txt beside it, where the core looks for it.
  importBitmap({bitmap, placement}) {
    removeTree('/out/import');
    FS.mkdir('/out/import');
    FS.mkdir('/out/import/Placements');
    const path = '/out/import/' + bitmap.name;
    let bytes = new Uint8Array(reader.readAsArrayBuffer(bitmap));
    // An indexed PNG is handed to the core as the 8-bit BMP of the same indexes; any other PNG as a
    // 24-bit one of its size, which the core refuses by its depth as it refuses such a BMP.
    if (isPng(bytes)) bytes = pngAsBmp(bytes);
    FS.writeFile(path, bytes);
    if (placement) {
      const stem = bitmap.name.length >= 4 ? bitmap.name.slice(0, -4) : '';
      FS.writeFile('/out/import/Placements/' + stem + '.txt',
        new Uint8Array(reader.readAsArrayBuffer(placement)));
    }
    const result = call('vorl_import', ['string'], [path]);
    let message = text(call('vorl_text', [], []));
    removeTree('/out/import');
    message = message.split(path).join(bitmap.name);
    return {result, message, state: state()};
  },

  remap({start, end, lines}) {
    const done = call('vorl_remap', ['string', 'string', 'string'], [start, end, lines]);
    return {done, message: text(call('vorl_text', [], [])), state: state()};
  },

  mappingLine({slot, index}) {
    return text(call('vorl_mapping_line', ['number', 'number'], [slot, index]));
  },

  zip({entries}) {
    const files = {};
    for (const [name, bytes] of entries) files[name] = [bytes, {level: 1}];
    return new Blob([fflate.zipSync(files)], {type: 'application/zip'});
  },

  parseInteger({text: typed}) {
    const cell = core._malloc(4);
    const ok = call('vorl_parse_integer', ['string', 'number'], [typed, cell]);
    const value = new Int32Array(heap().buffer, cell, 1)[0];
    core._free(cell);
    return ok ? {ok: true, value} : {ok: false};
  },

  fileName({number}) { return text(call('vorl_file_name', ['number'], [number])); },

  // The library as edited, for a download or for writing back.
  saved() {
    if (!mounted) return {error: 'No library is open.'};
    return {library: editedBlob(mounted.library), name: libraryName,
      edited: mounted.library.pages.size > 0};
  },
};

// One operation at a time, in the order asked: an open waits for its reads, and nothing may reach
// the core halfway through it.
let running = Promise.resolve();
self.onmessage = (event) => {
  const {id, op, args} = event.data;
  running = running.then(async () => {
    try {
      const result = await operations[op](args || {});
      self.postMessage({id, result});
    } catch (error) {
      self.postMessage({id, error: String(error && error.stack || error)});
    }
  });
};
