// The bridge's telnet layer on its own: what it answers to the door's
// negotiation, what it gives the screen and what it sends for the keys.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const {TelnetClient} = require('./telnet');

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

function client() {
  const sent = [];
  const c = new TelnetClient((b) => sent.push(...b));
  return {c, sent};
}

test('answers the door\'s negotiation once, as a terminal program does', () => {
  const cases = [
    // door sends, we answer
    {from: [IAC, WILL, 1, IAC, WILL, 3], answer: [IAC, DO, 1, IAC, DO, 3], why: 'echo and no go-ahead taken'},
    {from: [IAC, WILL, 1, IAC, WILL, 1], answer: [IAC, DO, 1], why: 'an option in force is not answered again'},
    {from: [IAC, WILL, 24, IAC, WILL, 24], answer: [IAC, DONT, 24], why: 'an unknown offer refused once'},
    {from: [IAC, DO, 24, IAC, DO, 24], answer: [IAC, WONT, 24], why: 'an unknown request refused once'},
    {from: [IAC, DO, 31], answer: [IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 25, IAC, SE], why: 'the window size when asked'},
    {from: [IAC, WILL, 3, IAC, WONT, 3], answer: [IAC, DO, 3, IAC, DONT, 3], why: 'an option taken back is acknowledged'},
    {from: [IAC, WONT, 3], answer: [], why: 'a refusal of what is not in force needs no answer'},
  ];
  for (const {from, answer, why} of cases) {
    const {c, sent} = client();
    assert.deepEqual([...c.feed(Buffer.from(from))], [], why);
    assert.deepEqual(sent, answer, why);
  }
});

test('gives the screen the data without commands, also across pieces', () => {
  const {c} = client();
  const pieces = [[65, IAC], [IAC, 66, IAC, SB, 24, 0, 1, 2], [IAC, SE, 67, IAC], [241, 68]];
  const shown = pieces.flatMap((p) => [...c.feed(Buffer.from(p))]);
  assert.deepEqual(shown, [65, 255, 66, 67, 68]);
});

test('sends a lone CR as CR NUL and doubles 255', () => {
  const cases = [
    {keys: [13], wire: [13, 0]},
    {keys: [13, 10], wire: [13, 10]},
    {keys: [97, 13, 98], wire: [97, 13, 0, 98]},
    {keys: [255], wire: [255, 255]},
  ];
  for (const {keys, wire} of cases) {
    const {c, sent} = client();
    c.send(Buffer.from(keys));
    assert.deepEqual(sent, wire, JSON.stringify(keys));
  }
});

test('a new window size goes out only once the door asked for it', () => {
  const {c, sent} = client();
  c.resize(100, 30);
  assert.deepEqual(sent, []);
  c.feed(Buffer.from([IAC, DO, 31]));
  assert.deepEqual(sent, [IAC, WILL, 31, IAC, SB, 31, 0, 100, 0, 30, IAC, SE]);
});
