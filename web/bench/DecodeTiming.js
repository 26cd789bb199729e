// Times whole pictures through the API, the same way in Node and in a page:
// the rows alone (the decoder's own work, what the native figure measures)
// and the whole picture as RGBA (what a page draws). Median of `repeat`.
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export async function timeDecodes(api, inputs, repeat) {
  const results = [];
  for (const { name, bytes } of inputs) {
    const doc = await api.openImage(bytes, name);
    const [picture] = doc.pictures;
    const rows = [];
    const rgba = [];
    for (let i = 0; i < repeat; ++i) {
      let start = performance.now();
      picture.decodeOnly();
      rows.push(performance.now() - start);
      start = performance.now();
      picture.rgba();
      rgba.push(performance.now() - start);
    }
    doc.close();
    results.push({ name, width: picture.width, height: picture.height, rowsMs: median(rows), rgbaMs: median(rgba) });
  }
  return results;
}
