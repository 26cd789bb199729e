// node bench-node.mjs SITE REPEAT FILE...: the API's decode times under Node, as JSON.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { timeDecodes } from './DecodeTiming.js';

const [site, repeat, ...files] = process.argv.slice(2);
const api = await import(pathToFileURL(path.resolve(site, 'tarnpcx.js')).href);
const inputs = files.map((file) => ({ name: path.basename(file), bytes: new Uint8Array(fs.readFileSync(file)) }));
console.log(JSON.stringify(await timeDecodes(api, inputs, Number(repeat))));
