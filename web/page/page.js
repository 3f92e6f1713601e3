// The page: the main window's controls, the contact sheet and Play Range, over the core running in
// a worker (worker.js). Every reading and writing of the library is the core's; the page draws
// what it hands back and turns files into downloads. Nothing leaves the machine.
'use strict';

const $ = (id) => document.getElementById(id);

// ---- what the browser must offer ----

// The page needs a worker to run the core in, WebAssembly, and slices of the user's files; the
// worker checks what it needs itself (FileReaderSync). Anything missing is named to the user in
// place of the drop hint, instead of failing later. Writing a file back (File System Access), the
// file picker's handles, streams of a file and OffscreenCanvas are used where they exist, with a
// fallback where they do not.
function missingFeatures() {
  const missing = [];
  if (typeof Worker !== 'function') missing.push('web workers');
  if (typeof WebAssembly !== 'object') missing.push('WebAssembly');
  if (typeof Blob !== 'function' || typeof Blob.prototype.slice !== 'function') {
    missing.push('reading a file by slices (Blob.slice)');
  }
  return missing;
}

function cannotRun(why) {
  const text = `This browser cannot run the viewer: ${why}. A current Chrome, Edge, Firefox or ` +
    'Safari can.';
  $('dropHint').textContent = text;
  document.body.dataset.unsupported = text;
  for (const id of ['mnuOpen', 'mnuSaveLibrary', 'mnuSaveIndex']) $(id).disabled = true;
}

// A dialog element where the browser has none: shown and closed by its open attribute.
for (const dialog of document.querySelectorAll('dialog')) {
  if (typeof dialog.showModal !== 'function') {
    dialog.showModal = () => dialog.setAttribute('open', '');
    dialog.close = () => dialog.removeAttribute('open');
    Object.defineProperty(dialog, 'open', {get: () => dialog.hasAttribute('open')});
  }
}

// ---- the worker ----

const missing = missingFeatures();
const worker = missing.length ? null : new Worker('worker.js');
let nextId = 1;
const waiting = new Map();
if (worker) {
  worker.onmessage = (event) => {
    const {id, result, error} = event.data;
    const {resolve, reject} = waiting.get(id);
    waiting.delete(id);
    if (error) reject(new Error(error)); else resolve(result);
  };
}
function ask(op, args) {
  return new Promise((resolve, reject) => {
    if (!worker) {
      reject(new Error('The viewer cannot run in this browser.'));
      return;
    }
    const id = nextId++;
    waiting.set(id, {resolve, reject});
    worker.postMessage({id, op, args});
  });
}

// ---- state ----

let palette = null;      // 768 bytes of RGB
let shown = null;        // the worker's last state
let libraryFiles = [];   // what was picked or dropped
let libraryName = '';
let indexName = '';
let libraryHandle = null;  // a handle to write the library back, where the browser gives one
let zoom = 1;
let busy = false;
if (missing.length) cannotRun('it lacks ' + missing.join(', '));
const ready = ask('start').then((r) => {
  if (r.missing) {
    cannotRun(r.missing);
    return;
  }
  palette = r.palette;
  document.body.dataset.ready = '1';
}, (error) => {
  if (!missing.length) cannotRun('its worker did not start (' + error.message.split('\n')[0] + ')');
});

function roundHalfEven(value) {
  const floor = Math.floor(value);
  const diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return floor % 2 === 0 ? floor : floor + 1;
}

function stem(name) { return name.replace(/\.[^.]*$/, ''); }

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The input box: cancelling gives the default text, as the desktop's does.
function inputBox(title, prompt, defaultText) {
  const answer = window.prompt(title + '\n\n' + prompt, defaultText);
  return answer === null ? defaultText : answer;
}

async function parseInteger(text) {
  const r = await ask('parseInteger', {text});
  return r.ok ? r.value : null;
}

async function guarded(work) {
  if (busy) return;
  busy = true;
  document.body.classList.add('busy');
  try {
    await work();
  } catch (error) {
    window.alert(String(error.message || error));
  } finally {
    busy = false;
    document.body.classList.remove('busy');
  }
}

// ---- drawing the shown image ----

function pictureImageData(width, height, pixels) {
  const data = new ImageData(Math.max(width, 1), Math.max(height, 1));
  const out = new Uint32Array(data.data.buffer);
  const colours = new Uint32Array(256);
  for (let i = 0; i < 256; ++i) {
    colours[i] = (255 << 24) | (palette[i * 3 + 2] << 16) | (palette[i * 3 + 1] << 8) | palette[i * 3];
  }
  for (let i = 0; i < width * height; ++i) out[i] = colours[pixels[i]];
  return data;
}

function show(state) {
  shown = state;
  const canvas = $('imgItem');
  const {width, height, pixels} = state.picture;
  canvas.width = width;
  canvas.height = height;
  if (width > 0 && height > 0) {
    canvas.getContext('2d').putImageData(pictureImageData(width, height, pixels), 0, 0);
  }
  $('lblDimensions').textContent = `Dimensions : ${state.width} x ${state.height}` +
    (state.empty ? ' <empty slot>' : '');
  $('lblImageNumber').textContent = `Image : ${state.position} of ${state.lastIndex}`;
  $('lbl1').textContent = `Placement X : ${state.placementX}`;
  $('lbl2').textContent = `Placement Y : ${state.placementY}`;
  $('lblLibraryFormat').textContent = `Library Type : ${state.type}`;
  $('btnPrev').disabled = !state.prevEnabled;
  $('btnNext').disabled = !state.nextEnabled;
  const bar = $('sbImageSelect');
  bar.max = String(state.lastIndex);
  bar.value = String(state.position);
  bar.disabled = false;
  $('lblEdited').textContent = state.edited ? 'Edited: File > Save Library keeps the edits.' : '';
  applyZoom();
  sheetShowCurrent();
}

function applyZoom() {
  const canvas = $('imgItem');
  const width = roundHalfEven(canvas.width * zoom);
  const height = roundHalfEven(canvas.height * zoom);
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  positionImage();
}

// Where the picture stands in its box, as on the desktop: centred, or at its placement from an
// origin 150 pixels in, or at the top left.
function positionImage() {
  const box = $('sbImage');
  const canvas = $('imgItem');
  const pictureWidth = parseInt(canvas.style.width, 10) || 0;
  const pictureHeight = parseInt(canvas.style.height, 10) || 0;
  // The box measured without the scroll bars the picture's last place may have made.
  const area = $('canvasArea');
  area.style.width = '0px';
  area.style.height = '0px';
  const boxWidth = box.clientWidth;
  const boxHeight = box.clientHeight;
  let left = 0;
  let top = 0;
  const centre = $('cbAutoCentre').checked;
  const placements = $('cbApplyPlacements').checked;
  if (centre) {
    left = boxWidth > pictureWidth ? roundHalfEven(boxWidth / 2) - roundHalfEven(pictureWidth / 2) : 0;
    top = boxHeight > pictureHeight ? roundHalfEven(boxHeight / 2) - roundHalfEven(pictureHeight / 2) : 0;
  } else if (placements) {
    left = 150;
    top = 150;
  }
  if (placements && shown) {
    left += roundHalfEven(shown.placementX * zoom);
    top += roundHalfEven(shown.placementY * zoom);
  }
  canvas.style.left = left + 'px';
  canvas.style.top = top + 'px';
  area.style.width = Math.max(0, left + pictureWidth) + 'px';
  area.style.height = Math.max(0, top + pictureHeight) + 'px';
}

// ---- opening ----

async function openFiles(files, handles) {
  await ready;
  const list = Array.from(files);
  const library = list.find((f) => /\.wil$/i.test(f.name));
  if (!library) {
    window.alert('Error, cannot open the selected .wil file!');
    return;
  }
  await guarded(async () => {
    const started = performance.now();
    if (shown && shown.edited && !window.confirm(
      `${libraryName} has edits that were not saved. Open another library and lose them?`)) return;
    const r = await ask('open', {files: list, library: library.name,
      skipEmpty: $('cbSkipEmptySlots').checked, invert: $('cbInvertBackground').checked});
    if (!r.ok) {
      window.alert(r.message);
      return;
    }
    libraryFiles = list;
    libraryName = library.name;
    indexName = r.index;
    libraryHandle = handles ? handles.get(library.name) || null : null;
    document.title = 'VORL Image Viewer - ' + library.name;
    $('lblFileImage').textContent = 'File Image : ' + library.name;
    $('dropHint').hidden = true;
    sheetReset();
    show(r.state);
    // How long the opening took (walk and first image shown) and how it read, for the browser bench.
    document.body.dataset.openMs = String(performance.now() - started);
    document.body.dataset.openStats = JSON.stringify(r.stats);
    if (r.notice) window.alert(r.notice);  // a file cut short: said once, as the window says it
  });
}

// File > Open: where the browser has a file picker that hands out handles (File System Access), the
// library can later be written back through its handle; elsewhere the file input gives the files
// only, and Save Library makes a download.
async function openCommand() {
  if (typeof window.showOpenFilePicker !== 'function') {
    $('openPicker').click();
    return;
  }
  let handles;
  try {
    handles = await window.showOpenFilePicker({multiple: true, types: [{description: 'Image library',
      accept: {'application/octet-stream': ['.wil', '.wix', '.WIL', '.WIX']}}]});
  } catch (error) {
    if (error && error.name === 'AbortError') return;  // the user closed the picker
    $('openPicker').click();  // a picker that cannot be shown here: the file input instead
    return;
  }
  const files = await Promise.all(handles.map((handle) => handle.getFile()));
  openFiles(files, new Map(handles.map((handle) => [handle.name, handle])));
}
$('mnuOpen').onclick = openCommand;
$('openPicker').onchange = (event) => {
  const files = Array.from(event.target.files);  // the list empties with the input's value
  if (files.length) openFiles(files);
  event.target.value = '';
};

const dropTarget = document.body;
dropTarget.addEventListener('dragover', (event) => {
  event.preventDefault();
  $('sbImage').classList.add('dragging');
});
dropTarget.addEventListener('dragleave', () => $('sbImage').classList.remove('dragging'));
dropTarget.addEventListener('drop', async (event) => {
  event.preventDefault();
  $('sbImage').classList.remove('dragging');
  const files = Array.from(event.dataTransfer.files);
  // Where the browser can hand out a writable handle, the library can be written back later.
  const handles = new Map();
  for (const item of Array.from(event.dataTransfer.items || [])) {
    if (item.kind === 'file' && item.getAsFileSystemHandle) {
      const pending = item.getAsFileSystemHandle();
      if (pending) {
        try {
          const handle = await pending;
          if (handle && handle.kind === 'file') handles.set(handle.name, handle);
        } catch (error) { /* no handle: saving is by download only */ }
      }
    }
  }
  if (files.length) openFiles(files, handles);
});

// ---- stepping ----

function step(how, value) {
  if (!shown || !shown.open) return Promise.resolve();
  return ask('step', {how, value}).then(show);
}

$('btnNext').onclick = () => step('next');
$('btnPrev').onclick = () => step('prev');
$('btnJump').onclick = async () => {
  if (!shown || !shown.open) return;
  const number = await parseInteger(inputBox('Jump', 'Enter Image Index', '0'));
  if (number !== null) await step('jump', number);
};
$('sbImageSelect').oninput = (event) => step('position', parseInt(event.target.value, 10));
$('cbInvertBackground').onchange = (event) => step('invert', event.target.checked);
$('cbSkipEmptySlots').onchange = (event) => step('skip', event.target.checked);
$('cbAutoCentre').onchange = () => {
  if ($('cbAutoCentre').checked) $('cbApplyPlacements').checked = false;
  positionImage();
};
$('cbApplyPlacements').onchange = () => {
  if ($('cbApplyPlacements').checked) $('cbAutoCentre').checked = false;
  positionImage();
};
for (const radio of document.querySelectorAll('input[name=zoom]')) {
  radio.onchange = () => {
    zoom = parseFloat(radio.value);
    applyZoom();
  };
}
window.addEventListener('resize', positionImage);

function isTextField(element) {
  return element && (element.tagName === 'TEXTAREA' ||
    (element.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'button'].includes(element.type)));
}

// The window's keys wherever the focus is (but in a text field); the open Play Range window and
// the contact sheet take theirs first.
document.addEventListener('keydown', (event) => {
  if (isTextField(document.activeElement)) return;
  if (!$('frmPlayRange').hidden && playKey(event)) {
    event.preventDefault();
    return;
  }
  const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
  const position = shown ? shown.position : 0;
  let handled = true;
  if (plain && event.key === 'ArrowRight') {
    if (!$('btnNext').disabled) step('next');
  } else if (plain && event.key === 'ArrowLeft') {
    if (!$('btnPrev').disabled) step('prev');
  } else if (plain && (event.key === 'ArrowDown' || event.key === 'ArrowUp') &&
             !$('frmContactSheet').hidden) {
    // In the contact sheet, up and down move a row of cells.
    const columns = sheetGeometry().columns;
    step('position', position + (event.key === 'ArrowDown' ? columns : -columns));
  } else if (plain && event.key === 'PageDown') {
    step('position', position + 10);
  } else if (plain && event.key === 'PageUp') {
    step('position', position - 10);
  } else if (plain && event.key === 'Home') {
    step('position', 0);
  } else if (plain && event.key === 'End') {
    step('position', shown ? shown.lastIndex : 0);
  } else if (event.altKey && !event.ctrlKey) {
    const button = {n: 'btnNext', p: 'btnPrev', x: 'btnExport', i: 'btnImport', j: 'btnJump'}[
      event.key.toLowerCase()];
    if (button && !$(button).disabled) $(button).click();
    else handled = false;
  } else if (event.ctrlKey && event.key.toLowerCase() === 'o') {
    openCommand();
  } else if (event.ctrlKey && event.key.toLowerCase() === 't') {
    $('mnuContactSheet').click();
  } else if (event.ctrlKey && event.key.toLowerCase() === 'p') {
    $('mnuPlayRange').click();
  } else {
    handled = false;
  }
  if (handled) event.preventDefault();
});

// ---- menus ----

for (const menu of document.querySelectorAll('nav .menu')) {
  menu.firstElementChild.onclick = (event) => {
    event.stopPropagation();
    const open = menu.classList.contains('open');
    for (const other of document.querySelectorAll('nav .menu')) other.classList.remove('open');
    if (!open) menu.classList.add('open');
  };
}
document.addEventListener('click', () => {
  for (const menu of document.querySelectorAll('nav .menu')) menu.classList.remove('open');
});

function hasLibrary() { return shown && shown.open; }

// How many bytes of the open library the page has read from the disk (for the tests).
function bytesRead() { return ask('bytesRead'); }

// ---- export ----

async function exportShown(format) {
  if (!hasLibrary()) return;
  await guarded(async () => {
    const name = await ask('fileName', {number: shown.position});
    const r = await ask('exportShown', {name, format});
    if (r.error) {
      window.alert(r.error);
      return;
    }
    // The picture and its placement file, laid out as the desktop writes them beside each other.
    const zip = await zipOf(r.files);
    download(zip, name + '.zip');
  });
}

async function zipOf(files) {
  const entries = [];
  for (const [name, bytes] of files) {
    entries.push([name, bytes instanceof Blob ? new Uint8Array(await bytes.arrayBuffer()) : bytes]);
  }
  return ask('zip', {entries});
}

$('btnExport').onclick = () => exportShown('bmp');
$('mnuExport').onclick = () => exportShown('bmp');
$('mnuExportPng').onclick = () => exportShown('png');

async function askRange(defaultFirst, defaultLast) {
  const first = await parseInteger(inputBox('First Image', 'Enter first image number', defaultFirst));
  if (first === null) return null;
  const last = await parseInteger(inputBox('Last Image', 'Enter last image number', defaultLast));
  if (last === null) return null;
  return {first, last};
}

$('mnuExportRange').onclick = async () => {
  if (!hasLibrary()) return;
  const range = await askRange('', '');
  if (!range) return;
  const offset = await parseInteger(inputBox('Offset Number', 'Enter offset number (0 if unsure)', ''));
  if (offset === null) return;
  if (range.first < 0 || range.last > shown.lastIndex) return;
  await guarded(async () => {
    const r = await ask('exportRange', {...range, offset});
    if (r.error !== undefined) {
      window.alert(r.error || 'Range must be valid!');
      return;
    }
    download(r.zip, `${stem(libraryName)} ${range.first}-${range.last}.zip`);
    if (range.last >= range.first) show(await ask('step', {how: 'position', value: range.last}));
    window.alert('Export Complete!');
  });
};

// ---- import ----

$('btnImport').onclick = () => { if (hasLibrary()) $('importPicker').click(); };
$('mnuImport').onclick = $('btnImport').onclick;
$('importPicker').onchange = async (event) => {
  const files = Array.from(event.target.files);
  event.target.value = '';
  const bitmap = files.find((f) => /\.(bmp|png)$/i.test(f.name));
  if (!bitmap) return;
  // The placement file: picked with it, named as the bitmap (as it lies in Placements beside it).
  const placement = files.find((f) => /\.txt$/i.test(f.name) &&
    stem(f.name) === (bitmap.name.length >= 4 ? bitmap.name.slice(0, -4) : ''));
  await guarded(async () => {
    const r = await ask('importBitmap', {bitmap, placement});
    if (r.result === 2 || r.result === 0) window.alert(r.message);
    show(r.state);
  });
};

// ---- placement ----

async function editPlacement(axis) {
  if (!hasLibrary()) return;
  const stored = axis === 0 ? shown.placementX : shown.placementY;
  const value = await parseInteger(inputBox('Edit', 'Please enter the new value', String(stored)));
  if (value === null) return;
  await guarded(async () => {
    const r = await ask('placement', {axis, value});
    if (!r.ok && r.message) window.alert(r.message);
    show(r.state);
  });
}
$('sbEditX').onclick = () => editPlacement(0);
$('sbEditY').onclick = () => editPlacement(1);

// ---- Colour Replace ----

// The dialog as the desktop's: palette entries dragged from the File Palette onto slots of the
// Swap Palette make the mapping lines (the core's texts), the preview shows the shown image
// through them, Change rewrites the range.
const colourReplace = {lines: [], built: false};

function colourCss(index) {
  return `rgb(${palette[index * 3]}, ${palette[index * 3 + 1]}, ${palette[index * 3 + 2]})`;
}

function buildPaletteColumns() {
  if (colourReplace.built) return;
  colourReplace.built = true;
  for (const [column, draggable] of [[$('sbSource'), true], [$('sbDestination'), false]]) {
    for (let index = 0; index < 256; ++index) {
      const panel = document.createElement('div');
      panel.style.background = colourCss(index);
      panel.textContent = String(index);
      panel.dataset.index = String(index);
      if (draggable) {
        panel.draggable = true;
        panel.addEventListener('dragstart', (event) => {
          event.dataTransfer.setData('text/x-palette-index', String(index));
        });
      } else {
        panel.addEventListener('dragover', (event) => event.preventDefault());
        panel.addEventListener('drop', (event) => {
          event.preventDefault();
          event.stopPropagation();
          const from = event.dataTransfer.getData('text/x-palette-index');
          if (from !== '') addMapping(index, Number(from));
        });
      }
      column.appendChild(panel);
    }
  }
}

// A line replaces the first one for the same slot colour, else it is added (as the dialog does).
async function addMapping(slot, index) {
  const line = await ask('mappingLine', {slot, index});
  const key = line.slice(0, line.indexOf(' ['));
  const at = colourReplace.lines.findIndex((l) => l.startsWith(key));
  if (at >= 0) colourReplace.lines[at] = line; else colourReplace.lines.push(line);
  $('redtMapping').value = colourReplace.lines.join('\n');
  colourPreview();
}

// The shown image through the mapping: each pixel looked up once, the first pair for its value.
function colourPreview() {
  const table = new Uint8Array(256).map((_, v) => v);
  const set = new Set();
  for (const line of colourReplace.lines) {
    const close = line.indexOf(']');
    const slot = Number(line.slice(9, close));
    const index = Number(line.slice(close + 15, line.length - 1));
    if (!set.has(slot)) {
      table[slot] = index;
      set.add(slot);
    }
  }
  const {width, height, pixels} = shown.picture;
  const canvas = $('imgPreviewShow');
  canvas.width = width;
  canvas.height = height;
  if (width && height) {
    canvas.getContext('2d').putImageData(pictureImageData(width, height, pixels.map((v) => table[v])), 0, 0);
  }
}

$('mnuColourReplace').onclick = () => {
  if (!hasLibrary()) return;
  buildPaletteColumns();
  colourReplace.lines = [];
  $('redtMapping').value = '';
  $('edtStartImage').value = '0';
  $('edtEndImage').value = '0';
  colourPreview();
  $('frmColourReplace').showModal();
};
$('btnPreview').onclick = colourPreview;
$('sbReset').onclick = () => {
  colourReplace.lines = [];
  $('redtMapping').value = '';
  colourPreview();
};
$('btnCancel').onclick = () => $('frmColourReplace').close();
$('btnChange').onclick = () => guarded(async () => {
  const r = await ask('remap', {start: $('edtStartImage').value, end: $('edtEndImage').value,
    lines: colourReplace.lines.join('\n')});
  if (r.done < 0 && (r.message === 'Range must be numeric!' || r.message === 'Range must be valid!')) {
    window.alert(r.message);  // the range is typed again
    return;
  }
  if (r.done < 0) window.alert(r.message);
  $('frmColourReplace').close();
  show(r.state);
});

// ---- saving the edits ----

// Writes the edited library back through the handle the browser gave for it. The browser's
// writable stream writes into a file of its own beside the user's and puts it in place only when
// closed whole, so any failure aborts the stream: the user's file stays as it was. Returns a
// message for the user on failure, '' when written.
async function writeBack(handle, library) {
  const notWritten = (why) => `${libraryName} was not written: ${why}. The file on your disk is ` +
    'as it was and the edits are still here: save again, or Cancel to save them as a download.';
  const reason = (error) => (error && error.message) || String(error);
  try {
    // A picked file is lent for reading; the browser asks the user before it lets the page write.
    const mode = {mode: 'readwrite'};
    if (typeof handle.queryPermission === 'function' &&
        await handle.queryPermission(mode) !== 'granted' &&
        typeof handle.requestPermission === 'function' &&
        await handle.requestPermission(mode) !== 'granted') {
      return notWritten('the browser did not allow writing it');
    }
  } catch (error) {
    return notWritten(reason(error));
  }
  let writable;
  try {
    writable = await handle.createWritable();
  } catch (error) {
    return notWritten(reason(error));
  }
  try {
    await writable.write(library);
  } catch (error) {
    try { await writable.abort(); } catch (ignored) { /* already given up by the browser */ }
    return notWritten(reason(error));
  }
  try {
    await writable.close();
  } catch (error) {
    return notWritten(reason(error));
  }
  return '';
}

const canWriteBack = (handle) => handle && typeof handle.createWritable === 'function';

$('mnuSaveLibrary').onclick = async () => {
  if (!hasLibrary()) return;
  await guarded(async () => {
    const r = await ask('saved');
    if (canWriteBack(libraryHandle) && window.confirm(
      `Write the edits into ${libraryName} on your disk? The file is replaced by the edited ` +
      'library. Cancel saves a copy as a download instead.')) {
      const failure = await writeBack(libraryHandle, r.library);
      if (failure) {
        window.alert(failure);
        return;
      }
      // The file the page read is replaced: open the saved one, at the same image.
      const position = shown.position;
      const saved = await libraryHandle.getFile();
      const files = libraryFiles.map((f) => (f.name === libraryName ? saved : f));
      const reopened = await ask('open', {files, library: libraryName,
        skipEmpty: $('cbSkipEmptySlots').checked, invert: $('cbInvertBackground').checked});
      if (!reopened.ok) {
        window.alert(reopened.message);
        return;
      }
      libraryFiles = files;
      show(await ask('step', {how: 'jump', value: position}));
      window.alert(`${libraryName} is saved.`);
      return;
    }
    download(r.library, libraryName);
  });
};

// The index never changes with an edit (no record changes its length): it is saved as it came.
$('mnuSaveIndex').onclick = () => {
  const index = libraryFiles.find((f) => f.name === indexName);
  if (!index) {
    window.alert('No index file was opened with the library.');
    return;
  }
  download(index, indexName);
};

window.addEventListener('beforeunload', (event) => {
  if (shown && shown.edited) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- contact sheet ----

const sheet = {cell: 64, gap: 4, label: 12, cache: new Map(), decoded: 0, pending: false};
const kSheetCacheEntries = 4096;

function sheetReset() {
  sheet.cache.clear();
  sheet.decoded = 0;
  if (!$('frmContactSheet').hidden) sheetDraw();
}

function sheetGeometry() {
  const scroll = $('sheetScroll');
  const pitchX = sheet.cell + sheet.gap;
  const pitchY = sheet.cell + sheet.label + sheet.gap;
  const columns = Math.max(1, Math.floor((scroll.clientWidth - sheet.gap) / pitchX));
  const count = shown ? shown.lastIndex + 1 : 0;
  const rows = Math.ceil(count / columns);
  return {pitchX, pitchY, columns, count, rows};
}

async function sheetDraw() {
  if (!hasLibrary() || $('frmContactSheet').hidden) return;
  if (sheet.pending) {
    sheet.again = true;
    return;
  }
  sheet.pending = true;
  const scroll = $('sheetScroll');
  const g = sheetGeometry();
  $('sheetSpace').style.height = (g.rows * g.pitchY + sheet.gap) + 'px';
  const firstRow = Math.max(0, Math.floor((scroll.scrollTop - sheet.gap) / g.pitchY));
  const lastRow = Math.min(g.rows - 1, Math.floor((scroll.scrollTop + scroll.clientHeight) / g.pitchY));
  const first = firstRow * g.columns;
  const last = Math.min(g.count - 1, (lastRow + 1) * g.columns - 1);
  // Only the cells in view are decoded (by the core), and kept for scrolling back.
  const missing = [];
  for (let image = first; image <= last; ++image) {
    if (!sheet.cache.has(sheet.cell + ':' + image)) missing.push(image);
  }
  if (missing.length) {
    const r = await ask('cells', {first: missing[0], last: missing[missing.length - 1], cell: sheet.cell});
    for (const cell of r.cells) {
      sheet.cache.set(sheet.cell + ':' + cell.image, cell);
      ++sheet.decoded;
    }
    while (sheet.cache.size > kSheetCacheEntries) sheet.cache.delete(sheet.cache.keys().next().value);
  }
  const canvas = $('sheetCanvas');
  canvas.width = scroll.clientWidth;
  canvas.height = scroll.clientHeight;
  canvas.style.top = scroll.scrollTop + 'px';
  const context = canvas.getContext('2d');
  const invert = $('cbInvertBackground').checked;
  context.fillStyle = invert ? '#fff' : '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.font = '10px sans-serif';
  context.textAlign = 'center';
  for (let image = first; image <= last; ++image) {
    const row = Math.floor(image / g.columns);
    const column = image % g.columns;
    const x = sheet.gap + column * g.pitchX;
    const y = sheet.gap + row * g.pitchY - scroll.scrollTop;
    const cell = sheet.cache.get(sheet.cell + ':' + image);
    if (!cell || cell.empty) {
      context.strokeStyle = '#333';
      context.strokeRect(x + 0.5, y + 0.5, sheet.cell - 1, sheet.cell - 1);
    } else if (cell.width > 0 && cell.height > 0) {
      const pixels = invert ? cell.pixels.map((v) => (v === 0 ? 255 : v)) : cell.pixels;
      context.putImageData(pictureImageData(cell.width, cell.height, pixels),
        x + Math.floor((sheet.cell - cell.width) / 2), y + Math.floor((sheet.cell - cell.height) / 2));
    }
    context.fillStyle = invert ? '#000' : '#fff';
    context.fillText(String(image), x + sheet.cell / 2, y + sheet.cell + 10);
    if (shown && image === shown.position) {
      context.strokeStyle = '#f00';
      context.lineWidth = 2;
      context.strokeRect(x - 1, y - 1, sheet.cell + 2, sheet.cell + 2);
      context.lineWidth = 1;
    }
  }
  $('frmContactSheet').dataset.decoded = String(sheet.decoded);
  $('frmContactSheet').dataset.firstShown = String(first);
  $('frmContactSheet').dataset.lastShown = String(last);
  sheet.pending = false;
  if (sheet.again) {
    sheet.again = false;
    sheetDraw();
  }
}

// Keeps the shown image's cell in view.
function sheetShowCurrent() {
  if ($('frmContactSheet').hidden || !shown) return;
  const scroll = $('sheetScroll');
  const g = sheetGeometry();
  const y = sheet.gap + Math.floor(shown.position / g.columns) * g.pitchY;
  if (y < scroll.scrollTop || y + g.pitchY > scroll.scrollTop + scroll.clientHeight) {
    scroll.scrollTop = Math.max(0, y - sheet.gap);
  }
  sheetDraw();
}

$('mnuContactSheet').onclick = () => {
  if (!hasLibrary()) return;
  $('frmContactSheet').hidden = false;
  sheetShowCurrent();
};
$('btnCloseSheet').onclick = () => { $('frmContactSheet').hidden = true; };
$('sheetScroll').addEventListener('scroll', () => sheetDraw());
$('tbCellSize').oninput = (event) => {
  sheet.cell = parseInt(event.target.value, 10);
  $('lblCellSize').textContent = String(sheet.cell);
  sheetShowCurrent();
};
$('sheetCanvas').addEventListener('click', (event) => {
  const g = sheetGeometry();
  const rect = $('sheetCanvas').getBoundingClientRect();
  const x = event.clientX - rect.left - sheet.gap;
  const y = event.clientY - rect.top + $('sheetScroll').scrollTop - sheet.gap;
  if (x < 0 || y < 0) return;
  const column = Math.floor(x / g.pitchX);
  const row = Math.floor(y / g.pitchY);
  if (column >= g.columns || x % g.pitchX >= sheet.cell) return;
  const image = row * g.columns + column;
  if (image < g.count) step('jump', image);
});
window.addEventListener('resize', () => sheetDraw());
$('cbInvertBackground').addEventListener('change', () => sheetDraw());

$('mnuSheetPng').onclick = async () => {
  if (!hasLibrary()) return;
  const range = await askRange('0', String(shown.lastIndex));
  if (!range) return;
  const columns = await parseInteger(inputBox('Sprite Sheet', 'Columns', '16'));
  const cell = await parseInteger(inputBox('Sprite Sheet', 'Cell size in pixels', '64'));
  if (columns === null || cell === null || columns < 1 || cell < 1) return;
  await guarded(async () => {
    const name = `${stem(libraryName)} sheet ${range.first}-${range.last}`;
    const r = await ask('sheet', {...range, columns, cell, invert: $('cbInvertBackground').checked,
      name: name + '.png'});
    if (r.error) {
      window.alert(r.error);
      return;
    }
    download(r.png, name + '.png');
    download(new Blob([r.atlas], {type: 'text/plain'}), name + '.txt');
  });
};

// ---- Play Range ----

const play = {frames: [], canvasWidth: 0, canvasHeight: 0, frame: 0, playing: false, start: 0,
  startFrame: 0, range: null, images: []};

function playFps() {
  const fps = parseInt($('edtFps').value, 10);
  return Math.min(60, Math.max(1, Number.isFinite(fps) ? fps : 10));
}

async function playLoad() {
  const r = await ask('animation', {...play.range, placements: $('cbPlacements').checked,
    invert: $('cbInvertBackground').checked});
  play.canvasWidth = r.canvasWidth;
  play.canvasHeight = r.canvasHeight;
  play.frames = r.frames.map((f) => ({...f, data: f.width && f.height
    ? pictureImageData(f.width, f.height, f.pixels) : null}));
  play.frame = Math.min(play.frame, Math.max(0, play.frames.length - 1));
  $('frmPlayRange').dataset.placements = String($('cbPlacements').checked);
  const canvas = $('playCanvas');
  canvas.width = Math.max(1, play.canvasWidth);
  canvas.height = Math.max(1, play.canvasHeight);
  canvas.style.width = roundHalfEven(canvas.width * zoom) + 'px';
  canvas.style.height = roundHalfEven(canvas.height * zoom) + 'px';
  playDraw();
}

function playDraw() {
  const canvas = $('playCanvas');
  const context = canvas.getContext('2d');
  context.fillStyle = $('cbInvertBackground').checked ? '#fff' : '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const frame = play.frames[play.frame];
  if (frame && frame.data) {
    // Index 0 is the background: drawn through a canvas of its own so it shows as transparent.
    const image = new ImageData(new Uint8ClampedArray(frame.data.data), frame.width, frame.height);
    for (let i = 0; i < frame.pixels.length; ++i) {
      if (frame.pixels[i] === 0) image.data[i * 4 + 3] = 0;
    }
    const layer = typeof OffscreenCanvas === 'function'
      ? new OffscreenCanvas(frame.width, frame.height)
      : Object.assign(document.createElement('canvas'), {width: frame.width, height: frame.height});
    layer.getContext('2d').putImageData(image, 0, 0);
    context.drawImage(layer, frame.x, frame.y);
  }
  $('lblFrame').textContent = frame
    ? `Frame ${play.frame + 1} of ${play.frames.length}: image ${frame.image}` : 'No frame';
  $('frmPlayRange').dataset.frame = String(play.frame);
  $('frmPlayRange').dataset.frameAt = frame ? `${frame.image} ${frame.x} ${frame.y}` : '';
  $('btnPlay').textContent = play.playing ? 'Pause' : 'Play';
}

// Frames fall on a fixed grid of due times from the start of playing, so a late frame does not
// push the others back; a frame more than one interval late is skipped.
function playTick(now) {
  if (!play.playing || $('frmPlayRange').hidden) return;
  // A frame's time stamp may lie a little before the moment playing started.
  const steps = Math.max(0, Math.floor((now - play.start) * playFps() / 1000));
  let frame = play.startFrame + steps;
  if (frame >= play.frames.length) {
    if ($('cbLoop').checked) {
      frame %= play.frames.length;
    } else {
      frame = play.frames.length - 1;
      play.playing = false;
    }
  }
  if (frame !== play.frame || !play.playing) {
    play.frame = frame;
    playDraw();
  }
  if (play.playing) requestAnimationFrame(playTick);
}

function playStart() {
  if (!play.frames.length) return;
  if (play.frame === play.frames.length - 1 && !$('cbLoop').checked) play.frame = 0;
  play.playing = true;
  play.start = performance.now();
  play.startFrame = play.frame;
  playDraw();
  requestAnimationFrame(playTick);
}

function playPause() {
  play.playing = false;
  playDraw();
}

function playStep(delta) {
  if (!play.frames.length) return;
  play.playing = false;
  play.frame = (play.frame + delta + play.frames.length) % play.frames.length;
  playDraw();
}

function playKey(event) {
  if (event.key === ' ') {
    if (play.playing) playPause(); else playStart();
  } else if (event.key === 'ArrowLeft') {
    playStep(-1);
  } else if (event.key === 'ArrowRight') {
    playStep(1);
  } else if (event.key === 'l' || event.key === 'L') {
    $('cbLoop').checked = !$('cbLoop').checked;
  } else if (event.key === '+' || event.key === '=') {
    $('edtFps').value = String(Math.min(60, playFps() + 1));
    playRestartGrid();
  } else if (event.key === '-') {
    $('edtFps').value = String(Math.max(1, playFps() - 1));
    playRestartGrid();
  } else if (event.key === 'Escape') {
    $('btnClosePlay').click();
  } else {
    return false;
  }
  return true;
}

function playRestartGrid() {
  if (!play.playing) return;
  play.start = performance.now();
  play.startFrame = play.frame;
}

$('mnuPlayRange').onclick = async () => {
  if (!hasLibrary()) return;
  const range = await askRange(String(shown.position),
    String(Math.min(shown.lastIndex, shown.position + 9)));
  if (!range) return;
  const fps = await parseInteger(inputBox('Play Range', 'Frames per second (1-60)', '10'));
  if (fps === null || fps < 1 || fps > 60) return;
  $('edtFps').value = String(fps);
  play.range = range;
  play.frame = 0;
  $('lblPlayRange').textContent = `Play Range ${range.first}-${range.last}`;
  $('frmPlayRange').hidden = false;
  await playLoad();
  playStart();
};
$('btnPlay').onclick = () => (play.playing ? playPause() : playStart());
$('btnClosePlay').onclick = () => {
  play.playing = false;
  $('frmPlayRange').hidden = true;
};
$('cbPlacements').onchange = () => playLoad();
$('edtFps').onchange = () => playRestartGrid();

$('mnuAnimatedGif').onclick = async () => {
  if (!hasLibrary()) return;
  const range = await askRange(String(shown.position),
    String(Math.min(shown.lastIndex, shown.position + 9)));
  if (!range) return;
  const fps = await parseInteger(inputBox('Animated GIF', 'Frames per second (1-60)', '10'));
  if (fps === null || fps < 1 || fps > 60) return;
  await guarded(async () => {
    const hundredths = roundHalfEven(100 / fps);
    const r = await ask('gif', {...range, placements: true,
      invert: $('cbInvertBackground').checked, hundredths, plays: 0});
    download(r.gif, `${stem(libraryName)} ${range.first}-${range.last}.gif`);
  });
};

$('mnuAbout').onclick = () => window.alert(
  'VORL Image Viewer in the browser\n\nThe library is read where it lies on your disk; nothing ' +
  'is sent anywhere. Edits stay in this page until File > Save Library.');
