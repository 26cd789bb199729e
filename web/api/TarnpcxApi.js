// The JavaScript API of tarnpcx.js, appended to emscripten's loader so that a
// page, a Web Worker and Node import one ES module (with tarnpcx.wasm beside it):
//
//   import { openImage } from './tarnpcx.js';
//   const doc = await openImage(bytes, 'name.pcx');   // a Uint8Array
//   for (const picture of doc.pictures) {
//     picture.info;       // what `tarnpcx info --json --palette` says
//     picture.check;      // what `tarnpcx check --json` says
//     picture.rgba();     // Uint8ClampedArray, width x height x 4
//   }
//   doc.close();                                      // frees the program's share
//
// Every failure is a TarnpcxError whose message is the tool's own words.

export class TarnpcxError extends Error {
  constructor(message) {
    super(message);
    this.name = 'TarnpcxError';
  }
}

// The most bytes of RGBA one picture may take: JavaScript's typed arrays and
// the browsers' canvases hold no more than this (2 GiB less a byte).
export const MOST_RGBA_BYTES = 2 ** 31 - 1;
// Rows decoded per call into the program: small enough that its heap stays
// a few megabytes for the widest picture.
const BAND_BYTES = 1 << 20;

let programPromise = null;

function runningInNode() {
  return typeof process === 'object' && process.versions != null && process.versions.node != null &&
      typeof window === 'undefined';
}

// The WebAssembly program, instantiated once. In Node the .wasm's bytes are
// read here: the loader's own way there would fetch a file path.
export function loadProgram(options = {}) {
  if (programPromise === null) {
    programPromise = (async () => {
      const settings = { ...options };
      if (runningInNode() && settings.wasmBinary === undefined) {
        const fs = await import('node:fs/promises');
        settings.wasmBinary = await fs.readFile(new URL('tarnpcx.wasm', import.meta.url));
      }
      return createTarnpcxProgram(settings);
    })();
    programPromise.catch(() => { programPromise = null; });
  }
  return programPromise;
}

let inputNumber = 0;

// One PCX file or DCX container, given as its bytes. Never throws for what
// the bytes hold: an input that is neither says so in its pictures' info
// and check, and throws only when its pixels are asked.
export async function openImage(bytes, name = '') {
  if (!(bytes instanceof Uint8Array)) {
    throw new TarnpcxError('openImage takes a Uint8Array');
  }
  const program = await loadProgram();
  return new PcxDocument(program, bytes, String(name));
}

class PcxDocument {
  constructor(program, bytes, name) {
    this.name = name;
    this._program = program;
    if (!program.FS.analyzePath('/inputs').exists) {
      program.FS.mkdir('/inputs');
    }
    this._path = `/inputs/${++inputNumber}`;
    program.FS.writeFile(this._path, bytes);
    this._handle = program.ccall('tarnpcxOpen', 'number', ['string'], [this._path]);
    if (this._handle === 0) {
      program.FS.unlink(this._path);
      throw new TarnpcxError('out of memory');
    }
    const count = this._call('tarnpcxPictureCount');
    this.container = this._call('tarnpcxIsContainer') === 1;
    // The reason the input's pictures cannot be listed; null when they can.
    this.error = count === 0 ? this._text('tarnpcxListingError') : null;
    this.pictures = [];
    for (let i = 0; i < Math.max(count, 1); ++i) {
      this.pictures.push(new PcxPicture(this, i));
    }
  }

  close() {
    if (this._handle !== 0) {
      this._call('tarnpcxClose');
      this._handle = 0;
      this._program.FS.unlink(this._path);
    }
  }

  _live() {
    if (this._handle === 0) {
      throw new TarnpcxError('the image is closed');
    }
  }

  _call(name, ...args) {
    this._live();
    return this._program['_' + name](this._handle, ...args);
  }

  _text(name, ...args) {
    return this._program.UTF8ToString(this._call(name, ...args));
  }

  // The tool's JSON, with the name the caller gave where the tool names the file.
  _json(name, index) {
    const object = JSON.parse(this._text(name, index));
    object.file = this.name;
    return object;
  }
}

class PcxPicture {
  constructor(doc, index) {
    this._doc = doc;
    this.index = index;
    this.info = doc._json('tarnpcxInfoJson', index);
    this.page = this.info.page ?? 0;
    this._check = null;
  }

  get opened() { return this.info.opened; }
  get width() { return this.info.width ?? 0; }
  get height() { return this.info.height ?? 0; }
  // [[r, g, b], ...] for indexed pictures, else null.
  get palette() { return this.info.palette ?? null; }
  // What check finds; worked out on first use (it walks the whole data).
  get check() {
    if (this._check === null) {
      this._check = this._doc._json('tarnpcxCheckJson', this._doc.error === null ? this.index : 0);
    }
    return this._check;
  }
  get problems() { return this.check.problems; }
  get rgbaBytes() { return this.width * this.height * 4; }

  // Rows as RGBA in bands: yields { y, rows, data } with data a
  // Uint8ClampedArray of rows x width x 4 bytes, valid until the next band.
  * rgbaBands() {
    const doc = this._doc;
    this._begin();
    const rowBytes = this.width * 4;
    const band = Math.max(1, Math.floor(BAND_BYTES / rowBytes));
    for (let y = 0; y < this.height; y += band) {
      const rows = Math.min(band, this.height - y);
      const at = doc._call('tarnpcxRgbaRows', y, rows);
      if (at === 0) {
        throw new TarnpcxError(`the reader gave no row ${y}`);
      }
      yield { y, rows, data: new Uint8ClampedArray(doc._program.HEAPU8.buffer, at, rows * rowBytes) };
    }
  }

  // One row as RGBA, for hosts that take rows one by one.
  * rgbaRows() {
    for (const band of this.rgbaBands()) {
      const rowBytes = this.width * 4;
      for (let i = 0; i < band.rows; ++i) {
        yield { y: band.y + i, data: band.data.subarray(i * rowBytes, (i + 1) * rowBytes) };
      }
    }
  }

  // The whole picture as RGBA, width x height x 4 bytes, alpha 255.
  rgba(limit = MOST_RGBA_BYTES) {
    this._refuseIfTooLarge(limit);
    let pixels;
    try {
      pixels = new Uint8ClampedArray(this.rgbaBytes);
    } catch (e) {
      throw new TarnpcxError(`image too large to hold here: ${this.width} x ${this.height} pixels`);
    }
    for (const band of this.rgbaBands()) {
      pixels.set(band.data, band.y * this.width * 4);
    }
    return pixels;
  }

  // An ImageData, where the environment has them (pages and workers).
  imageData(limit = MOST_RGBA_BYTES) {
    return new ImageData(this.rgba(limit), this.width, this.height);
  }

  // The module's rows decoded and dropped: the decoder's time alone.
  decodeOnly() {
    this._begin();
    if (this._doc._call('tarnpcxDecodeOnly') !== 1) {
      throw new TarnpcxError('the reader gave fewer rows than the picture has');
    }
  }

  _refuseIfTooLarge(limit) {
    if (this.opened && this.rgbaBytes > limit) {
      throw new TarnpcxError(
          `image too large to hold here: ${this.width} x ${this.height} pixels need ` +
          `${this.rgbaBytes} bytes of RGBA, more than the ${limit} this can hold`);
    }
  }

  _begin() {
    if (!this.opened) {
      throw new TarnpcxError(this.info.error);
    }
    if (this._doc._call('tarnpcxBegin', this.index) !== 1) {
      throw new TarnpcxError(this._doc._text('tarnpcxLastText'));
    }
  }
}
