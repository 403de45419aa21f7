// __dorvi.notification: system notifications.
(function () {
  'use strict';
  var api = window.__dorvi, invoke = window.__dorviInvoke;
  if (!api || typeof invoke !== 'function' || api.notification) return;

  api.notification = Object.freeze({
    isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted', {}); },
    requestPermission: function () { return invoke('plugin:notification|request_permission', {}); },
    sendNotification: function (options) {
      var o = typeof options === 'string' ? { title: options } : options || {};
      return invoke('plugin:notification|notify', { options: o });
    }
  });
})();
