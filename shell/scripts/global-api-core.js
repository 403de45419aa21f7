// The global script API: window.__dorvi, one object whose namespaces send the shell's
// commands through window.__dorviInvoke. It grants nothing itself: every call passes the
// page permission check like any other. Plugin scripts add their namespaces to it.
(function () {
  'use strict';
  var invoke = window.__dorviInvoke;
  if (typeof invoke !== 'function' || window.__dorvi) return;

  // A function that sends `command` with the arguments named by `keys`, in order.
  function command(name, keys) {
    return function () {
      var args = {};
      for (var i = 0; i < (keys || []).length; i++) {
        if (arguments[i] !== undefined) args[keys[i]] = arguments[i];
      }
      return invoke(name, args);
    };
  }
  // A function that sends `command` with all its arguments as the list `key`.
  function listCommand(name, key) {
    return function () {
      var args = {};
      args[key] = Array.prototype.slice.call(arguments);
      return invoke(name, args);
    };
  }
  function group(prefix, names) {
    var out = {};
    Object.keys(names).forEach(function (js) {
      var spec = names[js];
      out[js] = command('plugin:' + prefix + '|' + spec[0], spec[1]);
    });
    return Object.freeze(out);
  }

  function size(kind) {
    return function (width, height) {
      this.type = kind;
      this.width = width;
      this.height = height;
    };
  }
  function position(kind) {
    return function (x, y) {
      this.type = kind;
      this.x = x;
      this.y = y;
    };
  }
  var LogicalSize = size('Logical'), PhysicalSize = size('Physical');
  var LogicalPosition = position('Logical'), PhysicalPosition = position('Physical');
  LogicalSize.prototype.toPhysical = function (f) { return new PhysicalSize(this.width * f, this.height * f); };
  PhysicalSize.prototype.toLogical = function (f) { return new LogicalSize(this.width / f, this.height / f); };
  LogicalPosition.prototype.toPhysical = function (f) { return new PhysicalPosition(this.x * f, this.y * f); };
  PhysicalPosition.prototype.toLogical = function (f) { return new LogicalPosition(this.x / f, this.y / f); };

  // The shell's own events (such as files dragged onto the window). listen(event, callback)
  // sends the listen command, which the permission check decides; only when it is granted
  // is the callback kept, and the shell delivers to it through __dorviEventDispatch, which
  // no page script can replace. Resolves with a function that stops listening.
  var callbacks = new Map();
  var nextHandler = 1;
  var mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  var call = Function.prototype.call;
  function events(commands) {
    var listenCommand = commands.listen;
    return Object.freeze(Object.assign({}, commands, {
      listen: function (event, handler, options) {
        if (typeof handler !== 'function') return listenCommand(event, options, handler);
        var id = nextHandler++;
        return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: id })
          .then(function (eventId) {
            call.call(mapSet, callbacks, id, handler);
            return function unlisten() {
              call.call(mapDelete, callbacks, id);
              return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
            };
          });
      }
    }));
  }
  Object.defineProperty(window, '__dorviEventDispatch', {
    value: Object.freeze(function (message) {
      var handler = message && call.call(mapGet, callbacks, message.handler);
      if (typeof handler !== 'function') return;
      try {
        handler({ event: message.event, id: message.id, payload: message.payload });
      } catch (e) {
        // A listener's error is the page's own business; the shell goes on.
      }
    }),
    writable: false, configurable: false, enumerable: false
  });

  var label = ['label'];
  var api = {
    core: Object.freeze({ invoke: function (cmd, args) { return invoke(cmd, args === undefined ? {} : args); } }),
    app: group('app', {
      getName: ['name'], getVersion: ['version'], getIdentifier: ['identifier'],
      getShellVersion: ['shell_version'], getBundleType: ['bundle_type'],
      supportsMultipleWindows: ['supports_multiple_windows']
    }),
    dpi: Object.freeze({
      LogicalSize: LogicalSize, PhysicalSize: PhysicalSize,
      LogicalPosition: LogicalPosition, PhysicalPosition: PhysicalPosition
    }),
    event: events(group('event', {
      emit: ['emit', ['event', 'payload']], emitTo: ['emit_to', ['target', 'event', 'payload']],
      listen: ['listen', ['event', 'target', 'handler']], unlisten: ['unlisten', ['event', 'eventId']]
    })),
    image: group('image', {
      fromBytes: ['from_bytes', ['bytes']], fromPath: ['from_path', ['path']],
      create: ['new', ['rgba', 'width', 'height']], rgba: ['rgba', ['rid']], size: ['size', ['rid']]
    }),
    menu: group('menu', {
      create: ['new', ['kind', 'options']], createDefault: ['create_default'],
      append: ['append', ['rid', 'kind', 'items']], popup: ['popup', ['rid', 'kind', 'window', 'at']],
      setAsAppMenu: ['set_as_app_menu', ['rid']], setAsWindowMenu: ['set_as_window_menu', ['rid', 'window']]
    }),
    mocks: Object.freeze({}),
    path: (function () {
      var p = group('path', {
        basename: ['basename', ['path', 'ext']], dirname: ['dirname', ['path']],
        extname: ['extname', ['path']], isAbsolute: ['is_absolute', ['path']],
        normalize: ['normalize', ['path']],
        resolveDirectory: ['resolve_directory', ['directory', 'path']]
      });
      return Object.freeze(Object.assign({}, p, {
        join: listCommand('plugin:path|join', 'paths'),
        resolve: listCommand('plugin:path|resolve', 'paths')
      }));
    })(),
    tray: group('tray', {
      create: ['new', ['options']], getById: ['get_by_id', ['id']], removeById: ['remove_by_id', ['id']],
      setIcon: ['set_icon', ['rid', 'icon']], setMenu: ['set_menu', ['rid', 'menu']],
      setTooltip: ['set_tooltip', ['rid', 'tooltip']], setTitle: ['set_title', ['rid', 'title']],
      setVisible: ['set_visible', ['rid', 'visible']]
    }),
    webview: group('webview', {
      getAllWebviews: ['get_all_webviews'], position: ['webview_position', label],
      size: ['webview_size', label], toggleDevtools: ['internal_toggle_devtools'], print: ['print']
    }),
    webviewWindow: group('window', { getAllWebviewWindows: ['get_all_windows'] }),
    window: group('window', {
      getAllWindows: ['get_all_windows'], title: ['title', label], theme: ['theme', label],
      scaleFactor: ['scale_factor', label], innerSize: ['inner_size', label], outerSize: ['outer_size', label],
      innerPosition: ['inner_position', label], outerPosition: ['outer_position', label],
      isFocused: ['is_focused', label], isMaximized: ['is_maximized', label], isMinimized: ['is_minimized', label],
      isFullscreen: ['is_fullscreen', label], isVisible: ['is_visible', label], isResizable: ['is_resizable', label],
      isDecorated: ['is_decorated', label],
      setBadgeCount: ['set_badge_count', ['value', 'label']]
    })
  };

  Object.defineProperty(window, '__dorvi', { value: api, writable: false, configurable: false, enumerable: false });
})();
