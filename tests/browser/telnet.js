// The caller's side of a telnet connection, as a terminal program's telnet
// layer does it: the door is the telnet end that offers echo and
// suppress-go-ahead; we take those (and binary), offer our window size when we
// are asked for it, refuse every other option once, take commands and
// subnegotiations out of what the door sends, double a 255 in what we send and
// send a lone CR as CR NUL.
'use strict';

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_NAWS = 31;

// Options the door may do for us (its echo, no go-ahead, 8-bit data) and ones we
// do for it (no go-ahead, 8-bit data, our window size).
const THEY_MAY = new Set([OPT_BINARY, OPT_ECHO, OPT_SGA]);
const WE_DO = new Set([OPT_BINARY, OPT_SGA, OPT_NAWS]);

class TelnetClient {
  // write(buffer) sends bytes to the door.
  constructor(write) {
    this.write = write;
    this.state = 'data';
    this.verb = 0;
    this.theirs = new Set();  // options in force on the door's side
    this.ours = new Set();    // options in force on our side
    this.refused = new Set(); // verb:option pairs answered with a refusal already
    this.size = [80, 25];
    this.log = [];            // negotiation as it happened, for the test's report
  }

  reply(verb, option) {
    this.write(Buffer.from([IAC, verb, option]));
  }

  sendSize() {
    const [c, r] = this.size;
    const body = [c >> 8, c & 255, r >> 8, r & 255];
    const out = [IAC, SB, OPT_NAWS];
    for (const b of body) {
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    out.push(IAC, SE);
    this.write(Buffer.from(out));
  }

  resize(cols, rows) {
    this.size = [cols, rows];
    if (this.ours.has(OPT_NAWS)) this.sendSize();
  }

  negotiate(verb, option) {
    this.log.push(`${{[DO]: 'DO', [DONT]: 'DONT', [WILL]: 'WILL', [WONT]: 'WONT'}[verb]} ${option}`);
    const refuseOnce = (answer) => {
      const key = `${answer}:${option}`;
      if (this.refused.has(key)) return;
      this.refused.add(key);
      this.reply(answer, option);
    };
    switch (verb) {
      case WILL:
        if (this.theirs.has(option)) return;
        if (THEY_MAY.has(option)) {
          this.theirs.add(option);
          this.reply(DO, option);
        } else {
          refuseOnce(DONT);
        }
        return;
      case WONT:
        if (!this.theirs.has(option)) return;
        this.theirs.delete(option);
        this.reply(DONT, option);
        return;
      case DO:
        if (this.ours.has(option)) return;
        if (WE_DO.has(option)) {
          this.ours.add(option);
          this.reply(WILL, option);
          if (option === OPT_NAWS) this.sendSize();
        } else {
          refuseOnce(WONT);
        }
        return;
      case DONT:
        if (!this.ours.has(option)) return;
        this.ours.delete(option);
        this.reply(WONT, option);
        return;
    }
  }

  // Bytes from the door; gives the data for the screen.
  feed(chunk) {
    const out = [];
    for (const b of chunk) {
      switch (this.state) {
        case 'data':
          if (b === IAC) this.state = 'iac';
          else out.push(b);
          break;
        case 'iac':
          if (b === IAC) {
            out.push(b);
            this.state = 'data';
          } else if (b >= WILL && b <= DONT) {
            this.verb = b;
            this.state = 'option';
          } else if (b === SB) {
            this.state = 'sb';
          } else {
            this.state = 'data';  // NOP, GA and the like
          }
          break;
        case 'option':
          this.negotiate(this.verb, b);
          this.state = 'data';
          break;
        case 'sb':
          if (b === IAC) this.state = 'sb_iac';
          break;
        case 'sb_iac':
          this.state = b === SE ? 'data' : 'sb';
          break;
      }
    }
    return Buffer.from(out);
  }

  // What the caller typed, as bytes for the door.
  send(bytes) {
    const out = [];
    for (let i = 0; i < bytes.length; ++i) {
      const b = bytes[i];
      out.push(b);
      if (b === IAC) out.push(IAC);
      if (b === 13 && bytes[i + 1] !== 10 && !this.ours.has(OPT_BINARY)) out.push(0);
    }
    this.write(Buffer.from(out));
  }
}

module.exports = {TelnetClient};
