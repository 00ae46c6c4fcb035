// Serves the terminal page on 127.0.0.1 and joins each of its WebSockets to a
// caller's line: a telnet connection to the stand-in listener (remote play) or
// a program on a pty of its own (local play on the console). Keeps, per line,
// every byte each side sent, so that a test can tell what the terminal itself
// answered and a screenshot can be rendered again from the door's own bytes.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {WebSocketServer} = require('ws');
const {TelnetClient} = require('./telnet');

const here = __dirname;
const xtermDir = path.join(here, 'node_modules', '@xterm', 'xterm');
const files = {
  '/': [path.join(here, 'page.html'), 'text/html'],
  '/page.js': [path.join(here, 'page.js'), 'text/javascript'],
  '/xterm.js': [path.join(xtermDir, 'lib', 'xterm.js'), 'text/javascript'],
  '/xterm.css': [path.join(xtermDir, 'css', 'xterm.css'), 'text/css'],
};

// One caller's line. `how` is {kind: 'telnet', port} or
// {kind: 'pty', argv, env, cwd, cols, rows}.
class Line {
  constructor(how) {
    this.how = how;
    this.fromDoor = [];  // bytes for the screen, telnet taken out
    this.toDoor = [];    // bytes the terminal sent (keys, its answers)
    this.ended = new Promise((resolve) => (this.end = resolve));
    this.exitCode = null;
  }

  attach(ws) {
    this.ws = ws;
    const toScreen = (buf) => {
      if (buf.length === 0) return;
      this.fromDoor.push(buf);
      if (ws.readyState === ws.OPEN) ws.send(buf);
    };
    const finish = () => {
      if (ws.readyState === ws.OPEN) ws.close();
      this.end();
    };
    if (this.how.kind === 'telnet') {
      const sock = net.connect(this.how.port, '127.0.0.1');
      this.telnet = new TelnetClient((b) => sock.write(b));
      sock.on('data', (d) => toScreen(this.telnet.feed(d)));
      sock.on('close', finish);
      sock.on('error', finish);
      this.sendToDoor = (b) => this.telnet.send(b);
      this.resize = (c, r) => this.telnet.resize(c, r);
      this.hangUp = () => sock.destroy();
    } else {
      const {argv, env, cwd, cols, rows} = this.how;
      const child = spawn('python3', [path.join(here, 'ptyhost.py'), String(cols), String(rows), ...argv],
                          {cwd, env, stdio: ['pipe', 'pipe', 'inherit', 'pipe'], detached: true});
      child.stdout.on('data', toScreen);
      child.on('exit', (code) => {
        this.exitCode = code;
        finish();
      });
      child.stdin.on('error', () => {});
      child.stdio[3].on('error', () => {});
      this.sendToDoor = (b) => child.stdin.write(b);
      this.resize = (c, r) => child.stdio[3].write(`${c} ${r}\n`);
      this.hangUp = () => {
        try {
          process.kill(-child.pid, 'SIGHUP');
        } catch (_) {
          // already gone
        }
      };
    }
    ws.on('message', (msg) => {
      const m = JSON.parse(msg.toString());
      if (m.data !== undefined) {
        const b = Buffer.from(m.data, m.binary ? 'latin1' : 'utf8');
        this.toDoor.push(b);
        this.sendToDoor(b);
      } else if (m.resize) {
        this.resize(m.resize[0], m.resize[1]);
      }
    });
    ws.on('close', () => {
      if (this.exitCode === null) this.hangUp();
    });
  }

  doorBytes() {
    return Buffer.concat(this.fromDoor);
  }
  terminalBytes() {
    return Buffer.concat(this.toDoor);
  }
}

// Starts the page server on a free loopback port.
function startBridge() {
  const lines = new Map();
  let next = 1;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = files[url.pathname];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'content-type': file[1], 'cache-control': 'no-store'});
    fs.createReadStream(file[0]).pipe(res);
  });
  const wss = new WebSocketServer({noServer: true});
  server.on('upgrade', (req, socket, head) => {
    const m = /^\/line\/(\d+)$/.exec(req.url);
    const line = m && lines.get(Number(m[1]));
    if (!line || line.ws) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => line.attach(ws));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      resolve({
        port,
        // Registers a line; the page opened at url joins it.
        addLine(how) {
          const id = next++;
          const line = new Line(how);
          lines.set(id, line);
          line.url = `http://127.0.0.1:${port}/?line=${id}`;
          return line;
        },
        close() {
          for (const line of lines.values()) if (line.hangUp && line.exitCode === null) line.hangUp();
          wss.close();
          const closed = new Promise((r) => server.close(r));
          server.closeAllConnections();
          return closed;
        },
      });
    });
  });
}

module.exports = {startBridge};
