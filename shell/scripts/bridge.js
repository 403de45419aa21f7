// Page bridge: gives the page one frozen function, window.__dorviInvoke(cmd, args), that
// sends a command to the application and returns a promise of the answer (rejected with
// a text). The invoke key of this document is written into this closure when the script is
// injected and is never reachable from page code or frames: the function's own source does not hold
// it, and everything the function uses was captured before any page script ran.
(function () {
  'use strict';
  var key = '@DORVI_INVOKE_KEY@';
  // The address of the document this script was given to, taken before any page script
  // ran: the application refuses calls whose document is not the one on screen.
  var doc = String(window.location.href);
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.dorviBridge;
  if (!handler || typeof handler.postMessage !== 'function') return;

  var post = handler.postMessage;
  var apply = Reflect.apply;
  var then = Promise.prototype.then;
  var PromiseClass = Promise;
  var ErrorClass = Error;
  var toText = String;
  var isView = ArrayBuffer.isView;
  var ArrayBufferClass = ArrayBuffer;
  var Bytes = Uint8Array;
  var arrayFrom = Array.from;

  function reason(error) {
    if (error instanceof ErrorClass) return toText(error.message);
    return toText(error);
  }

  function invoke(cmd, args) {
    return new PromiseClass(function (resolve, reject) {
      var message;
      try {
        // Raw bytes travel as a list of numbers, so the application can tell them from
        // named arguments.
        if (args instanceof ArrayBufferClass || isView(args)) {
          var view = args instanceof ArrayBufferClass ? new Bytes(args) : new Bytes(args.buffer, args.byteOffset, args.byteLength);
          message = { cmd: toText(cmd), bytes: arrayFrom(view), key: key, doc: doc };
        } else {
          message = { cmd: toText(cmd), args: args === undefined ? {} : args, key: key, doc: doc };
        }
        apply(then, apply(post, handler, [message]), [resolve, function (error) { reject(reason(error)); }]);
      } catch (error) {
        reject(reason(error));
      }
    });
  }

  Object.defineProperty(window, '__dorviInvoke', {
    value: Object.freeze(invoke),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
