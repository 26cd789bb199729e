// Decodes in its own thread, so that a huge or hostile file never holds up
// the page. One message per file in; for each file: its pictures' info,
// then each picture's pixels (or why there are none), then each one's check.
import { openImage } from './tarnpcx.js';

// What a canvas of this browser holds: Chromium's limits, the tightest of
// the browsers' (a side of 32767 pixels, 2^28 pixels in all).
const MOST_SIDE = 32767;
const MOST_PIXELS = 2 ** 28;

function tooLarge(info) {
  if (info.width <= MOST_SIDE && info.height <= MOST_SIDE && info.width * info.height <= MOST_PIXELS) {
    return null;
  }
  return `too large to show here: ${info.width} x ${info.height} pixels; this browser draws at most ` +
      `${MOST_SIDE} pixels a side and ${MOST_PIXELS} pixels in all`;
}

self.onmessage = async ({ data: { id, name, bytes } }) => {
  let doc = null;
  try {
    doc = await openImage(new Uint8Array(bytes), name);
    self.postMessage({
      id, type: 'document', container: doc.container, error: doc.error,
      pictures: doc.pictures.map((p) => ({ index: p.index, page: p.page, info: p.info })),
    });
    for (const picture of doc.pictures) {
      const refusal = picture.opened ? tooLarge(picture.info) : picture.info.error;
      if (refusal !== null) {
        self.postMessage({ id, type: 'refused', index: picture.index, message: refusal });
        continue;
      }
      try {
        const pixels = picture.rgba();
        self.postMessage({ id, type: 'pixels', index: picture.index, width: picture.width,
          height: picture.height, buffer: pixels.buffer }, [pixels.buffer]);
      } catch (e) {
        self.postMessage({ id, type: 'refused', index: picture.index, message: e.message });
      }
    }
    for (const picture of doc.pictures) {
      self.postMessage({ id, type: 'check', index: picture.index, check: picture.check });
    }
  } catch (e) {
    self.postMessage({ id, type: 'failed', message: e.message });
  } finally {
    if (doc !== null) doc.close();
    self.postMessage({ id, type: 'done' });
  }
};
