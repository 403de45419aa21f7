// Site access: just before the page calls a feature that the user is asked about (the
// camera and microphone, sharing the screen, the location, reading the clipboard), tells
// the application through the page bridge that this top document itself is asking, and
// once more when its call has settled. The web engine's request that follows names no
// frame; the application grants it only against such an announcement, which a frame cannot
// make (frames have no bridge). Runs before any page script, in top documents that have
// the bridge, so the page finds the features already wrapped; a call that reaches a
// feature another way is refused by the application, never granted.
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function') return;

  var COMMAND = 'dorvi:site-access';
  var apply = Reflect.apply;
  var then = Promise.prototype.then;
  var getDescriptor = Object.getOwnPropertyDescriptor;
  var defineProperty = Object.defineProperty;
  var next = 1;

  function ignore() {}

  // Sends without waiting: the message leaves before the feature is called, so the
  // application has it before the engine's request.
  function send(args) {
    try {
      apply(then, invoke(COMMAND, args), [ignore, ignore]);
    } catch (error) {
      // The bridge is gone; the engine's request is refused then.
    }
  }

  function announce(kinds) {
    var call = next++;
    send({ announce: call, kinds: kinds });
    return function settled() {
      if (call === 0) return;
      send({ settled: call });
      call = 0;
    };
  }

  // Puts `replacement` in place of the method `name` of `proto`, with its attributes.
  function replace(proto, name, make) {
    var descriptor = proto && getDescriptor(proto, name);
    if (!descriptor || typeof descriptor.value !== 'function') return;
    descriptor.value = make(descriptor.value);
    defineProperty(proto, name, descriptor);
  }

  // A feature that returns a promise.
  function wrapPromise(proto, name, kinds) {
    replace(proto, name, function (original) {
      return function () {
        var settled = announce(kinds);
        var result;
        try {
          result = apply(original, this, arguments);
        } catch (error) {
          settled();
          throw error;
        }
        try {
          apply(then, result, [settled, settled]);
        } catch (error) {
          settled();
        }
        return result;
      };
    });
  }

  // A feature that answers through callbacks (success, error, options): settled with its
  // first answer.
  function wrapCallbacks(proto, name, kinds) {
    replace(proto, name, function (original) {
      return function (success, error, options) {
        var settled = announce(kinds);
        var onSuccess = typeof success === 'function' ? function () {
          settled();
          return apply(success, this, arguments);
        } : success;
        var onError = function () {
          settled();
          if (typeof error === 'function') return apply(error, this, arguments);
        };
        try {
          return apply(original, this, [onSuccess, onError, options]);
        } catch (thrown) {
          settled();
          throw thrown;
        }
      };
    });
  }

  // The engine says which of the camera and the microphone a call wants.
  if (typeof MediaDevices === 'function') {
    wrapPromise(MediaDevices.prototype, 'getUserMedia', ['camera', 'microphone']);
    wrapPromise(MediaDevices.prototype, 'getDisplayMedia', ['screen']);
  }
  if (typeof Geolocation === 'function') {
    wrapCallbacks(Geolocation.prototype, 'getCurrentPosition', ['location']);
    wrapCallbacks(Geolocation.prototype, 'watchPosition', ['location']);
  }
  if (typeof Clipboard === 'function') {
    wrapPromise(Clipboard.prototype, 'read', ['clipboard']);
    wrapPromise(Clipboard.prototype, 'readText', ['clipboard']);
  }
})();
