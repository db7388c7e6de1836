#include "shell/injected_script.hpp"

#include "platform/json_record.hpp"

namespace tw {

namespace {

// The token lives only inside this closure; the page's own code never sees it. The functions
// it relies on are taken before the page's scripts run, so a page cannot redirect them.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__TARNWICK__) return;
  if (location.protocol !== "tarnwick:" || location.host !== "localhost") return;
  const token = __TOKEN__;
  const label = __LABEL__;
  const handler = window.webkit.messageHandlers.tarnwick;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  let nextCallback = 1;

  function invoke(cmd, args = {}) {
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer
          ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = stringify({ cmd: String(cmd), bytes: Array.from(view), token });
      } else {
        message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token });
      }
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((text) => {
      const reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, (e) => {
      throw String(e && e.message ? e.message : e);
    });
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function __dispatch(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(value);
    } catch (e) {
      console.error(e);
    }
  }

  Object.defineProperty(window, "__TARNWICK__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, windowLabel: label, __dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // A press on an element marked as a drag region (the element itself, not a child) moves the
  // window; a double press maximizes or restores it.
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || target.getAttribute("data-drag-region") !== "true") return;
    e.preventDefault();
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd, { label }).catch(() => {});
  }, true);
})();
)JS";

void replace(std::string& text, std::string_view from, const std::string& to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string injected_script(std::string_view token, std::string_view window_label) {
  std::string script(kScript);
  replace(script, "__TOKEN__", dump_compact(Json(std::string(token))));
  replace(script, "__LABEL__", dump_compact(Json(std::string(window_label))));
  return script;
}

}  // namespace tw
