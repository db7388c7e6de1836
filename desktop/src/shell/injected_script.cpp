/*
 * Builds the page-side bridge script as a string template. Its closure runs once, only in the top
 * window of a tarnwick: page on host localhost. Before the page's scripts run, it captures the
 * built-ins it needs and installs a frozen, non-configurable window.__TARNWICK__. invoke turns a
 * command and its arguments (JSON, or bytes from an ArrayBuffer or view) into a message head. send
 * completes that head with the token tail and posts it to the tarnwick message handler, resolving
 * with reply.value when reply.ok and rejecting with reply.error otherwise. The shell calls
 * callbacks registered by transformCallback through __dispatch, removing once-only ones before the
 * call, and a capture-phase mousedown listener turns presses on drag regions into drag or maximize
 * commands.
 */
#include "shell/injected_script.hpp"

#include "platform/json_record.hpp"

namespace tw {

namespace {

// The token lives only inside this closure, and only as text: no object that holds it is ever
// made, so no function the page can reach (an inherited toJSON, a getter on Object.prototype, a
// replaced String or Promise method) is handed it. Every built-in used after the page's scripts
// have started is taken here, before they run, and called through a bound form of
// Function.prototype.call rather than as a method the page could redirect.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.top !== window || window.__TARNWICK__) return;
  if (location.protocol !== "tarnwick:" || location.host !== "localhost") return;
  const label = __LABEL__;
  const tokenTail = __TOKEN_TAIL__;

  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getOwnDescriptor = Object.getOwnPropertyDescriptor;
  const getter = (proto, name) => uncurry(getOwnDescriptor(proto, name).get);
  const handler = window.webkit.messageHandlers.tarnwick;
  const post = uncurry(handler.postMessage);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const then = uncurry(Promise.prototype.then);
  const reject = Promise.reject.bind(Promise);
  const isView = ArrayBuffer.isView;
  const Bytes = Uint8Array;
  const TypedArray = Object.getPrototypeOf(Uint8Array.prototype);
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const typedBuffer = getter(TypedArray, "buffer");
  const typedOffset = getter(TypedArray, "byteOffset");
  const typedByteLength = getter(TypedArray, "byteLength");
  const typedLength = getter(TypedArray, "length");
  const viewBuffer = getter(DataView.prototype, "buffer");
  const viewOffset = getter(DataView.prototype, "byteOffset");
  const viewByteLength = getter(DataView.prototype, "byteLength");
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const logError = uncurry(console.error);
  const listen = uncurry(EventTarget.prototype.addEventListener);
  const eventTarget = getter(Event.prototype, "target");
  const preventDefault = uncurry(Event.prototype.preventDefault);
  const stopImmediatePropagation = uncurry(Event.prototype.stopImmediatePropagation);
  const clickCount = getter(UIEvent.prototype, "detail");
  const mouseButton = getter(MouseEvent.prototype, "button");
  const getAttribute = uncurry(Element.prototype.getAttribute);

  const callbacks = new Map();
  let nextCallback = 1;

  function isBuffer(value) {
    try {
      bufferLength(value);
      return true;
    } catch (e) {
      return false;
    }
  }

  // A byte payload as the JSON text of an array of numbers.
  function bytesText(value) {
    let bytes;
    if (isBuffer(value)) {
      bytes = new Bytes(value);
    } else {
      try {
        bytes = new Bytes(typedBuffer(value), typedOffset(value), typedByteLength(value));
      } catch (e) {
        bytes = new Bytes(viewBuffer(value), viewOffset(value), viewByteLength(value));
      }
    }
    const count = typedLength(bytes);
    let text = "[";
    for (let i = 0; i < count; i++) text += (i === 0 ? "" : ",") + bytes[i];
    return text + "]";
  }

  // Attaches the handlers without asking the page's Promise.prototype.constructor how to make
  // the derived promise.
  function whenSettled(promise, onValue, onError) {
    defineProperty(promise, "constructor", { __proto__: null, value: undefined });
    return then(promise, onValue, onError);
  }

  const errorText = (e) => toText(e && e.message ? e.message : e);

  // Sends {"cmd":…,"args"|"bytes":…,"token":…}; `head` is the message up to the token. A reply
  // that is no text is one the shell let go unanswered, as the window's closing does.
  function send(cmd, head) {
    let sent;
    try {
      sent = post(handler, head + tokenTail);
    } catch (e) {
      return reject(errorText(e));
    }
    return whenSettled(sent, (text) => {
      if (typeof text !== "string") throw "Command " + cmd + " got no answer: the window was closed";
      const reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    }, (e) => {
      throw errorText(e);
    });
  }

  function invoke(cmd, args = {}) {
    let name;
    let head;
    try {
      name = toText(cmd);
      head = '{"cmd":' + stringify(name);
      if (isBuffer(args) || isView(args)) {
        head += ',"bytes":' + bytesText(args);
      } else {
        const argsText = stringify(args);
        if (typeof argsText === "string") head += ',"args":' + argsText;
      }
    } catch (e) {
      return reject(toText(e));
    }
    return send(name, head);
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    mapSet(callbacks, id, { __proto__: null, fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  function __dispatch(id, value) {
    const entry = mapGet(callbacks, id);
    if (!entry) return;
    if (entry.once) mapDelete(callbacks, id);
    const fn = entry.fn;
    try {
      fn(value);
    } catch (e) {
      logError(console, e);
    }
  }

  defineProperty(window, "__TARNWICK__", {
    __proto__: null,
    value: freeze({ invoke, transformCallback, unregisterCallback, windowLabel: label, __dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // A primary press on an element marked as a drag region (the element itself, not a child)
  // belongs to the window: a single press moves it, the second press of a double press
  // maximizes or restores it. Other presses, a third one included, stay the page's. Taken on
  // the window in the capture phase, ahead of every listener the page adds.
  const dragArgs = ',"args":' + stringify({ label });
  const ignore = () => {};
  listen(window, "mousedown", (e) => {
    let count = 0;
    let marker = null;
    try {
      if (mouseButton(e) !== 0) return;
      count = clickCount(e);
      if (count !== 1 && count !== 2) return;
      marker = getAttribute(eventTarget(e), "data-drag-region");
    } catch (err) {
      return;  // not a mouse event on an element
    }
    if (marker !== "true") return;
    preventDefault(e);
    stopImmediatePropagation(e);
    const cmd = count === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    whenSettled(send(cmd, '{"cmd":' + stringify(cmd) + dragArgs), undefined, ignore);
  }, true);
})();
)JS";

// Replaces only the first occurrence of `from` and leaves `text` unchanged when there is none.
// Each placeholder appears once in kScript, so one replacement fills it.
void replace(std::string& text, std::string_view from, const std::string& to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

// Neither value goes into the script as raw text: each passes through the JSON writer, so a quote
// or backslash in a label or token lands escaped inside a string literal rather than closing it.
// The token appears only inside the tokenTail constant, which lives in the closure.
std::string injected_script(std::string_view token, std::string_view window_label) {
  // A fresh copy for each call, since replace edits the text in place.
  std::string script(kScript);
  // The message's end as text: ,"token":"…"}
  const std::string tail = ",\"token\":" + dump_compact(Json(std::string(token))) + "}";
  // The tail is encoded twice. For token abc, the tail is ,"token":"abc"} and the script receives
  // it as the literal ",\"token\":\"abc\"}", which send appends unchanged to close the message
  // object. The token goes in before the label because __TOKEN_TAIL__ follows __LABEL__ in
  // kScript. Text written in for the token therefore sits after the label placeholder and cannot
  // be found first. A label filled in first that contained __TOKEN_TAIL__ would be found ahead of
  // the real placeholder.
  replace(script, "__TOKEN_TAIL__", dump_compact(Json(tail)));
  // The label becomes a JS string literal. The closure exposes it as windowLabel and stringifies
  // it again into the args of the drag and maximize messages.
  replace(script, "__LABEL__", dump_compact(Json(std::string(window_label))));
  // Returned with both placeholders filled, since each occurs once in kScript.
  return script;
}

}  // namespace tw
