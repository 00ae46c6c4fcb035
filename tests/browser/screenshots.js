// Screenshots of the door's screens from the real programs: one visit over
// telnet in xterm.js (UTF-8, PC colours), shot at the title, the front room,
// the question and the result; and one in code page 437, whose bytes up to
// each of those screens are written out for a CP437 renderer.
//   node screenshots.js OUT_DIR      (OUT_DIR/xterm-*.png, OUT_DIR/cp437-*.ans)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const {startBridge} = require('./bridge');
const {launchBrowser, makeHost, startListener, Caller} = require('./harness');
const S = require('./screens');

// The built-in bank's answers, given to the door as the sysop's ANSWER.DAT so
// that the visit can answer whatever it is asked (the last one is the answer
// for a player whose host file says 0 there).
const ANSWERS = [
  'Roadie', 'Dr. Livingston', 'Big Red', 'Hazel', '16', 'Sgt. Bubba Smith', 'Sgt. Luke Ryder',
  'Sgt. John Stapleton', 'Lt. Mike Klipatrick', 'Lt. Steve Perry', 'Lt. Tim Michaels',
  'Lt. Leon Wafford', 'Major Fred Federman', 'Major Haze Elliot', 'Major Sam Stone',
  'Capt. Ken Wayne', '12', 'Fatal Fury', 'Old Towel', 'Bad Breath', '1000', 'Roadie Dog', '120',
  '500', 'FeeFee',
];

// The second the door's clock stands at: it decides the draws, so the shots
// come out the same each time (this one asks what dog inspired DogWorld and
// gives a max hit point).
const FROZEN_AT = process.env.KELPO_SHOTS_AT || '2026-06-01 12:00:16';

const RESULT = S.result(new RegExp(`${S.REWARD.source}|${S.PENALTY.source}`));

// The four screens, each with what makes it whole, and the key that leaves it.
const STEPS = [
  {name: 'title', screen: S.title, ready: (s, top) => s.cursor[1] === top + 12, key: 'Enter'},
  {name: 'front-room', screen: S.frontRoom(0), ready: (s, top) => s.cursor[1] === top + 21, key: 't'},
  {name: 'testing-room', screen: S.testingRoom(0, 0), ready: (s, top) => s.cursor[1] === top + 21,
   key: 'p', shot: false},
  {name: 'question', screen: S.question('', 'x'), ready: (s, top) => s.cursor[1] === top + 19, key: null},
  {name: 'result', screen: RESULT, ready: (s, top) => s.cursor[1] === top + 5, key: 'Enter'},
];

// The bytes of one screen, from `from` to the end, for a renderer of CP437
// art files: such a renderer draws the file from its top and knows no carriage
// return alone, nor the RIP question, so the colours in force before the
// screen come first, the question is left out and a lone CR becomes a move to
// the first column. What finishes the row the last screen left the cursor on
// (the echo of its key) stays with that screen.
function forRenderer(bytes, from) {
  if (from > 0) {
    const next = bytes.indexOf(0x0a, from);
    if (next >= 0) from = next;
  }
  const before = bytes.subarray(0, from).toString('latin1');
  const colours = (before.match(/\x1b\[[0-9;]*m/g) || []).join('');
  const screen = bytes.subarray(from).toString('latin1')
                     .replace(/\x1b\[[0-2]?!/g, '')
                     .replace(/(?<!\n)\r(?!\n)/g, '\x1b[255D');
  return Buffer.from(colours + screen, 'latin1');
}

async function visit(browser, bridge, {charset, theme, out}) {
  const fixture = makeHost({frozenAt: FROZEN_AT});
  fs.writeFileSync(path.join(fixture.host, 'kelpo', 'ANSWER.DAT'), ANSWERS.map((a) => a + '\r\n').join(''));
  const listener = await startListener(fixture, ['--utf8', charset === 'cp437' ? 'no' : 'yes']);
  const line = bridge.addLine({kind: 'telnet', port: listener.port});
  const caller = await Caller.open(browser, line, {theme, charset});
  try {
    let from = 0;  // where the screen's bytes begin
    for (const step of STEPS) {
      const s = await caller.waitFor(step.name, (s) => {
        const top = S.findScreen(s, step.screen);
        return top >= 0 && step.ready(s, top) ? s : null;
      });
      if (step.shot !== false) {
        if (charset === 'cp437') {
          fs.writeFileSync(path.join(out, `cp437-${step.name}.ans`), forRenderer(line.doorBytes(), from));
        } else {
          await caller.screenshot(path.join(out, `xterm-${step.name}.png`));
        }
      }
      from = line.doorBytes().length;
      if (step.name === 'question') {
        const top = S.findScreen(s, step.screen);
        const asked = S.QUESTIONS.indexOf(s.text[top + 8].trim());
        if (asked < 0) throw new Error(`not a question of the bank: ${s.text[top + 8]}`);
        await caller.type(ANSWERS[asked].slice(1));
        await caller.press('Enter');
      } else {
        await caller.press(step.key);
      }
    }
    await caller.waitClosed();
  } finally {
    listener.stop();
    await caller.close();
    fixture.remove();
  }
}

async function main() {
  const out = path.resolve(process.argv[2] || '.');
  fs.mkdirSync(out, {recursive: true});
  const [browser, bridge] = await Promise.all([launchBrowser(), startBridge()]);
  try {
    await Promise.all([
      visit(browser.browser, bridge, {charset: 'utf8', theme: 'cga', out}),
      visit(browser.browser, bridge, {charset: 'cp437', theme: 'cga', out}),
    ]);
  } finally {
    await bridge.close();
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
