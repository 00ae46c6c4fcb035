// Whole visits of the door played in a real terminal: xterm.js in headless
// Chromium, over telnet through the stand-in listener (a remote caller) and on
// a pty (local play on the console). Every screen is read back from xterm.js's
// own buffer, text and attributes, and held against the door's screens.
'use strict';

const assert = require('node:assert/strict');
const {describe, test, before, after} = require('node:test');
const {execFileSync} = require('node:child_process');
const path = require('node:path');
const {startBridge} = require('./bridge');
const {buildDir, launchBrowser, makeHost, startListener, localPlay, Caller} = require('./harness');
const S = require('./screens');

const BONES = 5000;  // the demo host's player: level 3, so the fee is 1,500
const FEE = 1500;
const PLAYER = 'Biscuit';  // her dog's name, "`#Biscuit": light magenta
const PLAYER_COLOUR = 13;
const ANSWER = 'Big Red';  // every question's answer in the fixture's ANSWER.DAT

function expectScreen(s, screen, top) {
  assert.deepEqual(S.compare(s, screen, top), [], s.text.join('\n'));
}

// Waits for a screen and holds the terminal against it; gives the screen's
// first row.
async function seeScreen(caller, screen, ready = () => true) {
  const s = await caller.waitFor(screen.what, (s) => {
    const top = S.findScreen(s, screen);
    return top >= 0 && ready(s, top) ? s : null;
  });
  const top = S.findScreen(s, screen);
  expectScreen(s, screen, top);
  return {s, top};
}

// A menu is whole once the cursor waits at the end of its nag line.
async function seeMenu(caller, screen) {
  const {s, top} = await seeScreen(caller, screen,
                                   (s, top) => s.cursor[1] === top + screen.nagRow && s.cursor[0] > 0);
  assert.deepEqual(S.compareNag(s, top, screen.nagRow, PLAYER, PLAYER_COLOUR), [], s.text.join('\n'));
}

// The question with its masked line, the cursor on the first star; gives the
// answer line's row.
async function seeQuestion(caller) {
  const shown = await caller.waitFor('the question', (s) => {
    const top = S.findScreen(s, S.question('', ANSWER));
    return top >= 0 && s.cursor[1] === top + 19 && s.cursor[0] === 37 ? s.text[top + 8].trim() : null;
  });
  assert.ok(S.QUESTIONS.includes(shown), `a question of the bank: ${shown}`);
  const {s, top} = await seeScreen(caller, S.question(shown, ANSWER));
  assert.deepEqual(s.cursor, [37, top + 19]);
  return top + 19;
}

// The result of a right answer, and above it the answer line as typed.
async function seeReward(caller, typed) {
  // Either result ends the wait, so that a wrong answer fails at once.
  const either = S.result(new RegExp(`${S.REWARD.source}|${S.PENALTY.source}`));
  const s = await caller.waitFor('a result', (s) => S.findScreen(s, either) >= 0 && s);
  const reward = S.result(S.REWARD);
  const top = S.findScreen(s, reward);
  expectScreen(s, reward, top);
  assert.deepEqual(S.compareResultLine(s, top, PLAYER, PLAYER_COLOUR), [], s.text.join('\n'));
  expectScreen(s, {what: 'the answer line', anchor: () => true,
                   runs: [[0, 28, 'Answer: ', 14], [0, 36, typed, 15, 6], [1, 0, null]]}, top - 4);
}

// The title's key prompt is whole once the cursor waits after it.
const titleReady = (s, top) => s.cursor[1] === top + 12 && s.cursor[0] === 12;

let browser;
let bridge;
const started = Date.now();

before(async () => {
  [browser, bridge] = await Promise.all([launchBrowser(), startBridge()]);
});
after(async () => {
  await bridge?.close();
  await browser?.close();
  console.log(`# browser visits: ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
});

async function remoteVisit(t, body) {
  const fixture = makeHost({answer: ANSWER});
  const listener = await startListener(fixture);
  const line = bridge.addLine({kind: 'telnet', port: listener.port});
  const caller = await Caller.open(browser.browser, line);
  try {
    await body(caller, line, fixture);
  } finally {
    listener.stop();
    await caller.close();
    fixture.remove();
  }
}

describe('a caller in xterm.js', {concurrency: true}, () => {
  test('over telnet: the terminal answers the detection, gets UTF-8 and types a right answer with named keys in it',
       () => remoteVisit(null, async (caller, line) => {
         const {s, top} = await seeScreen(caller, S.title, titleReady);
         // xterm.js itself answered the cursor question, and its answer chose UTF-8:
         // the frame came as box characters, not as replacement marks.
         assert.match(line.terminalBytes().toString('latin1'), /^\x1b\[\d+;\d+R/);
         assert.ok(s.text[top].includes('╔═'));
         // The detection's probe left nothing behind: above the title there is
         // at most the stand-in host's own line, and blank rows.
         const history = await caller.history();
         const titleRow = history.findIndex((t) => t.includes('╔'));
         assert.ok(titleRow > 0, history.join('\n'));
         for (let y = 0; y < titleRow; ++y) {
           const host = y === 0 && /^Stand-in host, node \d: Mara Quill picks Rustwag's Barkademy$/.test(history[y]);
           assert.ok(host || history[y].trim() === '', `row ${y}: ${JSON.stringify(history[y])}`);
         }

         await caller.press('Enter');
         await seeMenu(caller, S.frontRoom(BONES));
         await caller.type('t');
         await seeMenu(caller, S.testingRoom(BONES, FEE));
         await caller.type('p');
         await seeQuestion(caller);

         // The answer without its first letter, with cursor, function and
         // editing keys in between: none of them adds text, Left takes one back.
         for (const k of ['i', 'ArrowUp', 'g', 'F1', ' ', 'Home', 'R', 'End', 'e', 'Delete', 'x',
                          'ArrowLeft', 'd', 'ArrowDown', 'F10', 'ArrowRight', 'Enter']) {
           if (k.length === 1) await caller.type(k);
           else await caller.press(k);
         }
         await seeReward(caller, ANSWER);

         await caller.press('Enter');
         await seeScreen(caller, S.exitScreen);
         await caller.waitClosed();
       }));

  test('over telnet: a resized terminal and a pasted answer', () => remoteVisit(null, async (caller) => {
    await seeScreen(caller, S.title, titleReady);
    await caller.press('Enter');
    await seeMenu(caller, S.frontRoom(BONES));

    // The door draws for 80 columns whatever the window: a wider and taller
    // terminal shows the same rooms.
    await caller.resize(100, 30);
    await caller.type('t');
    await seeMenu(caller, S.testingRoom(BONES, FEE));
    await caller.press('Enter');  // Enter pays the fee
    await seeQuestion(caller);

    // A paste arrives as typing; its line end is the Enter.
    await caller.paste('ig red\n');
    await seeReward(caller, 'Big red');
    await caller.press('Enter');
    await seeScreen(caller, S.exitScreen);
    await caller.waitClosed();
  }));

  test('local play on a pty: the status line at the bottom, also after a resize', async () => {
    const fixture = makeHost();
    const line = bridge.addLine(localPlay(fixture));
    const caller = await Caller.open(browser.browser, line);
    try {
      // The banner on the left, the player and the time on the right, black on
      // grey, on the bottom row and nowhere else.
      const statusRow = (s) => {
        const rows = s.text.map((t, y) => [t, y]).filter(([t]) => t.startsWith(" Rustwag's Barkademy"));
        return rows.length === 1 ? rows[0][1] : -1;
      };
      const expectStatus = (s, banner) => {
        const y = statusRow(s);
        assert.equal(y, s.rows - 1, s.text.join('\n'));
        const text = s.text[y].slice(0, s.cols - 1);
        assert.match(text, /^ Rustwag's Barkademy.*  Mara Quill  \d+ min left $/);
        assert.ok(text.startsWith(' ' + banner), text);
        for (let x = 0; x < s.cols - 1; ++x)
          assert.deepEqual([s.cells[y][x].fg, s.cells[y][x].bg, s.cells[y][x].bold], [0, 7, false], `column ${x}`);
      };

      const {s} = await seeScreen(caller, S.title, titleReady);
      expectStatus(s, "Rustwag's Barkademy");

      await caller.resize(100, 30);
      const wide = await caller.waitFor('the status line on the new bottom row',
                                        (s) => statusRow(s) === 29 && s);
      expectStatus(wide, "Rustwag's Barkademy - a school for the dogs of DogWorld");

      // The door's screens scroll above it.
      await caller.press('Enter');
      const {s: room} = await seeScreen(caller, S.frontRoom(BONES), (s, top) => s.cursor[1] === top + 21);
      expectStatus(room, "Rustwag's Barkademy - a school for the dogs of DogWorld");

      await caller.type('r');
      await seeScreen(caller, S.exitScreen);
      await caller.waitClosed();
      assert.equal(line.exitCode, 0);
    } finally {
      await caller.close();
      fixture.remove();
    }
  });
});
