// The page in headless Chromium: frames at five moments against the native capture tool's
// (PSNR), the music's clock, frame rates per window of the show, and a missing data file.
// Usage: node page_test.js URL NATIVE_DIR OUT_DIR   (NATIVE_DIR holds frame-MMMMMM.png, served
// under URL/test-native/; OUT_DIR gets the page's frames and a screenshot).
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');

const [url, nativeDir, outDir] = process.argv.slice(2);
const MOMENTS = [3000, 30000, 77500, 120000, 180000];
const MIN_PSNR = 30;
const WINDOWS = [
  { name: 'intro', window: 0, from: 500 },
  { name: 'terem', window: 1, from: 20000 },
  { name: 'labor', window: 2, from: 70000 },
  { name: 'train', window: 3, from: 130000 },
];
let passed = 0, failed = 0;
function check(ok, text) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${text}`);
  if (ok) passed++; else failed++;
}

async function settle(page, states, ms) {
  await page.waitForFunction((s) => s.includes(kvn.state), states, { timeout: ms });
  return page.evaluate(() => ({ state: kvn.state, error: kvn.error }));
}

// PSNR of the page's canvas against the native PNG, over the RGB channels, computed in the page,
// and how many of the canvas's pixels are not opaque (the page would show them mixed with what
// lies behind the canvas).
async function compare(page, nativeUrl) {
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const w = 800, h = 600;
    const read = (source) => {
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const g = c.getContext('2d');
      g.drawImage(source, 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    };
    const a = read(document.getElementById('canvas')), b = read(img);
    let sum = 0, translucent = 0;
    for (let i = 0; i < a.length; i += 4) {
      for (let k = 0; k < 3; k++) { const d = a[i + k] - b[i + k]; sum += d * d; }
      if (a[i + 3] !== 255) translucent++;
    }
    const mse = sum / (w * h * 3);
    return { db: mse === 0 ? 99 : 10 * Math.log10(255 * 255 / mse), translucent };
  }, nativeUrl);
}

async function canvasPng(page, file) {
  const data = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
  fs.writeFileSync(file, Buffer.from(data.split(',')[1], 'base64'));
}

(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required'],
  });
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  page.on('console', (m) => { if (process.env.KVN_WEB_VERBOSE) console.log('page:', m.text()); });

  // Stills against the native frames.
  for (const t of MOMENTS) {
    const name = `frame-${String(t).padStart(6, '0')}.png`;
    await page.goto(`${url}/?t=${t}&still=1`);
    const s = await settle(page, ['still', 'error'], 120000);
    if (s.state !== 'still') { check(false, `frame at ${t / 1000} s: ${s.error}`); continue; }
    await canvasPng(page, path.join(outDir, name));
    if (!fs.existsSync(path.join(nativeDir, name))) {
      check(false, `frame at ${t / 1000} s: no native frame ${name}`);
      continue;
    }
    const { db, translucent } = await compare(page, `${url}/test-native/${name}`);
    check(db >= MIN_PSNR, `frame at ${t / 1000} s: PSNR ${db.toFixed(1)} dB against the native frame (at least ${MIN_PSNR})`);
    check(translucent === 0, `frame at ${t / 1000} s: ${translucent} pixels of the canvas not opaque`);
  }
  await page.screenshot({ path: path.join(outDir, 'page.png') });

  // The music's clock and the frame rate of each window, the show playing from its start time.
  for (const w of WINDOWS) {
    await page.goto(`${url}/?t=${w.from}&autostart=1`);
    const s = await settle(page, ['running', 'error'], 120000);
    if (s.state !== 'running') { check(false, `${w.name}: ${s.error}`); continue; }
    await page.waitForFunction(() => kvn.frames.length > 2, null, { timeout: 60000 });
    const audio0 = await page.evaluate(() => kvn.audioTime());
    await page.waitForTimeout(5000);
    const audio1 = await page.evaluate(() => kvn.audioTime());
    const frames = await page.evaluate(() => kvn.frames);
    const inWindow = frames.filter((f) => f[2] === w.window).slice(1);
    const gaps = [];
    for (let i = 1; i < inWindow.length; i++) gaps.push(inWindow[i][0] - inWindow[i - 1][0]);
    gaps.sort((a, b) => a - b);
    const median = gaps.length ? gaps[Math.floor(gaps.length / 2)] : Infinity;
    const fps = 1000 / median;
    console.log(`web: ${w.name}: median ${fps.toFixed(1)} fps over ${gaps.length} frames (goal 20)`);
    check(gaps.length >= 3, `${w.name}: the show plays in the page (${inWindow.length} frames in 5 s)`);
    if (w.name === 'terem')
      check(audio1 > audio0 + 2, `music: the page's audio clock went from ${audio0.toFixed(2)} s to ${audio1.toFixed(2)} s in 5 s`);
  }

  // A missing data file: one clear line on the page.
  await page.route('**/demo.data', (r) => r.fulfill({ status: 404, body: 'not here' }));
  await page.goto(`${url}/?t=30000&still=1`);
  const s = await settle(page, ['error', 'still', 'ready'], 60000);
  const line = await page.evaluate(() => document.getElementById('status').textContent);
  check(s.state === 'error' && /demo\.data/.test(line), `missing data file: the page says "${line}"`);
  await page.screenshot({ path: path.join(outDir, 'missing-data.png') });

  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => { console.log(`FAILED: ${e.message}`); console.log(`${passed} passed, ${failed + 1} failed`); process.exit(1); });
