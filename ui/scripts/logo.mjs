// Draws the program's logo (a navy disc with four rounded bars for log lines,
// the third one cyan) as the files under static/: logo.svg, logo.png (310 px)
// and favicon.ico (16, 32 and 48 px). Run by hand when the logo changes:
//   node scripts/logo.mjs
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

// In a 32-unit square, as the window icon draws it.
const NAVY = [0x1a, 0x1a, 0x2e];
const GREY = [0x4a, 0x55, 0x68];
const CYAN = [0x22, 0xd3, 0xee];
const BARS = [16, 12, 18, 10].map((w, i) => ({ x0: 8, x1: 8 + w, y: 10 + i * 4, colour: i === 2 ? CYAN : GREY }));
const HALF = 1.5; // half the bar's thickness

function svg(size) {
    const bars = BARS.map(
        (b) =>
            `<line x1="${b.x0}" y1="${b.y}" x2="${b.x1}" y2="${b.y}" stroke="#${b.colour.map((c) => c.toString(16).padStart(2, "0")).join("")}" stroke-width="3" stroke-linecap="round"/>`,
    ).join("");
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 32 32"><circle cx="16" cy="16" r="16" fill="#1a1a2e"/>${bars}</svg>\n`;
}

/** The colour at a point of the 32-unit square, or null outside the disc. */
function sample(x, y) {
    if ((x - 16) ** 2 + (y - 16) ** 2 > 256) return null;
    for (const b of BARS) {
        const cx = Math.min(Math.max(x, b.x0), b.x1);
        if ((x - cx) ** 2 + (y - b.y) ** 2 <= HALF * HALF) return b.colour;
    }
    return NAVY;
}

/** RGBA pixels, 4 by 4 samples per pixel for smooth edges. */
function raster(size) {
    const px = new Uint8Array(size * size * 4);
    const n = 4;
    for (let py = 0; py < size; py++)
        for (let pxx = 0; pxx < size; pxx++) {
            let r = 0,
                g = 0,
                b = 0,
                a = 0;
            for (let sy = 0; sy < n; sy++)
                for (let sx = 0; sx < n; sx++) {
                    const c = sample(((pxx + (sx + 0.5) / n) * 32) / size, ((py + (sy + 0.5) / n) * 32) / size);
                    if (!c) continue;
                    r += c[0];
                    g += c[1];
                    b += c[2];
                    a++;
                }
            const o = (py * size + pxx) * 4;
            if (a) [px[o], px[o + 1], px[o + 2]] = [r / a, g / a, b / a].map(Math.round);
            px[o + 3] = Math.round((a / (n * n)) * 255);
        }
    return px;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});
function crc32(buf) {
    let c = 0xffffffff;
    for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "ascii");
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}
function png(size) {
    const px = raster(size);
    const rows = Buffer.alloc(size * (size * 4 + 1));
    for (let y = 0; y < size; y++)
        Buffer.from(px.subarray(y * size * 4, (y + 1) * size * 4)).copy(rows, y * (size * 4 + 1) + 1);
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(rows, { level: 9 })),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

/** A Windows icon of 32-bit images, each stored as a bottom-up bitmap with its mask. */
function ico(sizes) {
    const images = sizes.map((size) => {
        const px = raster(size);
        const header = Buffer.alloc(40);
        header.writeUInt32LE(40, 0);
        header.writeInt32LE(size, 4);
        header.writeInt32LE(size * 2, 8);
        header.writeUInt16LE(1, 12);
        header.writeUInt16LE(32, 14);
        const pixels = Buffer.alloc(size * size * 4);
        for (let y = 0; y < size; y++)
            for (let x = 0; x < size; x++) {
                const s = (y * size + x) * 4,
                    d = ((size - 1 - y) * size + x) * 4;
                pixels.set([px[s + 2], px[s + 1], px[s], px[s + 3]], d);
            }
        const mask = Buffer.alloc(Math.ceil(size / 32) * 4 * size);
        return Buffer.concat([header, pixels, mask]);
    });
    const dir = Buffer.alloc(6 + 16 * sizes.length);
    dir.writeUInt16LE(1, 2);
    dir.writeUInt16LE(sizes.length, 4);
    let offset = dir.length;
    sizes.forEach((size, i) => {
        const e = 6 + 16 * i;
        dir.writeUInt8(size, e);
        dir.writeUInt8(size, e + 1);
        dir.writeUInt16LE(1, e + 4);
        dir.writeUInt16LE(32, e + 6);
        dir.writeUInt32LE(images[i].length, e + 8);
        dir.writeUInt32LE(offset, e + 12);
        offset += images[i].length;
    });
    return Buffer.concat([dir, ...images]);
}

const out = new URL("../static/", import.meta.url);
writeFileSync(new URL("logo.svg", out), svg(128));
writeFileSync(new URL("logo.png", out), png(310));
writeFileSync(new URL("favicon.ico", out), ico([16, 32, 48]));
