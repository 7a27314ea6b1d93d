// The page around the game: settings, persistent saves, the phone's keyboard, sound on the first
// touch, the hidden page, links, requests for the game, and the test hook `window.tolvex`.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const typing = document.getElementById('typing');
  const saves = '/saves'; // where the game keeps its store and device id
  const logged = new Set();

  // Each kind of fault is reported once; the game goes on.
  function logOnce(kind, detail) {
    if (logged.has(kind)) return;
    logged.add(kind);
    console.warn('tolvex: ' + kind + (detail ? ': ' + detail : ''));
  }

  function showFault(text) {
    const f = document.getElementById('fault');
    f.textContent = text;
    f.style.display = 'block';
  }

  // --- settings: the score service is a query parameter, else config.json, else this origin ---
  function scoreService(config) {
    const q = new URLSearchParams(location.search).get('scores');
    let base = q || (config && typeof config.scores === 'string' ? config.scores : '') || location.origin;
    try {
      const u = new URL(base, location.href);
      if (u.protocol !== 'http:' && u.protocol !== 'https:') throw new Error('not http');
      base = u.href;
    } catch (e) {
      logOnce('the score service address is not a web address', base);
      base = location.origin;
    }
    return base.replace(/\/+$/, '');
  }

  let ready;
  let firstDrawn = false;
  const readyPromise = new Promise((resolve) => { ready = resolve; });
  let lastFrame = 0;
  let drawn = 0;

  // --- the drawing resolution: the game lowers it where the page misses the display's refreshes ---
  // The window reads the pixel ratio it draws at from devicePixelRatio: the page answers with the
  // device's own, capped by the game's choice, and a resize makes the window draw at the new one.
  let ratioOf = null; // on the window itself or on one of its prototypes, as the browser has it
  for (let o = window; o && !ratioOf; o = Object.getPrototypeOf(o)) ratioOf = Object.getOwnPropertyDescriptor(o, 'devicePixelRatio');
  const original = window.devicePixelRatio || 1;
  const deviceRatio = () => (ratioOf && ratioOf.get ? ratioOf.get.call(window) : original) || 1;
  let drawingRatio = Infinity;
  if (ratioOf && ratioOf.configurable !== false) {
    Object.defineProperty(window, 'devicePixelRatio', {
      configurable: true, enumerable: ratioOf.enumerable, get: () => Math.min(deviceRatio(), drawingRatio),
    });
  }

  const Module = (window.Module = {
    canvas: canvas,
    arguments: [],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [mountSaves],
    tolvexReachable: false,
    tolvexDeviceRatio: deviceRatio,
    tolvexSetDrawingRatio: (ratio) => {
      drawingRatio = ratio >= deviceRatio() ? Infinity : ratio;
      dispatchEvent(new Event('resize'));
    },
    tolvexFrameDrawn: (frame, first) => {
      lastFrame = frame;
      drawn++;
      if (first) {
        firstDrawn = true;
        ready();
      }
    },
    onAbort: (what) => showFault('The game stopped: ' + what + '. Reload the page to play again.'),
  });

  // --- saves: the data folder lives in IndexedDB -------------------------------------------------
  // Each change is written the moment it is made, in one transaction started inside the same event
  // handler: the store's new file and its rename over the old one land together or not at all.
  // A page closed or reloaded at once can abort that transaction, so each change is also kept in a
  // small journal in localStorage (written at once) until IndexedDB has it; the next start applies
  // what the journal still holds.
  let storageWorks = true;
  const journalKey = 'tolvex-journal:';
  let journalSeq = 0;
  function bytesToText(bytes) {
    let out = '';
    for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(out);
  }
  function journal(path, entry) {
    try {
      const seq = ++journalSeq;
      const kept = entry && entry.contents ? bytesToText(entry.contents) : null;
      localStorage.setItem(journalKey + path, JSON.stringify({ seq, dir: !!entry && !entry.contents, contents: kept }));
      return seq;
    } catch (e) {
      logOnce('no journal for the saves', String(e));
      return 0;
    }
  }
  function settled(path, seq) {
    try {
      const held = JSON.parse(localStorage.getItem(journalKey + path) || 'null');
      if (held && held.seq === seq) localStorage.removeItem(journalKey + path);
    } catch (e) { /* kept for the next start */ }
  }
  function replayJournal() {
    const FS = Module.FS;
    let keys = [];
    try {
      keys = Object.keys(localStorage).filter((k) => k.startsWith(journalKey));
    } catch (e) {
      return;
    }
    for (const key of keys) {
      const path = key.slice(journalKey.length);
      try {
        const held = JSON.parse(localStorage.getItem(key));
        if (held.dir) {
          if (!FS.analyzePath(path).exists) FS.mkdirTree(path);
        } else if (held.contents === null) {
          if (FS.analyzePath(path).exists) FS.unlink(path);
        } else {
          const text = atob(held.contents);
          const bytes = new Uint8Array(text.length);
          for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
          FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
          FS.writeFile(path, bytes);
        }
      } catch (e) {
        logOnce('a journal entry of the saves could not be applied', path + ': ' + String(e));
      }
    }
  }
  function persist(changes) {
    if (!storageWorks) return;
    const IDBFS = Module.IDBFS;
    const db = IDBFS.dbs[saves];
    if (!db) return;
    const entries = changes.map(([kind, path]) => {
      let entry = null;
      if (kind !== 'gone') IDBFS.loadLocalEntry(path, (err, e) => { entry = err ? undefined : e; });
      return [path, entry, entry === undefined ? 0 : journal(path, entry)];
    });
    let tx;
    try {
      tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
    } catch (e) {
      logOnce('cannot keep the saves in the browser', String(e));
      return;
    }
    const store = tx.objectStore(IDBFS.DB_STORE_NAME);
    const failed = (err) => { if (err) logOnce('cannot keep the saves in the browser', String(err)); };
    for (const [path, entry] of entries) {
      if (entry === null) IDBFS.removeRemoteEntry(store, path, failed);
      else if (entry) IDBFS.storeRemoteEntry(store, path, entry, failed);
    }
    tx.oncomplete = () => { for (const [path, , seq] of entries) if (seq) settled(path, seq); };
    tx.onerror = (e) => {
      logOnce('cannot keep the saves in the browser (the browser refused the write)', String(tx.error));
      e.preventDefault();
    };
    if (tx.commit) tx.commit();
  }
  const inSaves = (path) => typeof path === 'string' && path.startsWith(saves + '/');

  function mountSaves() {
    const FS = Module.FS;
    FS.mkdir(saves);
    try {
      FS.mount(Module.IDBFS, {}, saves);
    } catch (e) {
      storageWorks = false;
      logOnce('no persistent storage, the saves live until the page closes', String(e));
      return;
    }
    // Every change to the folder goes through these: the store writes a new file, then renames it.
    const watch = (name, changes) => {
      const original = FS[name];
      FS[name] = function () {
        const result = original.apply(this, arguments);
        const list = changes.apply(null, arguments).filter(([, path]) => inSaves(path));
        if (list.length) persist(list);
        return result;
      };
    };
    watch('rename', (from, to) => [['gone', from], ['kept', to]]);
    watch('unlink', (path) => [['gone', path]]);
    watch('rmdir', (path) => [['gone', path]]);
    watch('mkdir', (path) => [['kept', path]]);
    // Written files that are closed without a rename (the device id is written once, in place).
    watch('close', (stream) => (stream && (stream.flags & 3) !== 0 ? [['kept', stream.path]] : []));
    Module.addRunDependency('saves');
    FS.syncfs(true, (err) => {
      if (err) {
        storageWorks = false;
        logOnce('cannot read the saves from the browser, they live until the page closes', String(err));
      }
      replayJournal();
      Module.removeRunDependency('saves');
    });
    if (navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then((granted) => {
        if (!granted) logOnce('the browser may clear the saves when space runs low');
      }, () => {});
    }
  }

  // --- requests for the game ------------------------------------------------------------------
  function httpDone(client, request, networkError, error, status, bytes) {
    const body = bytes ? bytes : new Uint8Array(0);
    const ptr = Module._malloc(body.length + 1);
    Module.HEAPU8.set(body, ptr);
    Module.ccall('tolvex_http_done', null, ['number', 'number', 'number', 'string', 'number', 'number', 'number'],
      [client, request, networkError, error, status, ptr, body.length]);
    Module._free(ptr);
  }
  Module.tolvexFetch = (client, request, url, timeoutMs) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    fetch(url, { signal: abort.signal, cache: 'no-store', credentials: 'omit' })
      .then((r) => r.arrayBuffer().then((b) => httpDone(client, request, 0, '', r.status, new Uint8Array(b))))
      .catch((e) => httpDone(client, request, 1, abort.signal.aborted ? 'timed out' : String(e), 0, null))
      .finally(() => clearTimeout(timer));
  };

  // The reachability test: one bounded request to the score service; any answer counts.
  let probing = false;
  function probe() {
    if (probing || !Module.tolvexScores) return;
    probing = true;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 1500);
    fetch(Module.tolvexScores + '/', { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort.signal })
      .then(() => { Module.tolvexReachable = true; }, () => { Module.tolvexReachable = false; })
      .finally(() => { clearTimeout(timer); probing = false; });
  }
  addEventListener('online', probe);
  addEventListener('offline', () => { Module.tolvexReachable = false; });
  setInterval(() => { if (!document.hidden) probe(); }, 60000);

  // --- links: the store's address where the phone opens it, else the store's web page ---------
  Module.tolvexOpenLink = (url) => {
    const market = /^market:\/\/details\?id=([\w.]+)$/.exec(url);
    if (market && !/Android/i.test(navigator.userAgent)) {
      window.open('https://play.google.com/store/apps/details?id=' + market[1], '_blank', 'noopener');
      return;
    }
    if (market || /^https?:\/\//.test(url)) {
      const opened = market ? null : window.open(url, '_blank', 'noopener');
      if (market) location.href = url;
      else if (!opened) logOnce('the browser would not open a link', url);
      return;
    }
    logOnce('cannot open a link', url);
  };

  // --- the phone's keyboard: a text box that mirrors the game's focused field -----------------
  let shown = '';
  let composing = false;
  function fieldText() {
    return Module.ccall('tolvex_field_text', 'string', [], []);
  }
  function mirror() {
    shown = fieldText();
    typing.value = shown;
    typing.setSelectionRange(shown.length, shown.length);
  }
  Module.tolvexFocusTextBox = (active) => {
    if (active) {
      mirror();
      typing.focus({ preventScroll: true });
    } else {
      typing.blur();
    }
  };
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionend', () => { composing = false; });
  typing.addEventListener('input', () => {
    // What changed since the last look: characters taken away at the end, characters added.
    const now = typing.value;
    let same = 0;
    while (same < shown.length && same < now.length && shown[same] === now[same]) same++;
    const before = Array.from(shown.slice(same)).length;
    for (let i = 0; i < before; i++) Module._tolvex_backspace();
    const added = now.slice(same);
    if (added) Module.ccall('tolvex_type', null, ['string'], [added]);
    if (composing) shown = now;
    else mirror(); // the field may have refused some of it
  });
  typing.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      Module._tolvex_return();
    }
  });
  for (const kind of ['keyup', 'keypress']) typing.addEventListener(kind, (e) => e.stopPropagation());

  // --- the first touch: sound, full screen and landscape where the browser allows them --------
  function resumeSound() {
    const ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (ctx && ctx.state === 'suspended' && !document.hidden) {
      ctx.resume().catch((e) => logOnce('the browser would not start the sound', String(e)));
    }
  }
  for (const kind of ['touchend', 'mouseup', 'keydown', 'click']) {
    addEventListener(kind, resumeSound, { capture: true, passive: true });
  }
  let askedFullscreen = false;
  addEventListener('touchend', () => {
    if (askedFullscreen) return;
    askedFullscreen = true;
    const root = document.documentElement;
    if (!root.requestFullscreen || new URLSearchParams(location.search).has('windowed')) return;
    root.requestFullscreen({ navigationUI: 'hide' })
      .then(() => screen.orientation && screen.orientation.lock ? screen.orientation.lock('landscape') : null)
      .catch(() => {}); // a browser that says no still plays, in the window it has
  }, { capture: true, passive: true });

  // No scrolling, zooming or selecting under the player's fingers.
  for (const kind of ['touchmove', 'gesturestart', 'dblclick', 'selectstart']) {
    document.addEventListener(kind, (e) => { if (e.target !== typing) e.preventDefault(); }, { passive: false });
  }

  // --- a hidden page is a suspended game ------------------------------------------------------
  function visibility() {
    if (!Module._tolvex_set_hidden) return;
    Module._tolvex_set_hidden(document.hidden ? 1 : 0);
    const ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (ctx) {
      if (document.hidden && ctx.state === 'running') ctx.suspend().catch(() => {});
      else if (!document.hidden && ctx.state === 'suspended' && navigator.userActivation &&
               navigator.userActivation.hasBeenActive) resumeSound();
    }
    if (!document.hidden) probe();
  }
  document.addEventListener('visibilitychange', visibility);
  Module.postRun = [visibility];

  // A lost drawing context comes back as a new one: the renderer draws everything again.
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault(); // asks the browser for the context back
    logOnce('the drawing context was lost');
  });
  canvas.addEventListener('webglcontextrestored', () => {
    if (Module._tolvex_drawing_restored) Module._tolvex_drawing_restored();
  });

  // --- the test hook --------------------------------------------------------------------------
  window.tolvex = {
    ready: readyPromise,
    dump: () => (Module._tolvex_dump ? JSON.parse(Module.UTF8ToString(Module._tolvex_dump())) : null),
    frame: () => lastFrame,
    // Frames the page has drawn: one at each of the game's frames, and one at each refresh of the
    // display between them while something moves.
    drawn: () => drawn,
    // The pixel ratio the game draws at now.
    drawingRatio: () => window.devicePixelRatio,
    shown: () => firstDrawn,
  };

  // --- start ----------------------------------------------------------------------------------
  fetch('config.json', { cache: 'no-cache' })
    .then((r) => (r.ok ? r.json() : {}))
    .catch(() => ({}))
    .then((config) => {
      Module.tolvexScores = scoreService(config);
      Module.arguments = ['--score-url', Module.tolvexScores, '--data-dir', saves + '/tolvex'];
      probe();
      const s = document.createElement('script');
      s.src = 'tolvex.js';
      s.onerror = () => showFault('The game could not be loaded. Check the connection and reload.');
      document.body.appendChild(s);
    });

  // The offline copy is made once the game has drawn, when the browser holds every file of this
  // visit: the worker then only asks whether each is still the same, and nothing comes twice.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    readyPromise.then(() =>
      navigator.serviceWorker.register('sw.js').catch((e) => logOnce('no offline copy', String(e))));
  }
})();
