'use strict';
// Channel calls as the engine would deliver them: web messages posted "from" a document of the
// test runtime's model (the top-level document, frame 0, or a frame the test added), and the
// answers the program posted back to that document read from what it received.
//
// A call is the string the page API's web-message transport posts: the JSON head
// [id, command, origin] (with "bytes" as a fourth element for bytes), a line break, then the
// arguments' JSON or the bytes' base64. `origin` is what the document's own script saw as
// self.origin; the origin the shell goes by is the engine's, from the document's address.

const PANEL_ORIGIN = 'https://app.velmo.test';
const PANEL_URL = 'https://app.velmo.test/app/wallet?standalone=1';
const ACL = (command) => `Command ${command} not allowed by ACL`;

let nextId = 1;

// The message of one call. options: id, origin (self.origin as the document's script saw it),
// bytes (a Buffer: sent as bytes), text (the arguments' text as it is).
function callMessage(command, args = {}, options = {}) {
  const id = options.id ?? nextId++;
  const head = [id, command, options.origin ?? PANEL_ORIGIN];
  let text;
  if (options.bytes) {
    head.push('bytes');
    text = options.bytes.toString('base64');
  } else {
    text = options.text ?? JSON.stringify(args);
  }
  return {id, message: `${JSON.stringify(head)}\n${text}`};
}

// Posts `message` from a document: {delivered, received, uri, discarded} of that document.
function postFrom(program, message, {frame = 0, view = 0, ...more} = {}) {
  return program.send({op: 'post_message', view, frame, message, timeout_ms: 60000, ...more});
}

// The answer to call `id` among the messages a document received, or undefined.
function answerIn(received, id) {
  return received.find((m) => m && m['velmo-host'] === 'answer' && m.id === id);
}

// Sends one call from a document and returns its answer: {ok, value, status (200 for ok, 400
// otherwise, as other tests read it), reply}.
async function call(program, command, args, options = {}) {
  const {frame = 0, view = 0} = options;
  const {id, message} = callMessage(command, args, options);
  const reply = await postFrom(program, message, {frame, view});
  if (reply.error) {
    throw new Error(`the test runtime refused the message: ${reply.error}`);
  }
  const answer = answerIn(reply.received ?? [], id);
  if (!answer) {
    throw new Error(`no answer to call ${id} (${command}) in frame ${frame}: ` +
                    JSON.stringify(reply).slice(0, 500));
  }
  return {ok: answer.ok, value: answer.value, status: answer.ok ? 200 : 400, reply};
}

// Adds a frame loading `uri` in the document of `parent` (0: the top-level one): its id.
async function addFrame(program, uri, {parent = 0, sandboxed = false, view = 0} = {}) {
  const reply = await program.send({op: 'add_frame', view, parent, uri, sandboxed});
  if (reply.error) {
    throw new Error(`cannot add a frame of ${uri}: ${reply.error}`);
  }
  return reply;
}

// What a document has received so far.
function receivedBy(program, frame = 0, view = 0) {
  return program.send({op: 'received', view, frame});
}

module.exports = {PANEL_ORIGIN, PANEL_URL, ACL, callMessage, postFrom, answerIn, call, addFrame,
                  receivedBy};
