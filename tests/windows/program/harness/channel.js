'use strict';
// Channel calls as the engine would deliver them: requests to velmo-ipc://localhost/<command>
// fired through the test runtime, and the shell's answers read back.

const PANEL_ORIGIN = 'https://app.velmo.test';
const PANEL_URL = 'https://app.velmo.test/app/wallet?standalone=1';
const JSON_TYPE = 'text/plain;charset=UTF-8';

// The request op for one call. options: origin (null: no Origin header), method, contentType
// (null: none), body (text; default the JSON of `args`), bodyRepeat, bodyBase64, sourceKind,
// context, contentError, timeoutMs.
function callRequest(command, args = {}, options = {}) {
  const {origin = PANEL_ORIGIN, method = 'POST', contentType = JSON_TYPE} = options;
  const headers = {};
  if (origin !== null) {
    headers.Origin = origin;
  }
  if (contentType !== null) {
    headers['Content-Type'] = contentType;
  }
  const request = {
    op: 'request',
    uri: `velmo-ipc://localhost/${encodeURIComponent(command)}`,
    method,
    headers,
    context: options.context ?? 'fetch',
    source_kind: options.sourceKind ?? 'document',
    timeout_ms: options.timeoutMs ?? 20000,
  };
  if (options.bodyRepeat) {
    request.body_repeat = options.bodyRepeat;
  } else if (options.bodyBase64 !== undefined) {
    request.body_base64 = options.bodyBase64;
  } else {
    request.body = options.body ?? JSON.stringify(args);
  }
  if (options.contentError) {
    request.content_error = true;
  }
  return request;
}

// A response header by name, in any case.
function header(response, name) {
  const found = Object.entries(response?.headers ?? {})
    .find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found?.[1];
}

// The shell's answer in a reply: {status, value (the JSON body read), reply}.
function answerOf(reply) {
  if (!reply.response) {
    throw new Error(`no response to the call: ${JSON.stringify(reply).slice(0, 500)}`);
  }
  const {status, body} = reply.response;
  let value;
  try {
    value = JSON.parse(body);
  } catch {
    throw new Error(`the answer (${status}) is no JSON: ${String(body).slice(0, 200)}`);
  }
  return {status, value, reply};
}

// Sends one call through the program's runtime and returns its answer.
async function call(program, command, args, options) {
  return answerOf(await program.send(callRequest(command, args, options)));
}

module.exports = {PANEL_ORIGIN, PANEL_URL, JSON_TYPE, callRequest, header, answerOf, call};
