// window.Notification backed by the system's notifications. The desktop asks the user
// nothing: the permission becomes "granted" as soon as the application confirms it.
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function' || typeof EventTarget !== 'function') return;

  var permission = 'default';

  function fromAnswer(answer) {
    if (answer === 'prompt' || answer === 'prompt-with-rationale') return 'default';
    if (answer === 'granted' || answer === 'denied' || answer === 'default') return answer;
    return permission;
  }

  // Only what survives JSON reaches the application.
  function plainOptions(options) {
    try {
      var copy = JSON.parse(JSON.stringify(options || {}));
      return copy && typeof copy === 'object' && !Array.isArray(copy) ? copy : {};
    } catch (error) {
      return {};
    }
  }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      var sent = plainOptions(options);
      sent.title = String(title);
      this.title = sent.title;
      this.body = typeof sent.body === 'string' ? sent.body : '';
      this.icon = typeof sent.icon === 'string' ? sent.icon : '';
      this.tag = typeof sent.tag === 'string' ? sent.tag : '';
      this.data = options && 'data' in options ? options.data : null;
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      invoke('plugin:notification|notify', { options: sent }).catch(function () {});
    }

    close() {}

    static get permission() {
      return permission;
    }

    static requestPermission(callback) {
      return invoke('plugin:notification|request_permission', {}).then(
        function (answer) {
          permission = fromAnswer(answer);
          return permission;
        },
        function () {
          return permission;
        }
      ).then(function (result) {
        if (typeof callback === 'function') {
          try {
            callback(result);
          } catch (error) {
            // The page's own callback; its errors stay out of our promise.
          }
        }
        return result;
      });
    }
  }

  Object.defineProperty(Notification, 'maxActions', { value: 0 });
  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false
  });

  invoke('plugin:notification|is_permission_granted', {}).then(function (granted) {
    permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
  }, function () {});
})();
