// The API's decode times in the browser's main thread; bench.html?repeat=N&files=a.pcx,b.pcx
// leaves them in window.benchResult.
import * as api from './tarnpcx.js';
import { timeDecodes } from './DecodeTiming.js';

const query = new URLSearchParams(location.search);
try {
  const inputs = [];
  for (const name of query.get('files').split(',')) {
    inputs.push({ name, bytes: new Uint8Array(await (await fetch(name)).arrayBuffer()) });
  }
  window.benchResult = await timeDecodes(api, inputs, Number(query.get('repeat')));
} catch (e) {
  window.benchResult = { error: String(e) };
}
document.getElementById('state').textContent = 'done';
