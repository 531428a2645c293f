// The shell's half of the page API, run in every frame in a script world of the shell's own.
// The frame's page can neither see nor change anything here, and the shell's message handler
// exists in this world alone, so every message the shell gets was made by this script. It
// takes the calls that the page hands over as "velmo-host-call" events (see the page API's
// world transport), refuses what the shell would not take before anything leaves the web
// process, and sends the rest with the frame's own origin: self.origin, "null" for a sandboxed
// frame (location.origin would give the address's origin instead).
//
// To the shell: {kind: "call", origin, command, size, args?}, where args is the arguments'
// JSON text and size its length; a call whose arguments are bytes (an ArrayBuffer or typed
// array, which the engine would hand over as an object of numbered keys) is {kind: "call",
// origin, command, size: 0, args: "", bytes: true}, without the bytes, which no command reads. Text is meant to be ASCII, a byte for each character: a short
// one is sent with every character other than printable ASCII escaped; a long one is sent as
// it is, and when the shell finds more bytes than characters it answers {"escape": true} and
// the call is sent again, escaped.
// Text up to @INLINE@ bytes comes along; the shell answers larger calls with a grant once its
// budget for text in transit has room, and the text follows in pieces of @PIECE@ bytes, up to
// @WINDOW@ on their way at once, taken in order: {kind: "piece", ticket, at, args, last}. The
// shell answers with JSON text: {"grant": ticket}, {"more": true} for a piece, or the call's
// answer {"ok", "readable", "value"}, where an answer that is not readable is the permission
// layer's refusal. A large call's answer may carry a lease, {"lease": ticket, "leaseSize"}:
// the shell keeps the reservation a while, and this frame's next large call (within
// @LEASE_USE@ ms) sends its first piece along with it ({kind: "call", ..., lease, args, last})
// and the rest in the same way as pieces under the lease's ticket. The call is answered with
// {"more": true, "ticket"} (the lease's while the shell still held it) or the answer; a lease
// the shell no longer holds is answered with a grant, and the text is sent again from its
// start. At most @IN_FLIGHT@ calls of a frame are on their way at once; up to @WAITING@ more,
// with @WAITING_TEXT@ bytes of text in all, wait here, and further calls are refused.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers['@HANDLER@'];
  if (!channel) {
    return;
  }
  var CALL = 'velmo-host-call';
  var ANSWER = 'velmo-host-answer';
  var LIMIT = @LIMIT@;
  var INLINE = @INLINE@;
  var PIECE = @PIECE@;
  var WINDOW = @WINDOW@;
  var PARSED = @PARSED@;
  var KEYS = @KEYS@;
  var IN_FLIGHT = @IN_FLIGHT@;
  var WAITING = @WAITING@;
  var WAITING_TEXT = @WAITING_TEXT@;
  var TOO_LARGE = @TOO_LARGE@;
  var NESTED = @NESTED@;
  var TOO_MANY_KEYS = @TOO_MANY_KEYS@;
  var PARSED_LIMIT = @PARSED_LIMIT@;
  var PARSED_TOO_LARGE = @PARSED_TOO_LARGE@;
  var INVALID = @INVALID@;
  var BUSY = @BUSY@;
  var LOST = @LOST@;
  var LEASE_USE = @LEASE_USE@;
  var inFlight = 0;
  var waiting = [];
  var waitingText = 0;
  // The shell's reservation kept for this frame's next large call: {ticket, size, until}.
  var lease = null;

  function answer(id, ok, value) {
    window.dispatchEvent(new CustomEvent(ANSWER, {
      detail: JSON.stringify({id: id, ok: ok, value: value})
    }));
  }

  function primitive(value) {
    return value === null || typeof value === 'string' || typeof value === 'number' ||
           typeof value === 'boolean';
  }

  // The arguments as the shell takes them, {text} or {error}: a string, number, boolean or
  // null, or an object of at most KEYS of them; an array, which has no keys, as an empty one.
  function plainText(value) {
    if (Array.isArray(value)) {
      return {text: '[]'};
    }
    if (!primitive(value)) {
      var keys = Object.keys(value);
      if (keys.length > KEYS) {
        return {error: TOO_MANY_KEYS};
      }
      for (var i = 0; i < keys.length; i++) {
        if (!primitive(value[keys[i]])) {
          return {error: NESTED};
        }
      }
    }
    return escapedText(JSON.stringify(value));
  }

  function escaped(character) {
    return '\\u' + ('000' + character.charCodeAt(0).toString(16)).slice(-4);
  }

  // Text in printable ASCII, every other character escaped: {text} or {error}.
  function escapedText(text) {
    if (/[^\x20-\x7e]/.test(text)) {
      text = text.replace(/[^\x20-\x7e]/g, escaped);
    }
    return text.length > LIMIT ? {error: TOO_LARGE} : {text: text};
  }

  // The arguments' text as the shell gets it: {text} or {error}. A short text is parsed, its
  // shape checked and its characters escaped. A long one is never parsed here, so that no text
  // makes this process build a large tree: it is sent as it is, and the shell, which reads it
  // without building anything it would refuse, answers for it, and asks for it escaped when
  // its bytes turn out more than its characters (see send). Only an array too long for the
  // shell to read through is refused here, with the shell's own answer.
  function argumentsText(text) {
    if (text.length > LIMIT) {
      return {error: TOO_LARGE};
    }
    if (text.length <= PARSED) {
      var value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        return {error: INVALID};
      }
      return plainText(value);
    }
    if (text.charAt(0) === '[' && text.length > PARSED_LIMIT) {
      return {error: PARSED_TOO_LARGE};
    }
    return {text: text};
  }

  function post(message) {
    return channel.postMessage(message).then(function (reply) {
      return JSON.parse(reply);
    });
  }

  // Pieces of at most PIECE characters, as even as that allows, so that no small piece is
  // left for the end.
  function pieceLength(length) {
    return Math.ceil(length / Math.ceil(length / PIECE));
  }

  // Sends the pieces of `text` from `at` on, up to WINDOW of them on their way at once, so
  // that this process prepares a piece while the shell takes the one before, and a call of
  // another frame of this process waits behind a few pieces only. The shell's reservation
  // covers them all; it takes them in the order sent (each names where it starts). The result
  // is the first reply that is not "more": the call's answer, or why the shell stopped taking
  // its text.
  function sendPieces(ticket, text, at) {
    var length = pieceLength(text.length);
    return new Promise(function (resolve, reject) {
      var pending = 0;
      var settled = false;
      function more() {
        while (!settled && pending < WINDOW && at < text.length) {
          var end = Math.min(text.length, at + length);
          pending++;
          post({kind: 'piece', ticket: ticket, at: at, args: text.slice(at, end),
                last: end === text.length}).then(function (reply) {
            pending--;
            if (!settled && !(reply && reply.more)) {
              settled = true;
              resolve(reply);
            }
            more();
            if (!settled && pending === 0) {
              // Every piece was taken and none was answered: the call is lost.
              settled = true;
              resolve(null);
            }
          }, function (error) {
            pending--;
            if (!settled) {
              settled = true;
              reject(error);
            }
          });
          at = end;
        }
      }
      more();
    });
  }

  function keepLease(reply) {
    if (reply && typeof reply.lease === 'number' && typeof reply.leaseSize === 'number') {
      lease = {ticket: reply.lease, size: reply.leaseSize, until: performance.now() + LEASE_USE};
    }
  }

  function finish(call, reply) {
    keepLease(reply);
    inFlight--;
    if (reply && reply.readable) {
      answer(call.id, reply.ok === true, reply.value);
    } else if (reply && 'ok' in reply) {
      answer(call.id, false, 'Command ' + call.command + ' not allowed by ACL');
    } else {
      answer(call.id, false, LOST);
    }
    while (inFlight < IN_FLIGHT && waiting.length) {
      var next = waiting.shift();
      waitingText -= next.text.length;
      start(next);
    }
  }

  function start(call) {
    inFlight++;
    send(call);
  }

  function send(call) {
    var text = call.text;
    var message = {kind: 'call', origin: self.origin, command: call.command, size: text.length};
    var sent = 0;
    var leased = null;
    if (call.bytes) {
      message.bytes = true;
    }
    if (text.length <= INLINE) {
      message.args = text;
    } else if (lease && text.length <= lease.size && performance.now() < lease.until) {
      // On the lease the first piece goes along with the call.
      sent = pieceLength(text.length);
      message.lease = lease.ticket;
      message.args = text.slice(0, sent);
      message.last = sent === text.length;
      leased = lease.ticket;
      lease = null;
    }
    var first = post(message);
    // On a lease the rest follows at once, under the lease's ticket, which the call keeps
    // while the shell still holds the lease; else those pieces are answered as unknown.
    var rest = leased !== null && sent < text.length ? sendPieces(leased, text, sent) : null;
    if (rest) {
      rest.catch(function () {});
    }
    first.then(function (reply) {
      if (typeof reply.grant === 'number') {
        return sendPieces(reply.grant, text, 0);
      }
      if (reply.more && typeof reply.ticket === 'number') {
        return rest && reply.ticket === leased ? rest : sendPieces(reply.ticket, text, sent);
      }
      return reply;
    }).then(function (reply) {
      if (reply && reply.escape === true && !call.escaped) {
        // Characters beyond ASCII: the same call again, escaped.
        var again = escapedText(text);
        if (again.error) {
          finish(call, {ok: false, readable: true, value: again.error});
        } else {
          send({id: call.id, command: call.command, text: again.text, escaped: true});
        }
        return;
      }
      finish(call, reply);
    }, function () {
      finish(call, null);
    });
  }

  window.addEventListener(CALL, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') {
      return;
    }
    var cut = detail.indexOf('\n');
    if (cut < 0 || cut > 4096) {
      return;
    }
    var head;
    try {
      head = JSON.parse(detail.slice(0, cut));
    } catch (e) {
      return;
    }
    if (!Array.isArray(head) || (typeof head[0] !== 'number' && typeof head[0] !== 'string') ||
        typeof head[1] !== 'string') {
      return;
    }
    var id = head[0];
    var bytes = head.length === 4 && head[2] === 'bytes' && typeof head[3] === 'number';
    var args = bytes ? (head[3] > LIMIT ? {error: TOO_LARGE} : {text: ''})
             : head.length === 2 ? argumentsText(detail.slice(cut + 1)) : {error: INVALID};
    if (args.error) {
      answer(id, false, args.error);
      return;
    }
    var call = {id: id, command: head[1], text: args.text, bytes: bytes};
    if (inFlight < IN_FLIGHT) {
      start(call);
    } else if (waiting.length < WAITING && waitingText + call.text.length <= WAITING_TEXT) {
      waitingText += call.text.length;
      waiting.push(call);
    } else {
      answer(id, false, BUSY);
    }
  });
})();
