// The door's screens as the caller must see them, cell by cell: each screen is
// a list of runs (row below the screen's first row, column, text, PC colour,
// PC background), found on the terminal by a row that only that screen has.
// Colours are the PC's sixteen; xterm.js keeps a colour as its ANSI palette
// entry 0-7 and the bright half as bold, so both are compared.
'use strict';

const NAME = "Rustwag's BARKADEMY v.1.00";
const SEPARATOR = Array(16).fill('---').join(':');
const NAGS = [
  'Come on make up your mind,', 'Quit wagging your tail and decide,', 'Quit scratching and decide,',
  'Stop sniffing other dogs and choose,', 'Take a moment from licking yourself and choose,',
  'Stop scratching fleas and make a choice,', 'Stop chasing your tail and choose something,',
  "Don't just lay there! Get up and pick one,", 'Quit being a flirt and make a decision,',
  'Stop hustling other dogs and choose,', 'Stop trying to steal Bones from other dogs and decide,',
  'Quit drooling on the counter and decide,',
];

// The built-in bank's questions as the door shows them.
const QUESTIONS = [
  'What famous dog inspired DogWorld', 'Who is the veterinarian in Dogsdale',
  'Who is the owner of the Junkyard', 'Who is the owner of the grooming parlor',
  'How many dog breeds are there in DogWorld', 'Who is the trainer for the first level',
  'Who is the trainer for the second level', 'Who is the trainer for the third level',
  'Who is the trainer for the fourth level', 'Who is the trainer for the fifth level',
  'Who is the trainer for the sixth level', 'Who is the trainer for the seventh level',
  'Who is the trainer for the eighth level', 'Who is the trainer for the ninth level',
  'Who is the trainer for the tenth level', 'Who is the trainer for the eleventh level',
  'How many levels are there in DogWorld', 'What is one of the names of one guard dog',
  'What is the first armor name', 'What is the first weapon name', 'How many  fleas does a new user have',
  'Name of guard dog that has a famous kin',
  'How much experirnce does it take to beat the first trainer',
  'How much experirnce does it take to beat the second trainer',
  'What dog can be flirted at THe Grooming Parlor',
].map((q) => q + '?');

// PC colour bits (blue 1, green 2, red 4) in ANSI's order of colours.
const ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7];

function centred40(text) {
  const before = 20 - Math.floor(text.length / 2);
  return ' '.repeat(before) + text + ' '.repeat(40 - before - text.length);
}

// A menu key as the door shows it: light red brackets, a white letter, the
// rest of the word in light cyan.
function menuWord(dy, letter, rest) {
  return [[dy, 16, '(', 12], [dy, 17, letter, 15], [dy, 18, ')', 12], [dy, 19, rest, 11]];
}

function pawAKey(dy) {
  return [[dy, 0, '(', 11], [dy, 1, 'PAW A KEY!', 3], [dy, 11, ')', 11]];
}

// Rows that hold nothing but blanks.
function blankRows(...dys) {
  return dys.map((dy) => [dy, 0, null]);
}

function formatNumber(n) {
  return n.toLocaleString('en-US');
}

const title = {
  what: 'the title screen',
  anchor: (rows, y) => rows[y].startsWith(' '.repeat(19) + '╔'),
  runs: [
    [0, 19, '╔' + '═'.repeat(40) + '╗', 9],
    [1, 19, '║', 9], [1, 20, ' '.repeat(40), 10], [1, 60, '║', 9],
    [2, 19, '║', 9], [2, 20, centred40(NAME), 10], [2, 60, '║', 9],
    [3, 19, '║', 9], [3, 20, ' '.repeat(40), 10], [3, 60, '║', 9],
    [4, 19, '║', 9], [4, 20, centred40('An In-Game Module for DogWorld'), 13], [4, 60, '║', 9],
    [5, 19, '╚' + '═'.repeat(40) + '╝', 9],
    ...blankRows(6, 7, 8, 9, 10, 11),
    ...pawAKey(12),
  ],
};

// The header both rooms share, then the room's own rows.
function header() {
  return [[0, 0, NAME, 14], [1, 0, SEPARATOR, 12], ...blankRows(2)];
}

function frontRoom(bones) {
  const figure = formatNumber(bones);
  return {
    what: 'the front room',
    anchor: (rows, y) => rows[y].startsWith(NAME) && (rows[y + 3] || '').startsWith('You decide'),
    runs: [
      ...header(),
      [3, 0, 'You decide that you want to test your knowledge of the world.', 14],
      [4, 0, 'You enter the new school in order to find out what you know.', 14],
      [5, 0, 'A sign reads "School is open!" ', 14],
      ...blankRows(6),
      [7, 0, SEPARATOR, 12],
      ...blankRows(8),
      [9, 0, 'Bones in PAW: ', 11], [9, 14, figure, 3],
      ...blankRows(10, 11, 12),
      ...menuWord(13, 'T', 'ake the TEST!'),
      ...menuWord(14, 'R', 'eturn to Streets'),
      ...blankRows(15, 16, 17, 18, 19, 20),
    ],
    nagRow: 21,
  };
}

function testingRoom(bones, fee) {
  const figure = formatNumber(bones);
  return {
    what: 'the testing room',
    anchor: (rows, y) => rows[y].startsWith(NAME) && (rows[y + 3] || '').startsWith('You walk'),
    runs: [
      ...header(),
      [3, 0, 'You walk into the testing room. Rustwag is standing at a', 14],
      [4, 0, 'podium before you.  You take a seat in one of the many chairs. ', 14],
      [5, 0, 'Rustwag begins his speech:', 14],
      ...blankRows(6),
      [7, 0, '    "Before the test can begin, you must pay a small fee."', 3],
      ...blankRows(8),
      [9, 0, SEPARATOR, 12],
      [10, 0, '      ', 11],
      [11, 0, 'BONES IN PAW: ', 11], [11, 14, figure, 3],
      [11, 14 + figure.length, ' '.repeat(20 - figure.length), 3],
      [11, 34, 'TEST FEE: ', 11], [11, 44, formatNumber(fee), 3],
      ...blankRows(12, 13, 14),
      ...menuWord(15, 'P', 'ay the fee'),
      ...menuWord(16, 'Q', 'uit'),
      ...blankRows(17, 18, 19, 20),
    ],
    nagRow: 21,
  };
}

// The question and the masked answer line: the hint, then a star for every
// later character and single blanks kept, white on brown.
function question(text, answer) {
  let mask = '';
  for (let i = 1; i < answer.length; ++i) {
    if (answer[i] === ' ') {
      mask += ' ';
      ++i;
    }
    mask += '*';
  }
  return {
    what: 'the question',
    anchor: (rows, y) => rows[y].startsWith(' '.repeat(26) + 'Your Test Question:'),
    runs: [
      [0, 26, 'Your Test Question:', 14],
      [1, 26, '-'.repeat(19), 12],
      ...blankRows(2, 3, 4, 5, 6, 7),
      [8, 40 - Math.floor(text.length / 2), text, 11],
      ...blankRows(9, 10, 11, 12, 13, 14, 15, 16, 17, 18),
      [19, 28, 'Answer: ', 14], [19, 36, answer[0], 15, 6], [19, 37, mask, 15, 6],
    ],
    answerRow: 19,
  };
}

// A right answer's result line: the player's name, then one of the rewards.
const REWARD = /^ {16}(.+?) (gained 1 max hit point|gained 1 agility point|lost \d+ fleas?|gained \d+ bones|gained 1 alley fight|hit the jackpot for \d+ bones)!$/;
const PENALTY = /^ {16}(.+?) gained \d+ fleas?!$/;

function result(line) {
  return {
    what: 'the result',
    anchor: (rows, y) => line.test(rows[y].trimEnd()),
    runs: [[-2, 0, SEPARATOR, 12], ...blankRows(-1, 1), [2, 0, SEPARATOR, 12], ...blankRows(3, 4),
           ...pawAKey(5)],
  };
}

// The colours of a result line: the player's name in its own colour, the
// verb (yellow "gained", light green "lost", light cyan for the jackpot), the
// amount in light red, the rest in white.
function compareResultLine(s, y, player, nameColour) {
  const text = (s.text[y] || '').trimEnd();
  const m = /^( {16})(.+?)( gained | lost | hit the jackpot for )(-?\d+)( .*!)$/.exec(text);
  if (!m || m[2] !== player) return [`result line: ${JSON.stringify(text)}`];
  const verbColour = {' gained ': 14, ' lost ': 10, ' hit the jackpot for ': 11}[m[3]];
  let x = 16;
  const runs = [];
  for (const [part, colour] of [[m[2], nameColour], [m[3], verbColour], [m[4], 12], [m[5], 15]]) {
    runs.push([0, x, part, colour]);
    x += part.length;
  }
  return compare(s, {what: 'the result line', anchor: () => true, runs}, y);
}

const exitScreen = {
  what: 'the exit screen',
  anchor: (rows, y) => rows[y].startsWith(' '.repeat(23) + 'Now returning to: '),
  runs: [
    [-5, 19, NAME, 11],
    ...blankRows(-4, -3, -2, -1),
    [0, 23, 'Now returning to: ', 11],
    [0, 41, 'DogWorld', 12, 8],
  ],
};

// The row of the screen where a screen starts, or -1.
function findScreen(s, screen) {
  for (let y = 0; y < s.text.length; ++y)
    if (screen.anchor(s.text, y)) return y;
  return -1;
}

// What differs from the screen's runs, one text per difference (empty: none).
function compare(s, screen, top = findScreen(s, screen)) {
  if (top < 0) return [`${screen.what} is not on the screen`];
  const diffs = [];
  for (const [dy, x, text, fg, bg = 0] of screen.runs) {
    const y = top + dy;
    const row = s.text[y];
    if (row === undefined) {
      diffs.push(`${screen.what}: row ${dy} is off the screen`);
      continue;
    }
    if (text === null) {
      if (row.trim() !== '') diffs.push(`${screen.what}: row ${dy} should be blank: ${JSON.stringify(row)}`);
      continue;
    }
    const got = row.slice(x, x + text.length);
    if (got !== text) {
      diffs.push(`${screen.what}: row ${dy} column ${x}: ${JSON.stringify(got)}, expected ${JSON.stringify(text)}`);
      continue;
    }
    for (let i = 0; i < text.length; ++i) {
      const c = s.cells[y][x + i];
      // A blank shows only its background: the kit may leave the foreground
      // as it was until a character needs it.
      const want = text[i] === ' ' ? {bg: ANSI_OF_PC[bg & 7]}
                                    : {fg: ANSI_OF_PC[fg & 7], bold: fg >= 8, bg: ANSI_OF_PC[bg & 7], blink: bg >= 8};
      const have = text[i] === ' ' ? {bg: c.bg} : {fg: c.fg, bold: c.bold, bg: c.bg, blink: c.blink};
      if (JSON.stringify(want) !== JSON.stringify(have)) {
        diffs.push(`${screen.what}: row ${dy} column ${x + i} (${JSON.stringify(text[i])}): ` +
                   `${JSON.stringify(have)}, expected ${JSON.stringify(want)} (PC colour ${fg}, ${bg})`);
        break;
      }
    }
  }
  return diffs;
}

// The nag line that ends a menu: one of the twelve texts in yellow, the
// player's name (light red unless its own colour code says otherwise), a
// yellow full stop; the cursor waits after it.
function compareNag(s, top, row, player, nameColour = 12) {
  const y = top + row;
  const text = (s.text[y] || '').trimEnd();
  const nag = NAGS.find((n) => text === `${n} ${player}.`);
  if (!nag) return [`nag row: ${JSON.stringify(text)}`];
  return compare(s, {what: 'the nag line', anchor: () => true,
                     runs: [[0, 0, nag, 14], [0, nag.length, ' ', 12], [0, nag.length + 1, player, nameColour], [0, nag.length + 1 + player.length, '.', 14]]},
                 y).concat(s.cursor[1] === y && s.cursor[0] === text.length ? [] :
                   [`nag row: cursor at ${s.cursor}, expected ${[text.length, y]}`]);
}

module.exports = {NAME, SEPARATOR, NAGS, QUESTIONS, title, frontRoom, testingRoom, question, result, REWARD, PENALTY,
                  exitScreen, findScreen, compare, compareNag, compareResultLine, formatNumber};
