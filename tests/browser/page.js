// The caller's terminal: xterm.js on one line of the bridge. window.kelpo lets
// the driver read the screen back from xterm.js's own buffer (characters and
// attributes) and wait for the next thing the terminal shows.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  // The stock theme as xterm.js ships it, or the PC's CGA colours for the
  // look callers know from BBS terminals.
  const themes = {
    stock: {},
    cga: {
      background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
      black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
      blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
      brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
      brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
      brightCyan: '#55ffff', brightWhite: '#ffffff',
    },
  };
  const term = new Terminal({
    cols: Number(params.get('cols') || 80),
    rows: Number(params.get('rows') || 25),
    theme: themes[params.get('theme') || 'stock'],
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 15,
    cursorBlink: false,
    scrollback: 1000,
  });
  term.open(document.getElementById('terminal'));
  term.focus();

  let changes = 0;
  let closed = false;
  let waiters = [];
  const wake = () => {
    ++changes;
    const w = waiters;
    waiters = [];
    for (const resolve of w) resolve();
  };
  term.onWriteParsed(wake);

  // A line in code page 437 (a caller whose terminal is not UTF-8): the upper
  // half of each byte is its PC glyph.
  const CP437_HIGH =
      'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  const cp437 = (bytes) => {
    let text = '';
    for (const b of bytes) text += b < 128 ? String.fromCharCode(b) : CP437_HIGH[b - 128];
    return text;
  };
  const decode = params.get('charset') === 'cp437' ? cp437 : (bytes) => bytes;

  const ws = new WebSocket(`ws://${location.host}/line/${params.get('line')}`);
  ws.binaryType = 'arraybuffer';
  ws.onmessage = (e) => term.write(decode(new Uint8Array(e.data)));
  // The window's size from the start, for a line that passes it on.
  ws.onopen = () => send({resize: [term.cols, term.rows]});
  ws.onclose = () => {
    closed = true;
    wake();
  };
  const send = (m) => {
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(m));
  };
  term.onData((data) => send({data}));
  term.onBinary((data) => send({data, binary: true}));
  term.onResize(({cols, rows}) => send({resize: [cols, rows]}));

  function cellOf(cell) {
    return {
      ch: cell.getChars() || ' ',
      fg: cell.isFgDefault() ? -1 : cell.getFgColor(),
      bg: cell.isBgDefault() ? -1 : cell.getBgColor(),
      bold: !!cell.isBold(),
      blink: !!cell.isBlink(),
    };
  }

  window.kelpo = {
    term,
    // The screen as the caller sees it: rows of text (right blanks kept) and
    // of cells, with the cursor.
    screen() {
      const buf = term.buffer.active;
      const text = [];
      const cells = [];
      const cell = buf.getNullCell();
      for (let y = 0; y < term.rows; ++y) {
        const line = buf.getLine(buf.baseY + y);
        text.push(line ? line.translateToString(false) : '');
        const row = [];
        for (let x = 0; x < term.cols; ++x) row.push(line && line.getCell(x, cell) ? cellOf(cell) : null);
        cells.push(row);
      }
      return {text, cells, cols: term.cols, rows: term.rows, cursor: [buf.cursorX, buf.cursorY],
              changes, closed};
    },
    // Every line ever shown, scrolled off or not, as text.
    history() {
      const buf = term.buffer.active;
      const out = [];
      for (let y = 0; y < buf.length; ++y) out.push(buf.getLine(y).translateToString(true));
      return out;
    },
    // Resolves once the terminal has shown something after the count seen.
    after(seen) {
      if (changes > seen || closed) return Promise.resolve();
      return new Promise((resolve) => waiters.push(resolve));
    },
    paste(text) {
      const area = document.querySelector('.xterm-helper-textarea');
      const data = new DataTransfer();
      data.setData('text/plain', text);
      area.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
    },
    closed: () => closed,
  };
})();
