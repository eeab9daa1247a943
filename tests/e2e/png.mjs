// Reads the PNG screenshots WebDriver returns into pixels, so that a test can look at the part
// of the window an element covers (WebKitWebDriver's element screenshots come back blank).
import { inflateSync } from 'node:zlib';

const CHANNELS = { 2: 3, 6: 4 };  // truecolour, truecolour with alpha

// { width, height, channels, data } from a PNG of 8-bit truecolour, not interlaced.
export function decodePng(bytes) {
  let pos = 8;
  let header = null;
  const idat = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    else if (type === 'IDAT') idat.push(body);
    else if (type === 'IEND') break;
    pos += 12 + length;
  }
  const channels = header && CHANNELS[header.colour];
  if (!channels || header.depth !== 8 || header.interlace !== 0) throw new Error('unsupported PNG');
  const { width, height } = header;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = data.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? data.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let p;
      if (filter === 0) p = 0;
      else if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c;
        const [pa, pb, pc] = [Math.abs(e - a), Math.abs(e - b), Math.abs(e - c)];
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else throw new Error(`bad PNG filter ${filter}`);
      out[i] = (line[i] + p) & 0xff;
    }
  }
  return { width, height, channels, data };
}

// The pixels of the rectangle {x, y, width, height} (whole pixels), row after row.
export function region(image, rect) {
  const x0 = Math.round(rect.x);
  const y0 = Math.round(rect.y);
  const rows = [];
  for (let y = y0; y < y0 + Math.round(rect.height); y++) {
    const start = (y * image.width + x0) * image.channels;
    rows.push(image.data.subarray(start, start + Math.round(rect.width) * image.channels));
  }
  return Buffer.concat(rows);
}
