// The shell's script in the top document, in a world of its own: reports each link the user
// clicks (a trusted click or middle click on an <a> or <area> with an address) to the shell,
// before the page's own listeners run. The page can neither see nor change anything here.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers['@HANDLER@'];
  if (!handler || window !== window.top) {
    return;
  }
  var LONGEST = @LONGEST@;
  function clicked(event) {
    if (!event.isTrusted) {
      return;
    }
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && (node.localName === 'a' || node.localName === 'area') &&
          typeof node.href === 'string') {
        if (node.href && node.href.length <= LONGEST) {
          handler.postMessage(node.href);
        }
        return;
      }
    }
  }
  window.addEventListener('click', clicked, true);
  window.addEventListener('auxclick', clicked, true);
})();
