'use strict';
// A minimal client of the engine's remote inspector (enabled for a test shell through the
// engine's WEBKIT_INSPECTOR_HTTP_SERVER variable): evaluates expressions in the top-level
// document of the shell's page, so a test can look at pages that report nothing themselves.

const crypto = require('node:crypto');
const net = require('node:net');
const {waitFor, withTimeout} = require('./wait');

// One WebSocket client connection (text frames only, as the inspector protocol needs).
function openSocket(host, port, path) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host);
    const listeners = [];
    const unheard = [];  // frames that arrived with the handshake, before anyone listened
    let buffer = Buffer.alloc(0);
    let open = false;
    const api = {
      send(message) {
        const payload = Buffer.from(message);
        let head;
        if (payload.length < 126) {
          head = Buffer.from([0x81, 0x80 | payload.length]);
        } else if (payload.length < 65536) {
          head = Buffer.alloc(4);
          head[1] = 0x80 | 126;
          head.writeUInt16BE(payload.length, 2);
        } else {
          head = Buffer.alloc(10);
          head[1] = 0x80 | 127;
          head.writeBigUInt64BE(BigInt(payload.length), 2);
        }
        head[0] = 0x81;
        const mask = crypto.randomBytes(4);
        const masked = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
        socket.write(Buffer.concat([head, mask, masked]));
      },
      onMessage(listener) {
        listeners.push(listener);
        unheard.splice(0).forEach((payload) => listener(payload));
      },
      close() {
        socket.destroy();
      },
    };
    socket.on('error', reject);
    socket.on('connect', () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: ${host}:${port}\r\nUpgrade: websocket\r\n` +
                   `Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n` +
                   `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n\r\n`);
    });
    socket.on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      if (!open) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) {
          return;
        }
        const status = buffer.subarray(0, end).toString().split('\r\n')[0];
        if (!/ 101 /.test(status)) {
          reject(new Error(`inspector refused the connection: ${status}`));
          socket.destroy();
          return;
        }
        buffer = buffer.subarray(end + 4);
        open = true;
        resolve(api);
      }
      for (;;) {
        if (buffer.length < 2) {
          return;
        }
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) {
          if (buffer.length < 4) return;
          length = buffer.readUInt16BE(2);
          offset = 4;
        } else if (length === 127) {
          if (buffer.length < 10) return;
          length = Number(buffer.readBigUInt64BE(2));
          offset = 10;
        }
        if (buffer.length < offset + length) {
          return;
        }
        const opcode = buffer[0] & 0x0f;
        const payload = buffer.subarray(offset, offset + length).toString('utf8');
        buffer = buffer.subarray(offset + length);
        if (opcode === 1 && listeners.length === 0) {
          unheard.push(payload);
        } else if (opcode === 1) {
          listeners.forEach((listener) => listener(payload));
        }
      }
    });
  });
}

class Inspector {
  constructor(port) {
    this.port = port;
  }

  // The address the engine's inspector server listens on for this shell.
  get address() {
    return `127.0.0.1:${this.port}`;
  }

  // The inspectable page targets, as the inspector's index page lists them: [{url, socket}].
  async targets() {
    const response = await fetch(`http://${this.address}/`);
    const page = await response.text();
    const targets = [];
    const re = /class="targeturl">([^<]*)<[\s\S]*?ws=' \+ window\.location\.host \+ '([^']+)'/g;
    for (let m; (m = re.exec(page));) {
      targets.push({url: m[1], socket: m[2]});
    }
    return targets;
  }

  async connect(timeout = 30000) {
    const [target] = await waitFor(async () => {
      const found = await this.targets();
      return found.length ? found : null;
    }, {timeout, what: `an inspectable page on ${this.address}`});
    this.socket = await openSocket('127.0.0.1', this.port, target.socket);
    this.pending = new Map();
    this.nextId = 1;
    const pageTarget = new Promise((resolve) => {
      this.socket.onMessage((text) => {
        const message = JSON.parse(text);
        const created = message.method === 'Target.targetCreated';
        if (created && message.params.targetInfo.type === 'page') {
          this.targetId = message.params.targetInfo.targetId;
          resolve();
        } else if (message.method === 'Target.dispatchMessageFromTarget') {
          const inner = JSON.parse(message.params.message);
          const waiter = this.pending.get(inner.id);
          if (waiter) {
            this.pending.delete(inner.id);
            waiter(inner);
          }
        }
      });
    });
    await withTimeout(pageTarget, timeout, 'the inspector announcing its page target');
    return this;
  }

  // Evaluates `expression` in the top-level document and returns its value (JSON-able).
  async evaluate(expression, timeout = 20000) {
    if (!this.socket) {
      await this.connect();
    }
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.pending.set(id, resolve));
    const inner = {id, method: 'Runtime.evaluate',
                   params: {expression, returnByValue: true}};
    this.socket.send(JSON.stringify({id, method: 'Target.sendMessageToTarget',
                                     params: {targetId: this.targetId,
                                              message: JSON.stringify(inner)}}));
    const reply = await withTimeout(answer, timeout, `evaluating ${expression}`);
    if (reply.error) {
      throw new Error(`inspector: ${reply.error.message}`);
    }
    if (reply.result.wasThrown) {
      const thrown = reply.result.result;
      throw new Error(`page threw: ${thrown.description ?? thrown.value}`);
    }
    return reply.result.result.value;
  }

  close() {
    this.socket?.close();
    this.socket = undefined;
  }
}

module.exports = {Inspector};
