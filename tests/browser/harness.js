// What the browser visits and the screenshots share: the host directory, the
// stand-in listener, Chromium driven headless, and a caller: one page with
// xterm.js on one line, read back from xterm.js's own buffer.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawn, execFileSync} = require('node:child_process');
const puppeteer = require('puppeteer-core');

const repo = path.resolve(__dirname, '..', '..');

function buildDir() {
  return path.resolve(process.env.KELPO_BUILD || path.join(repo, 'build'));
}

// Chromium from the setting, else the first of the usual names on PATH.
function findChromium() {
  if (process.env.KELPO_CHROMIUM) return process.env.KELPO_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir || '.', name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (_) {
        // not here
      }
    }
  }
  throw new Error('chromium not found: install Debian\'s chromium or set KELPO_CHROMIUM');
}

async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpo-chromium.'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  // The sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // headless: false keeps puppeteer's own headless flags out: ours are above.
  const browser = await puppeteer.launch({executablePath: findChromium(), headless: false, args});
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// A ready host directory (the demo's: the door installed, Mara Quill at level 3
// with 5,000 bones) in a scratch folder; answers, when given, become the
// sysop's ANSWER.DAT for all 25 questions. frozenAt ("YYYY-MM-DD HH:MM:SS",
// UTC) starts the door with its wall clock standing at that second, under
// faketime, so that its draws (question, reward, nag lines) are always the
// same; its waits still run on the real clock.
function makeHost({answer, frozenAt} = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpo-browser.'));
  execFileSync(path.join(repo, 'demo', 'make_host.sh'), [buildDir(), scratch], {stdio: 'ignore'});
  const host = path.join(scratch, 'dogworld') + '/';
  if (answer) fs.writeFileSync(path.join(host, 'kelpo', 'ANSWER.DAT'), `${answer}\r\n`.repeat(25));
  if (frozenAt) {
    // The menu line is split at blanks, so the clock's setting goes in a script.
    // The clock library is preloaded directly: the faketime command keeps a
    // semaphore named after its process id, which a killed run leaves behind
    // for a later run with that id to fail on.
    const script = path.join(host, 'kelpo', 'FAKETIME.SH');
    fs.writeFileSync(script,
                     '#!/bin/sh\nexport TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 ' +
                         `FAKETIME='${frozenAt}' LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1'\n` +
                         'exec "$@"\n',
                     {mode: 0o755});
    fs.writeFileSync(path.join(host, '3RDPARTY.MNU'),
                     `${script} ${host}kelpo/KELPO.EXE /N:*\r\n\`9Rustwag's Barkademy\r\n`);
  }
  return {
    scratch,
    host,
    user: 'Mara Quill',
    remove: () => fs.rmSync(scratch, {recursive: true, force: true}),
  };
}

// The stand-in listener for one caller on a free port.
function startListener(fixture, extra = []) {
  const exe = path.join(buildDir(), 'tools', 'standin_listener');
  const child = spawn(exe, ['--host', fixture.host, '--user', fixture.user, '--port', '0',
                            '--nodes', '2-9', '--max-connections', '1', '--seconds', '120', ...extra],
                      {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    let seen = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`standin_listener ended with ${code} before listening`)));
    child.stdout.on('data', (d) => {
      seen += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(seen);
      if (m) {
        child.removeAllListeners('exit');
        resolve({port: Number(m[1]), child, stop: () => child.kill('SIGTERM')});
      }
    });
  });
}

// Local play on the console: the stand-in host on a pty, with a UTF-8 locale.
function localPlay(fixture, {cols = 80, rows = 25} = {}) {
  return {
    kind: 'pty',
    argv: [path.join(buildDir(), 'tools', 'standin_host'), 'visit', '--host', fixture.host,
           '--user', fixture.user, '--node', '0'],
    env: {PATH: process.env.PATH, HOME: os.tmpdir(), TERM: 'xterm-256color', LC_ALL: 'C.UTF-8'},
    cwd: fixture.scratch,
    cols,
    rows,
  };
}

class Caller {
  constructor(page, line) {
    this.page = page;
    this.line = line;
  }

  // theme: 'stock' (xterm.js's own colours) or 'cga'; charset: 'utf8' or
  // 'cp437', how the terminal reads the door's bytes.
  static async open(browser, line, {cols = 80, rows = 25, theme = 'stock', charset = 'utf8'} = {}) {
    const page = await browser.newPage();
    await page.setViewport({width: 1200, height: 800});
    await page.goto(`${line.url}&cols=${cols}&rows=${rows}&theme=${theme}&charset=${charset}`);
    await page.waitForFunction(() => window.kelpo !== undefined);
    return new Caller(page, line);
  }

  screen() {
    return this.page.evaluate(() => window.kelpo.screen());
  }
  history() {
    return this.page.evaluate(() => window.kelpo.history());
  }

  // Waits, on the terminal's own write events, until pred(screen) gives a
  // true value, and returns that value. The limit only keeps a broken run
  // from hanging the test command.
  async waitFor(what, pred, limitMs = 30000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const s = await this.screen();
      const got = pred(s);
      if (got) return got;
      if (s.closed) throw new Error(`the line closed while waiting for ${what}\n${s.text.join('\n')}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no ${what} on the screen\n${s.text.join('\n')}`);
      await Promise.race([
        this.page.evaluate((n) => window.kelpo.after(n), s.changes),
        new Promise((r) => setTimeout(r, left).unref()),
      ]);
    }
  }

  async waitClosed(limitMs = 30000) {
    await this.waitFor('the end of the call', (s) => s.closed, limitMs).catch((e) => {
      if (!/closed while/.test(e.message)) throw e;
    });
    await this.line.ended;
  }

  press(key) {
    return this.page.keyboard.press(key);
  }
  type(text) {
    return this.page.keyboard.type(text);
  }
  paste(text) {
    return this.page.evaluate((t) => window.kelpo.paste(t), text);
  }
  resize(cols, rows) {
    return this.page.evaluate((c, r) => window.kelpo.term.resize(c, r), cols, rows);
  }
  async screenshot(file) {
    const el = await this.page.$('#terminal .xterm-screen');
    await el.screenshot({path: file});
  }
  close() {
    return this.page.close();
  }
}

module.exports = {repo, buildDir, findChromium, launchBrowser, makeHost, startListener, localPlay, Caller};
