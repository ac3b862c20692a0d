// Installed by the shell at document start in the top frame of the application's own
// pages. It owns the page's end of the IPC bridge: one handshake per page load yields the
// token that every later call must carry, and native deliveries (events, channel messages)
// arrive in send order through `deliver`.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.zelk;
  if (!port || Object.prototype.hasOwnProperty.call(window, "__ZELK_IPC__")) return;

  var callbacks = new Map();
  var nextId = 1;
  var token = null;

  function post(message) {
    return port.postMessage(JSON.stringify(message)).then(function (text) {
      var reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
      throw reply.err;
    });
  }

  var ready = post({ kind: "hello" }).then(function (hello) {
    token = hello.token;
  });
  ready.catch(function () {});

  function invoke(cmd, args) {
    if (typeof cmd !== "string" || cmd === "") return Promise.reject("invoke needs a command name");
    var text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject("the arguments of `" + cmd + "` cannot be serialised: " + e);
    }
    if (typeof text !== "string" || text.charAt(0) !== "{") {
      return Promise.reject("the arguments of `" + cmd + "` must be an object");
    }
    return ready.then(function () {
      return post({ kind: "invoke", token: token, cmd: cmd, args: text });
    });
  }

  function transformCallback(fn, once) {
    if (typeof fn !== "function") throw new TypeError("transformCallback needs a function");
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Ends a channel: no more messages reach its callback, and the native side drops it so
  // that whatever fed it stops.
  function closeChannel(id) {
    callbacks.delete(id);
    return invoke("plugin:channel|close", { id: id });
  }

  function deliver(key, batch) {
    if (token === null || key !== token) return;
    for (var i = 0; i < batch.length; i++) {
      var entry = callbacks.get(batch[i][0]);
      if (!entry) continue;
      if (entry.once) callbacks.delete(batch[i][0]);
      try {
        entry.fn(batch[i][1]);
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, "__ZELK_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      closeChannel: closeChannel,
      deliver: deliver,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
