// A stand-in for the desktop shell's page-side global (`window.__TARNWICK__`),
// for tests. It runs in the page before any of the page's scripts (as a
// Playwright init script) or in jsdom (Vitest), so the function must be
// self-contained: it may use nothing from this module's scope.
//
// config:
//   answers:   { [command]: spec | spec[] }  how each command answers; a list
//              answers successive calls, its last entry repeating. A spec is
//              { value }      resolve with value (a JSON copy),
//              { error }      reject with error, as the shell does (a string),
//              { defer: true} keep the call open until the test settles it
//                             with __fake.resolve / __fake.reject,
//              { delay: ms, value | error }  settle after a pause.
//   languages: the browser's preferred languages (navigator.languages).
//   storage:   Web Storage entries to set once, before the first page load
//              of the tab (a reload keeps what the page wrote since).
//
// window.__fake, for the test:
//   calls                      every invoke so far: { cmd, args }
//   answer(cmd, spec)          change how cmd answers from now on
//   waiting(cmd)               how many calls of cmd are held open
//   resolve(cmd, value)        settle the oldest held call of cmd
//   reject(cmd, error)
//   emit(event, payload)       deliver an event to the page's listeners
//   listening(event)           how many subscriptions stand for event
export function install_fake_shell(config = {}) {
  const own_defaults = {
    login: { error: "login not scripted" },
    restore_session: { value: null },
    logout: { value: null },
    quit_app: { value: null },
    get_consent: { value: null },
    accept_tos: { value: null },
    open_legal: { value: null },
    list_albums: { value: [] },
    list_user_albums: { value: [] },
    resolve_user: { error: "No Flickr user with that username or URL" },
    search_photos: { value: { photos: [], page: 1, pages: 0, total: 0 } },
    get_avatar: { value: null },
    get_recent_users: { value: [] },
    add_recent_user: { value: [] },
    get_recent_searches: { value: [] },
    add_recent_search: { value: [] },
    get_last_dir: { value: null },
    set_last_dir: { value: null },
    check_dir_writable: { value: true },
    reveal_dir: { value: null },
    estimate_backup: { value: [] },
    download_albums: { value: null },
    cancel_download: { value: null },
    get_pending_job: { value: null },
    clear_pending_job: { value: null },
    portable_mode: { value: false },
    open_portable_download: { value: null },
    "plugin:dialog|open": { value: null },
    "plugin:dialog|message": { value: "Ok" },
    "plugin:updater|check": { value: null },
  };

  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const answers = {};
  const calls = [];
  const held = [];
  const callbacks = new Map();
  const subscriptions = new Map();
  let next_callback = 1;
  let next_event = 1;

  function answer(cmd, spec) {
    answers[cmd] = Array.isArray(spec) ? spec.slice() : [spec];
  }
  for (const [cmd, spec] of Object.entries(config.answers || {})) answer(cmd, spec);

  function next_spec(cmd) {
    const list = answers[cmd];
    if (list && list.length) return list.length > 1 ? list.shift() : list[0];
    if (cmd in own_defaults) return own_defaults[cmd];
    if (cmd.startsWith("plugin:window|")) return { value: null };
    return { error: `Command ${cmd} not found` };
  }

  function settle(spec, resolve, reject) {
    if ("error" in spec) reject(clone(spec.error));
    else resolve(clone(spec.value));
  }

  function invoke(cmd, args = {}) {
    const sent = clone(args);
    calls.push({ cmd, args: sent });
    if (cmd === "plugin:event|listen" && !answers[cmd]) {
      const id = next_event++;
      subscriptions.set(id, { event: sent.event, handler: sent.handler });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten" && !answers[cmd]) {
      subscriptions.delete(sent.eventId);
      return Promise.resolve(null);
    }
    const spec = next_spec(cmd);
    return new Promise((resolve, reject) => {
      if (spec.defer) held.push({ cmd, resolve, reject });
      else if (spec.delay) setTimeout(() => settle(spec, resolve, reject), spec.delay);
      else Promise.resolve().then(() => settle(spec, resolve, reject));
    });
  }

  function take(cmd) {
    const i = held.findIndex((h) => h.cmd === cmd);
    if (i < 0) throw new Error(`no open call of ${cmd}`);
    return held.splice(i, 1)[0];
  }

  window.__TARNWICK__ = {
    invoke,
    transformCallback(fn, once = false) {
      const id = next_callback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    windowLabel: "main",
    __dispatch(id, value) {
      const cb = callbacks.get(id);
      if (!cb) return;
      if (cb.once) callbacks.delete(id);
      cb.fn(value);
    },
  };

  window.__fake = {
    calls,
    answer,
    waiting: (cmd) => held.filter((h) => h.cmd === cmd).length,
    resolve(cmd, value) {
      take(cmd).resolve(clone(value));
    },
    reject(cmd, error) {
      take(cmd).reject(clone(error));
    },
    emit(event, payload) {
      for (const [id, sub] of subscriptions) {
        if (sub.event === event) {
          window.__TARNWICK__.__dispatch(sub.handler, { event, id, payload: clone(payload) });
        }
      }
    },
    listening: (event) => [...subscriptions.values()].filter((s) => s.event === event).length,
  };

  if (config.languages) {
    const list = config.languages.slice();
    Object.defineProperty(Navigator.prototype, "languages", { get: () => list, configurable: true });
    Object.defineProperty(Navigator.prototype, "language", {
      get: () => list[0] || "",
      configurable: true,
    });
  }

  if (config.storage) {
    try {
      if (!window.sessionStorage.getItem("__fake_storage_set")) {
        window.sessionStorage.setItem("__fake_storage_set", "1");
        for (const [key, value] of Object.entries(config.storage)) {
          window.localStorage.setItem(key, value);
        }
      }
    } catch {
      // An opaque origin has no storage; the page then sees none either.
    }
  }

  // The shell's drag regions: a primary press whose target is the marked
  // element itself moves the window (one click) or maximizes it (double click).
  window.addEventListener(
    "mousedown",
    (e) => {
      const el = e.target;
      if (e.button !== 0 || !el || typeof el.getAttribute !== "function") return;
      if (el.getAttribute("data-drag-region") !== "true") return;
      if (e.detail !== 1 && e.detail !== 2) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const command = e.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
      invoke(`plugin:window|${command}`, { label: window.__TARNWICK__.windowLabel });
    },
    true,
  );
}
