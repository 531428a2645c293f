// The shell's script in the top document, in a world of its own, for files dropped from
// another program. The engine gives a page's drop no files (its data transfer withholds file
// access on this platform), so once the page has taken a trusted drop (its handler called
// preventDefault), this script asks the shell for the files of that drop and hands them to the
// same target in a second drop event whose dataTransfer.files holds them. A drop the page did
// not take gets nothing; the engine's own attempt to show the file is refused by the shell.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers['@HANDLER@'];
  if (!handler || window !== window.top) {
    return;
  }
  function bytesOf(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }
  function deliver(drop, answer) {
    var files;
    try {
      files = JSON.parse(answer).files;
    } catch (error) {
      return;
    }
    if (!Array.isArray(files) || files.length === 0) {
      return;
    }
    var transfer = new DataTransfer();
    files.forEach(function (file) {
      transfer.items.add(new File([bytesOf(file.data)], file.name, {type: file.type}));
    });
    drop.target.dispatchEvent(new DragEvent('drop', {
      bubbles: true, cancelable: true, composed: true, dataTransfer: transfer,
      clientX: drop.clientX, clientY: drop.clientY, screenX: drop.screenX, screenY: drop.screenY
    }));
  }
  window.addEventListener('drop', function (event) {
    if (!event.isTrusted || event.dataTransfer.files.length > 0) {
      return;
    }
    var drop = {target: event.target, clientX: event.clientX, clientY: event.clientY,
                screenX: event.screenX, screenY: event.screenY};
    // After the page's own listeners: only a drop the page took gets the files.
    setTimeout(function () {
      if (event.defaultPrevented) {
        handler.postMessage('files').then(function (answer) { deliver(drop, answer); },
                                          function () {});
      }
    }, 0);
  }, true);
})();
