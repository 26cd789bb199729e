// The JavaScript API under Node, held to the native tool: every picture's
// info and check equal the tool's JSON, and its RGBA the tool's PPM.
//   node --test web/tests/api.test.mjs
// with TARNPCX_SITE (the built site), TARNPCX_TOOL (the native tarnpcx),
// TARNPCX_INPUTS (folders of PCX and DCX files, ':' between them; a folder
// that does not exist is skipped) and TARNPCX_WORK (a scratch folder).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';

const site = process.env.TARNPCX_SITE;
const tool = process.env.TARNPCX_TOOL;
const work = process.env.TARNPCX_WORK;
if (!site || !tool || !work) {
  throw new Error('TARNPCX_SITE, TARNPCX_TOOL and TARNPCX_WORK must be set');
}
const api = await import(pathToFileURL(path.join(site, 'tarnpcx.js')).href);
fs.mkdirSync(work, { recursive: true });

function runTool(...args) {
  const run = spawnSync(tool, args, { encoding: 'latin1', maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  return run;
}

function jsonLines(text) {
  return text.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
}

// The pixels of a binary PPM (P6, maxval 255).
function readPpm(file) {
  const bytes = fs.readFileSync(file);
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at]))) ++at;
    let end = at;
    while (!/\s/.test(String.fromCharCode(bytes[end]))) ++end;
    fields.push(bytes.subarray(at, end).toString('latin1'));
    at = end;
  }
  assert.equal(fields[0], 'P6');
  assert.equal(fields[3], '255');
  return { width: Number(fields[1]), height: Number(fields[2]), rgb: bytes.subarray(at + 1) };
}

// The first pixel where RGBA and the PPM differ, or null.
function firstDifference(rgba, ppm) {
  if (rgba.length !== ppm.width * ppm.height * 4) return `size ${rgba.length} for ${ppm.width} x ${ppm.height}`;
  for (let i = 0, j = 0; j < ppm.rgb.length; i += 4, j += 3) {
    if (rgba[i] !== ppm.rgb[j] || rgba[i + 1] !== ppm.rgb[j + 1] || rgba[i + 2] !== ppm.rgb[j + 2] ||
        rgba[i + 3] !== 255) {
      const pixel = j / 3;
      return `pixel (${pixel % ppm.width}, ${Math.floor(pixel / ppm.width)}): ` +
          `${Array.from(rgba.subarray(i, i + 4))} for ${Array.from(ppm.rgb.subarray(j, j + 3))}`;
    }
  }
  return null;
}

// Every input: the listed folders' .pcx and .dcx files, and a DCX the tool
// packs from the samples' pictures.
function inputFiles() {
  const files = [];
  for (const folder of (process.env.TARNPCX_INPUTS ?? '').split(':')) {
    if (folder === '' || !fs.existsSync(folder)) continue;
    for (const name of fs.readdirSync(folder).sort()) {
      if (/\.(pcx|dcx)$/i.test(name)) files.push(path.join(folder, name));
    }
  }
  return files;
}

const files = inputFiles();
const pcxFiles = files.filter((file) => /\.pcx$/i.test(file));
const packed = path.join(work, 'samples.dcx');
if (pcxFiles.length >= 2) {
  const packing = runTool('pack', '--force', packed, ...pcxFiles.slice(0, 3));
  assert.equal(packing.status, 0, packing.stderr);
  files.push(packed);
}

test('there are inputs to compare', () => {
  assert.ok(files.length > 0, 'no input files: set TARNPCX_INPUTS');
});

// A picture's RGBA against the tool's PPM, when the tool writes one: it
// refuses damaged pictures, whose rows are still decoded here, without a trap.
function comparePixels(file, picture, t) {
  if (!picture.opened) {
    assert.throws(() => picture.rgba(), (e) => e instanceof api.TarnpcxError && e.message === picture.info.error);
    return 'unopened';
  }
  const out = path.join(work, 'picture.ppm');
  fs.rmSync(out, { force: true });
  const args = ['convert', '--force'];
  if (picture.page !== 0) args.push('--page', String(picture.page));
  const convert = runTool(...args, file, out);
  let pixels;
  try {
    pixels = picture.rgba();
  } catch (e) {
    assert.ok(e instanceof api.TarnpcxError, `${e}`);
    assert.notEqual(convert.status, 0, `the tool converts what the API refuses: ${e.message}`);
    return 'refused';
  }
  if (convert.status !== 0) {
    return 'damaged';
  }
  assert.equal(firstDifference(pixels, readPpm(out)), null);
  return 'compared';
}

for (const file of files) {
  test(`${path.basename(file)}: info, check and pixels equal the tool's`, async (t) => {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const doc = await api.openImage(bytes, file);
    try {
      const info = jsonLines(runTool('info', '--json', '--palette', file).stdout);
      assert.deepEqual(doc.pictures.map((p) => p.info), info);
      const check = jsonLines(runTool('check', '--json', file).stdout);
      assert.deepEqual(doc.pictures.map((p) => p.check), check);
      const outcomes = doc.pictures.map((p) => comparePixels(file, p, t));
      t.diagnostic(outcomes.join(' '));
      if (file === packed) {
        assert.equal(doc.container, true);
        assert.deepEqual(outcomes, ['compared', 'compared', 'compared']);
      }
    } finally {
      doc.close();
    }
  });
}

test('rows one by one are the whole picture\'s', async () => {
  const doc = await api.openImage(new Uint8Array(fs.readFileSync(pcxFiles[0])), 'first');
  const [picture] = doc.pictures;
  const whole = picture.rgba();
  const rowBytes = picture.width * 4;
  let rows = 0;
  for (const row of picture.rgbaRows()) {
    assert.deepEqual(row.data, whole.subarray(row.y * rowBytes, (row.y + 1) * rowBytes));
    ++rows;
  }
  assert.equal(rows, picture.height);
  doc.close();
  assert.throws(() => picture.rgba(), /closed/);
});

// A 128-byte header of the given fields, then `data`.
function pcx({ version = 5, encoding = 1, bits = 8, planes = 1, xMax = 15, yMax = 15, bytesPerLine = 16,
  xMin = 0, yMin = 0 } = {}, data = []) {
  const head = new Uint8Array(128);
  const view = new DataView(head.buffer);
  head[0] = 0x0a; head[1] = version; head[2] = encoding; head[3] = bits;
  view.setUint16(4, xMin, true); view.setUint16(6, yMin, true);
  view.setUint16(8, xMax, true); view.setUint16(10, yMax, true);
  head[65] = planes;
  view.setUint16(66, bytesPerLine, true);
  const file = new Uint8Array(128 + data.length);
  file.set(head);
  file.set(data, 128);
  return file;
}

function withTrailer(file) {
  const out = new Uint8Array(file.length + 769);
  out.set(file);
  out[file.length] = 0x0c;
  return out;
}

function dcx(offsets, tail = 0) {
  const out = new Uint8Array(4 + 4 * (offsets.length + 1) + tail);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x3ade68b1, true);
  offsets.forEach((offset, i) => view.setUint32(4 + 4 * i, offset, true));
  return out;
}

// Hostile and broken inputs: each fails with the tool's words, and none
// traps the program (a trap would end every later call too).
const hostile = [
  ['empty', new Uint8Array(0), /not a PCX file \(0 bytes long\)/],
  ['three bytes', new Uint8Array([10, 5, 1]), /not a PCX file/],
  ['a header cut short', pcx().subarray(0, 60), /ends after 60 bytes, inside the 128-byte header/],
  ['uncompressed', pcx({ encoding: 0 }), /uncompressed \(encoding 0\)/],
  ['encoding 7', pcx({ encoding: 7 }), /encoding 7 is neither/],
  ['3 bits a plane', pcx({ bits: 3 }), /unsupported layout: 3 bits x 1 plane/],
  ['8 bits, 2 planes', pcx({ planes: 2 }), /unsupported layout: 8 bits x 2 planes/],
  ['no 256-colour trailer', pcx({}, new Uint8Array(900)), /256-colour palette missing/],
  ['Xmax below Xmin', withTrailer(pcx({ xMin: 9, xMax: 3 })), /Xmax 3 is less than Xmin 9|holds no|too large/],
  ['no pixels (0 planes)', pcx({ bits: 1, planes: 0 }), /holds no pixels to convert/],
  ['65535 x 65535 pixels', withTrailer(pcx({ xMax: 65534, yMax: 65534, bytesPerLine: 65535 }, [0xc1, 0])),
    /image too large to hold here: 65535 x 65535 pixels/],
  ['a DCX with no pages', dcx([]), /./],
  ['a DCX page past the end', dcx([100000]), /./],
  ['a DCX page inside its directory', dcx([4, 8]), /./],
];

test('hostile inputs fail with the tool\'s words, without a trap', async () => {
  for (const [name, bytes, words] of hostile) {
    const file = path.join(work, 'hostile.pcx');
    fs.writeFileSync(file, bytes);
    const doc = await api.openImage(bytes, file);
    try {
      assert.deepEqual(doc.pictures.map((p) => p.info), jsonLines(runTool('info', '--json', '--palette', file).stdout),
        name);
      assert.deepEqual(doc.pictures.map((p) => p.check), jsonLines(runTool('check', '--json', file).stdout), name);
      for (const picture of doc.pictures) {
        assert.throws(() => picture.rgba(), (e) => e instanceof api.TarnpcxError && words.test(e.message),
          `${name}`);
        assert.equal(picture.check.clean, false, name);
      }
    } finally {
      doc.close();
    }
  }
});

test('every prefix of a sample opens or fails cleanly', async () => {
  const whole = new Uint8Array(fs.readFileSync(pcxFiles[0]));
  for (let length = 0; length < whole.length; length += 7) {
    const doc = await api.openImage(whole.subarray(0, length), 'prefix');
    for (const picture of doc.pictures) {
      try {
        picture.rgba();
      } catch (e) {
        assert.ok(e instanceof api.TarnpcxError, `${length} bytes: ${e}`);
      }
      assert.equal(picture.check.clean, false, `${length} bytes`);
    }
    doc.close();
  }
});

test('the program\'s memory does not grow with repeated use', async () => {
  const program = await api.loadProgram();
  const bytes = new Uint8Array(fs.readFileSync(pcxFiles[0]));
  const cycle = async () => {
    const doc = await api.openImage(bytes, 'again');
    for (const picture of doc.pictures) {
      if (picture.opened) picture.rgba();
      void picture.check;
    }
    doc.close();
  };
  for (let i = 0; i < 20; ++i) await cycle();
  const before = program.HEAPU8.length;
  const inUse = program._tarnpcxHeapInUse();
  for (let i = 0; i < 300; ++i) await cycle();
  assert.equal(program.HEAPU8.length, before);
  assert.equal(program._tarnpcxHeapInUse(), inUse);
  assert.equal(program.FS.readdir('/inputs').length, 2, 'only . and ..');
});
