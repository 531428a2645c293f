'use strict';
// A client of the WebView2 test runtime's control port: JSON lines over 127.0.0.1, one reply per
// request in order, matched by the id this client gives each request.

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits for <folder>/port (written whole by the runtime, through a rename) and reads it.
async function waitForPort(folder, timeoutMs) {
  const file = path.join(folder, 'port');
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const port = Number.parseInt(fs.readFileSync(file, 'utf8').trim(), 10);
      if (Number.isInteger(port) && port > 0 && port < 65536) {
        return port;
      }
    } catch (error) {
      if (error.code !== 'ENOENT') {
        throw error;
      }
    }
    if (Date.now() > end) {
      throw new Error(`the test runtime wrote no control port to ${file} within ${timeoutMs} ms`);
    }
    await sleep(50);
  }
}

function open(port, timeoutMs) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({host: '127.0.0.1', port});
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no connection to the test runtime on port ${port}`));
    }, timeoutMs);
    socket.once('connect', () => {
      clearTimeout(timer);
      resolve(socket);
    });
    socket.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

// connect(folder, {timeoutMs}) → {send(request) → Promise<reply>, close()}
async function connect(folder, {timeoutMs = 30000} = {}) {
  const port = await waitForPort(folder, timeoutMs);
  const socket = await open(port, timeoutMs);
  socket.setEncoding('utf8');
  const waiting = new Map();  // id → {resolve, reject}
  let nextId = 1;
  let buffered = '';
  let ended = null;

  const failAll = (error) => {
    ended = error;
    for (const {reject} of waiting.values()) {
      reject(error);
    }
    waiting.clear();
  };
  socket.on('data', (text) => {
    buffered += text;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      let reply;
      try {
        reply = JSON.parse(line);
      } catch {
        failAll(new Error(`the test runtime sent a line that is not JSON: ${line.slice(0, 200)}`));
        socket.destroy();
        return;
      }
      const entry = waiting.get(reply.id);
      if (entry) {
        waiting.delete(reply.id);
        entry.resolve(reply);
      }
    }
  });
  socket.on('error', (error) => failAll(error));
  socket.on('close', () => failAll(new Error('the test runtime closed its control connection')));

  return {
    send(request) {
      if (ended) {
        return Promise.reject(ended);
      }
      const id = `c${nextId++}`;
      return new Promise((resolve, reject) => {
        waiting.set(id, {resolve, reject});
        socket.write(`${JSON.stringify({...request, id})}\n`);
      });
    },
    close() {
      socket.end();
      socket.destroy();
    },
  };
}

module.exports = {connect};
