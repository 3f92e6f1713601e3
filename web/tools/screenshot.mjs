// Makes the README's picture of the page: the demo library dropped onto it in headless chromium,
// image 4 at 200 %. node web/tools/screenshot.mjs OUT.png (scripts/web-screenshot.sh).
import {execFileSync} from 'node:child_process';
import {dropFiles, fs, makeDemo, path, startBrowser, tempFolder, waitForLabel} from '../tests/browser/support.mjs';

const out = path.resolve(process.argv[2] || 'docs/images/browser-edition.png');
const folder = tempFolder();
const demo = path.join(folder, 'demo.wil');
execFileSync(makeDemo, [demo, path.join(folder, 'demo.wix')]);
const browser = await startBrowser();
const page = await browser.newPage({width: 900, height: 560});
await dropFiles(page, [demo, path.join(folder, 'demo.wix')]);
await page.waitForFunction(() => document.getElementById('lblImageNumber').textContent.startsWith('Image : 0'));
page.answers.push('4');
await page.click('#btnJump');
await waitForLabel(page, 'lblImageNumber', 'Image : 4 of 54');
await page.click('#rb200');
await page.screenshot({path: out});
await browser.close();
fs.rmSync(folder, {recursive: true, force: true});
console.log(out);
