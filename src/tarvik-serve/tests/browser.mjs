// tarvik-serve in a real browser: headless chromium, driven through its
// DevTools protocol. Two uses:
//
//   node browser.mjs test SERVE_BINARY
//       opens the home page of a small project, edits the document on disk
//       and waits for the open page to show the new text by itself; then
//       breaks the page and waits for the error page, and fixes it again.
//       Then eight tabs of the site, more than a browser opens connections
//       to one host, all reload after a save, and a tab of a page the save
//       did not change does not; and after a restart of the
//       server, with the site changed meanwhile, they reload again.
//   node browser.mjs screenshots SERVE_BINARY PROJECT OUT_DIR
//       a screenshot of the home page of (a copy of) PROJECT, and one of the
//       error page after breaking its config.vok (made for examples/).
//   node browser.mjs reloads SERVE_BINARY PROJECT FILE RUNS
//       serves PROJECT (in place) with its home page open, saves FILE RUNS
//       times, and prints one line of the milliseconds from each save to
//       the page asking for itself again (bench/serve-reload).
//
// Exit status 77 means the browser could not be started: the caller skips.

import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const [mode, serveBinary, ...rest] = process.argv.slice(2);
// Every wait ends by itself.
const patience = 15000;

function skip(why) {
    console.log(`browser test skipped: ${why}`);
    process.exit(77);
}

// Installed beside this file, in .tools (see .ci/run), never globally.
const tools = path.join(path.dirname(new URL(import.meta.url).pathname), ".tools", "package.json");
let puppeteer;
try {
    puppeteer = createRequire(tools)("puppeteer-core");
} catch {
    skip("puppeteer-core is not installed (npm install it into src/tarvik-serve/tests/.tools)");
}
if (!fs.existsSync(chromium)) {
    skip(`no browser at ${chromium} (apt-get install chromium)`);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tarvik-browser-"));
const cleanups = [() => fs.rmSync(scratch, { recursive: true, force: true })];
async function cleanup() {
    for (const c of cleanups.reverse()) {
        try {
            await c();
        } catch {}
    }
}

// Starts the server on `port` (by default one the system picks) and gives
// its address; `stop()` ends it.
function serve(project, port = "0") {
    const child = spawn(serveBinary, ["--port", port, project], { stdio: ["ignore", "pipe", "pipe"] });
    cleanups.push(() => child.kill("SIGTERM"));
    serve.stop = () => new Promise((resolve) => {
        child.removeAllListeners("exit");
        child.on("exit", resolve);
        child.kill("SIGTERM");
    });
    let out = "";
    child.stderr.on("data", (d) => process.stderr.write(d));
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no address from tarvik-serve: ${out}`)), patience);
        child.stdout.on("data", (d) => {
            out += d;
            const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
            if (found) {
                clearTimeout(timer);
                resolve(found[0]);
            }
        });
        child.on("exit", (code) => reject(new Error(`tarvik-serve ended with ${code}: ${out}`)));
    });
}

async function launch() {
    const args = [
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ];
    if (process.getuid && process.getuid() === 0) {
        args.push("--no-sandbox");
    }
    const profile = fs.mkdtempSync(path.join(scratch, "profile-"));
    try {
        const browser = await puppeteer.launch({
            executablePath: chromium, headless: true, userDataDir: profile, args,
            timeout: patience,
        });
        cleanups.push(() => browser.close());
        return browser;
    } catch (e) {
        await cleanup();
        skip(`chromium did not start: ${String(e.message).split("\n")[0]}`);
    }
}

// Writes a file as an editor saves it: a new file renamed over the old one.
function save(file, text) {
    fs.writeFileSync(file + ".tmp", text);
    fs.renameSync(file + ".tmp", file);
}

const front = '"title" >~< "T"\n"layout" >~< "plain"\n"description" >~< "d"\n(^-^)\n';

async function test() {
    const project = path.join(scratch, "site");
    fs.mkdirSync(path.join(project, "layouts"), { recursive: true });
    fs.writeFileSync(path.join(project, "config.vok"), '"dist_dir" >~< "dist"\n');
    fs.writeFileSync(path.join(project, "layouts/plain.layout"),
        "<!DOCTYPE html>\n<html><body><main>{ page.content }</main></body></html>\n");
    const index = path.join(project, "index.etolmi");
    fs.writeFileSync(index, front + "First words\n");
    fs.writeFileSync(path.join(project, "other.etolmi"), front + "Other words\n");

    const address = await serve(project);
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto(address, { waitUntil: "load", timeout: patience });
    const text = () => page.evaluate(() => document.body.innerText);
    if (!(await text()).includes("First words")) {
        throw new Error(`home page without its text: ${await text()}`);
    }
    // Gone after a reload, so it tells the page's own reload from ours.
    await page.evaluate(() => { window.notReloaded = true; });

    save(index, front + "Second words\n");
    await page.waitForFunction(() => document.body.innerText.includes("Second words"),
        { timeout: patience, polling: 50 });
    if (await page.evaluate(() => window.notReloaded === true)) {
        throw new Error("the text changed without a reload");
    }

    save(index, front + "Broken [[link\n");
    await page.waitForFunction(() => document.body.innerText.includes("The site does not build"),
        { timeout: patience, polling: 50 });
    const failure = await text();
    if (!failure.includes("index.etolmi") || !failure.includes("Expected an inline element.")) {
        throw new Error(`error page without the problem: ${failure}`);
    }
    save(index, front + "Third words\n");
    await page.waitForFunction(() => document.body.innerText.includes("Third words"),
        { timeout: patience, polling: 50 });

    const tabs = [page];
    while (tabs.length < 8) {
        const tab = await browser.newPage();
        await tab.goto(address, { waitUntil: "load", timeout: patience });
        tabs.push(tab);
    }
    const allShow = (words) => Promise.all(tabs.map((tab) => tab.waitForFunction(
        (w) => document.body.innerText.includes(w), { timeout: patience, polling: 50 }, words)));
    save(index, front + "Fourth words\n");
    await allShow("Fourth words");

    // A tab whose page the save left as it was does not reload.
    const aside = await browser.newPage();
    await aside.goto(new URL("other/", address).href, { waitUntil: "load", timeout: patience });
    await aside.evaluate(() => { window.notReloaded = true; });
    save(index, front + "Fourth words again\n");
    await allShow("Fourth words again");
    await new Promise((resolve) => setTimeout(resolve, 200));
    if (!(await aside.evaluate(() => window.notReloaded === true))) {
        throw new Error("a tab reloaded for a save that did not change its page");
    }

    // Changed while the server was away: every tab reloads once it is back.
    await serve.stop();
    save(index, front + "Fifth words\n");
    await serve(project, new URL(address).port);
    await allShow("Fifth words");
    console.log("browser test passed: the open page followed an edit, a failure and its fix; " +
        "eight tabs followed an edit and a restart, and a tab of another page stayed");
}

async function screenshots(source, out) {
    const project = path.join(scratch, "project");
    fs.cpSync(source, project, { recursive: true, filter: (p) => !p.endsWith(path.sep + "dist") });
    const address = await serve(project);
    const browser = await launch();
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 460 });
    await page.goto(address, { waitUntil: "load", timeout: patience });
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, "serve-page.png") });

    // A list written as a single value: a problem with a line and a column,
    // so that the error page shows the line and its caret.
    const config = path.join(project, "config.vok");
    const text = fs.readFileSync(config, "utf8");
    const broken = text.replace(/^("iter_content" >~< )\[([^\],]*)\]/m, "$1$2");
    if (broken === text) {
        throw new Error(`no "iter_content" list of one item in ${config}`);
    }
    save(config, broken);
    await page.waitForFunction(() => document.body.innerText.includes("The site does not build"),
        { timeout: patience, polling: 50 });
    await page.screenshot({ path: path.join(out, "serve-error.png") });
    console.log(`screenshots in ${out}`);
}

function within(promise, what) {
    const late = new Promise((_, reject) =>
        setTimeout(() => reject(new Error(`no ${what} within ${patience} ms`)), patience));
    return Promise.race([promise, late]);
}

async function reloads(project, file, runs) {
    const address = await serve(project);
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto(address, { waitUntil: "load", timeout: patience });
    const original = fs.readFileSync(file, "utf8");
    const times = [];
    for (let run = 0; run < runs; ++run) {
        // Past the quiet time of the previous save, and the page's stream open again.
        await new Promise((resolve) => setTimeout(resolve, 300));
        const asked = new Promise((resolve) => {
            const seen = (request) => {
                if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
                    page.off("request", seen);
                    resolve(performance.now());
                }
            };
            page.on("request", seen);
        });
        const loaded = page.waitForNavigation({ waitUntil: "load", timeout: patience });
        const started = performance.now();
        save(file, original + `\nEdit ${run}.\n`);
        times.push((await within(asked, "reload")) - started);
        await loaded;
    }
    save(file, original);
    console.log(times.map((t) => t.toFixed(1)).join(" "));
}

try {
    if (mode === "test") {
        await test();
    } else if (mode === "screenshots") {
        await screenshots(rest[0], rest[1]);
    } else if (mode === "reloads") {
        await reloads(rest[0], rest[1], Number(rest[2]));
    } else {
        throw new Error(`unknown mode ${mode}`);
    }
} catch (e) {
    console.error(`browser test failed: ${e.stack || e}`);
    await cleanup();
    process.exit(1);
}
await cleanup();
process.exit(0);
