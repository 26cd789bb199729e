// The page: files chosen or dropped go to the decoding worker; each picture
// comes back drawn on a canvas beside its header information, its check
// verdict and, for indexed pictures, its palette; a DCX's pages form a strip.

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const results = document.getElementById('results');
const status = document.getElementById('status');
const pending = new Map();  // message id: the file's view
let nextId = 0;

// From file chosen to picture drawn, per picture, for the benchmark.
window.tarnpcxTimings = [];

// Pictures no larger than this on either side are shown magnified by a whole
// factor, pixel for pixel; larger ones fit the window.
const SMALL_ART = 512;

const INFO_LABELS = [
  ['layout', 'layout'], ['width', 'width'], ['height', 'height'], ['version', 'version'],
  ['bitsPerSample', 'bits per sample'], ['samplesPerPixel', 'samples per pixel'],
  ['photometric', 'photometric'], ['compression', 'compression'], ['paletteKind', 'palette kind'],
  ['colours', 'colours shown'], ['dpi', 'resolution'], ['stripByteCount', 'strip byte count'],
];

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

function say(text) {
  status.textContent = text;
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || 'picture';
}

function pageLabel(picture, count) {
  return picture.page === 0 ? 'picture' : `page ${picture.page} of ${count}`;
}

function infoList(info) {
  const list = element('dl', { class: 'info' });
  for (const [key, label] of INFO_LABELS) {
    if (info[key] === undefined || info[key] === null) continue;
    const value = Array.isArray(info[key]) ? info[key].join(' x ') : String(info[key]);
    list.append(element('dt', { text: label }), element('dd', { text: value }));
  }
  return list;
}

function swatches(palette) {
  const hex = (c) => '#' + c.map((v) => v.toString(16).padStart(2, '0')).join('');
  const box = element('ul', { class: 'swatches', 'aria-label': `palette of ${palette.length} colours` });
  palette.forEach((colour, i) => {
    const swatch = element('li', { title: `${i}: ${hex(colour)}` });
    swatch.style.setProperty('--swatch', hex(colour));
    swatch.append(element('span', { class: 'visually-hidden', text: `${i}: ${hex(colour)}` }));
    box.append(swatch);
  });
  return box;
}

function verdict(check) {
  const box = element('div', { class: 'verdict' });
  const problems = check.problems.length;
  box.append(element('p', {
    class: problems === 0 ? 'clean' : 'problem',
    text: problems === 0 ? 'check: clean' : `check: ${problems} ${problems === 1 ? 'problem' : 'problems'}`,
  }));
  if (problems > 0) box.append(element('ul', { class: 'problems' }, ...check.problems.map((t) => element('li', { text: t }))));
  if (check.notes.length > 0) {
    box.append(element('ul', { class: 'notes' }, ...check.notes.map((t) => element('li', { text: `note: ${t}` }))));
  }
  return box;
}

// Magnified pixel for pixel when small, fitted to the window when large.
function sizeCanvas(canvas, width, height) {
  if (width <= SMALL_ART && height <= SMALL_ART) {
    const factor = Math.max(1, Math.min(Math.floor(SMALL_ART / width), Math.floor(SMALL_ART / height), 8));
    canvas.classList.add('pixel-art');
    canvas.style.width = `${(width * factor) / 16}rem`;
  } else {
    canvas.classList.add('fitted');
  }
}

function savePng(canvas, fileName) {
  return new Promise((resolve) => {
    canvas.toBlob((blob) => {
      const link = element('a', { href: URL.createObjectURL(blob), download: fileName });
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      resolve();
    }, 'image/png');
  });
}

// One file's part of the page.
class FileView {
  constructor(file, chosenAt) {
    this.file = file;
    this.chosenAt = chosenAt;
    this.pictures = new Map();  // index: { article, canvas, ... }
    this.section = element('section', { class: 'file', 'aria-label': file.name });
    this.section.append(element('h2', { text: file.name }));
    results.append(this.section);
  }

  document(message) {
    const count = message.pictures.length;
    if (message.container) {
      this.strip = element('nav', { class: 'strip', 'aria-label': `pages of ${this.file.name}` });
      const saveAll = element('button', { type: 'button', text: `Save all ${count} pages as PNG` });
      saveAll.addEventListener('click', async () => {
        for (const view of this.pictures.values()) {
          if (view.drawn) await savePng(view.canvas, view.fileName);
        }
      });
      this.section.append(element('p', { text: `DCX container, ${count} ${count === 1 ? 'page' : 'pages'}` }), saveAll, this.strip);
    }
    for (const picture of message.pictures) {
      this.addPicture(picture, count, message.container);
    }
  }

  addPicture(picture, count, container) {
    const label = pageLabel(picture, count);
    const article = element('article', { class: 'picture', 'data-page': String(picture.page), 'data-state': 'waiting' });
    const size = picture.info.opened ? `${picture.info.width} x ${picture.info.height} pixels` : 'not shown';
    const heading = element('h3', { text: container ? `${label}: ${size}` : size });
    const figure = element('figure');
    const canvas = element('canvas', { role: 'img', 'aria-label': `${this.file.name}, ${label}` });
    const caption = element('figcaption', { class: 'message' });
    figure.append(canvas, caption);
    const details = element('div', { class: 'details' });
    if (picture.info.opened) {
      details.append(infoList(picture.info));
      if (picture.info.palette) details.append(element('h4', { text: 'palette' }), swatches(picture.info.palette));
    } else {
      caption.textContent = picture.info.error;
    }
    const fileName = `${baseName(this.file.name)}${picture.page === 0 ? '' : `-page-${picture.page}`}.png`;
    const save = element('button', { type: 'button', class: 'save', text: `Save ${container ? label : 'picture'} as PNG`, disabled: '' });
    save.addEventListener('click', () => savePng(canvas, fileName));
    details.append(save);
    article.append(heading, element('div', { class: 'body' }, figure, details));
    this.section.append(article);
    const view = { article, canvas, caption, details, save, fileName, drawn: false, thumb: null };
    if (container) {
      const thumb = element('button', { type: 'button', class: 'thumb', 'aria-label': `show ${label}` });
      thumb.append(element('canvas'), element('span', { text: String(picture.page) }));
      thumb.addEventListener('click', () => {
        article.scrollIntoView({ block: 'start' });
        save.focus({ preventScroll: true });
      });
      this.strip.append(thumb);
      view.thumb = thumb;
    }
    this.pictures.set(picture.index, view);
  }

  pixels(message) {
    const view = this.pictures.get(message.index);
    const { width, height } = message;
    view.canvas.width = width;
    view.canvas.height = height;
    sizeCanvas(view.canvas, width, height);
    const image = new ImageData(new Uint8ClampedArray(message.buffer), width, height);
    view.canvas.getContext('2d').putImageData(image, 0, 0);
    view.drawn = true;
    view.save.removeAttribute('disabled');
    view.article.dataset.state = 'drawn';
    if (view.thumb !== null) {
      const thumb = view.thumb.querySelector('canvas');
      const scale = Math.min(1, 96 / Math.max(width, height));
      thumb.width = Math.max(1, Math.round(width * scale));
      thumb.height = Math.max(1, Math.round(height * scale));
      thumb.getContext('2d').drawImage(view.canvas, 0, 0, thumb.width, thumb.height);
    }
    window.tarnpcxTimings.push({ file: this.file.name, page: view.article.dataset.page,
      chosenToDrawnMs: performance.now() - this.chosenAt });
  }

  refused(message) {
    const view = this.pictures.get(message.index);
    view.caption.textContent = message.message;
    view.article.dataset.state = 'refused';
  }

  check(message) {
    const view = this.pictures.get(message.index);
    view.details.insertBefore(verdict(message.check), view.details.firstChild);
    view.article.dataset.checked = 'yes';
  }

  failed(message) {
    this.section.append(element('p', { class: 'problem', text: message.message }));
  }
}

worker.onmessage = ({ data }) => {
  const view = pending.get(data.id);
  if (view === undefined) return;
  if (data.type === 'done') {
    pending.delete(data.id);
    view.section.dataset.state = 'done';
    if (pending.size === 0) say('All files read.');
    return;
  }
  view[data.type](data);
};

worker.onerror = (event) => {
  say(`The decoder stopped: ${event.message}`);
};

async function open(files) {
  const chosenAt = performance.now();
  for (const file of files) {
    const view = new FileView(file, chosenAt);
    const id = ++nextId;
    pending.set(id, view);
    say(`Reading ${file.name}…`);
    try {
      const bytes = await file.arrayBuffer();
      worker.postMessage({ id, name: file.name, bytes }, [bytes]);
    } catch (e) {
      pending.delete(id);
      view.failed({ message: `cannot read: ${e.message}` });
    }
  }
}

const input = document.getElementById('files');
input.addEventListener('change', () => {
  open([...input.files]);
  input.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  open([...event.dataTransfer.files]);
});
