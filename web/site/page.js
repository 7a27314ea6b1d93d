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

  const Module = (window.Module = {
    canvas: canvas,
    arguments: [],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [mountSaves],
    tolvexReachable: false,
    tolvexFrameDrawn: (frame, first) => {
      lastFrame = frame;
      if (first) {
        firstDrawn = true;
        ready();
      }
    },
    onAbort: () => startFailed(),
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
      // Most browsers say no until the game is installed or often played: nothing to tell anyone.
      navigator.storage.persist().catch(() => {});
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
    shown: () => firstDrawn,
  };

  // --- the start: a loading screen at once, and downloads that mend themselves ----------------
  // The sizes of the start's files, written in by the build; without them a server's length counts
  // where it gives the file's own.
  const kStartSizes = /*@SIZES@*/{};
  const kTries = 5; // for each file, before the player is asked
  const kFirstPauseMs = 500; // before the second try, doubled before each next one
  const kSilenceMs = 10000; // a try that brings no byte for this long is given up
  const kConfigWaitMs = 3000; // the operator's setting, else the defaults

  // The page's own screen (index.html), shown before any of the game has come.
  function loadingScreen() {
    const root = document.getElementById('loading');
    const bar = document.getElementById('loading-bar');
    const done = document.getElementById('loading-done');
    const what = document.getElementById('loading-what');
    const again = document.getElementById('loading-again');
    return {
      say(text) { what.textContent = text; },
      progress(fraction) {
        const pct = Math.round(Math.max(0, Math.min(1, fraction)) * 100);
        done.style.width = pct + '%';
        bar.setAttribute('aria-valuenow', String(pct));
      },
      askAgain(text, onAgain) {
        what.textContent = text;
        again.hidden = false;
        again.onclick = () => {
          again.hidden = true;
          onAgain();
        };
        again.focus();
      },
      gone() {
        root.classList.add('gone');
        setTimeout(() => { root.hidden = true; }, 400);
      },
    };
  }

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // One file, whole. A try that breaks or stalls is given up, and what came of it kept: the next
  // try asks only for the rest, which a server sends as it lies on disk (a browser asks for a range
  // unencoded), and takes it only if it is of a file of the same length, checked by its tag when
  // the first try came unencoded too; else the file comes again from its start. `onBytes` hears
  // every byte that comes (and a negative count when it starts again).
  function download(name) {
    return { name, chunks: [], have: 0, tag: null, total: kStartSizes[name] || 0, bytes: null, running: null,
             onResponse: null, onWhole: null };
  }
  async function fetchRest(d, onBytes) {
    const abort = new AbortController();
    let timer = 0;
    const awake = () => {
      clearTimeout(timer);
      timer = setTimeout(() => abort.abort(), kSilenceMs);
    };
    awake();
    try {
      const resuming = d.have > 0;
      const headers = resuming ? { Range: 'bytes=' + d.have + '-' } : {};
      if (resuming && d.tag) headers['If-Range'] = d.tag;
      const r = await fetch(d.name, { headers, signal: abort.signal, cache: resuming ? 'no-store' : 'default' });
      if (!r.ok) throw new Error('answered ' + r.status);
      const rest = /^bytes (\d+)-\d+\/(\d+)$/.exec(r.headers.get('Content-Range') || '');
      const resumed = resuming && r.status === 206 && rest && Number(rest[1]) === d.have &&
        (!d.total || Number(rest[2]) === d.total);
      if (!resumed) {
        onBytes(-d.have);
        d.chunks = [];
        d.have = 0;
        if (r.status !== 200) throw new Error('answered ' + r.status + ' for the rest of a file');
        const encoded = !!r.headers.get('Content-Encoding');
        d.tag = encoded ? null : r.headers.get('ETag');
        if (!kStartSizes[d.name]) d.total = encoded ? 0 : Number(r.headers.get('Content-Length')) || 0;
      }
      if (d.onResponse) d.onResponse(resumed ? null : r);
      const reader = r.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        awake();
        d.chunks.push(value);
        d.have += value.length;
        onBytes(value.length);
      }
      if (d.total && d.have !== d.total) throw new Error('cut short');
      const whole = new Uint8Array(d.have);
      let at = 0;
      for (const c of d.chunks) {
        whole.set(c, at);
        at += c.length;
      }
      d.chunks = [];
      d.bytes = whole;
      if (d.onWhole) d.onWhole(whole);
    } finally {
      clearTimeout(timer);
    }
  }
  // Every file, each tried again after a growing pause; rejects once one has used up its tries
  // (the others go on, and a later call carries on from where each is).
  function downloadAll(files, screen) {
    let got = files.reduce((sum, d) => sum + (d.bytes ? d.bytes.length : d.have), 0);
    const total = () => files.reduce((sum, d) => sum + d.total, 0);
    const onBytes = (n) => {
      got += n;
      if (total()) screen.progress(got / total());
    };
    onBytes(0);
    return Promise.all(files.map((d) => d.running || (d.running = (async () => {
      for (let attempt = 1; !d.bytes; attempt++) {
        try {
          await fetchRest(d, onBytes);
        } catch (e) {
          if (attempt >= kTries) throw e;
          screen.say('The connection is slow, still trying...');
          await pause(kFirstPauseMs * 2 ** (attempt - 1));
        }
      }
    })().finally(() => { d.running = null; }))));
  }

  function readConfig() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), kConfigWaitMs);
    return fetch('config.json', { cache: 'no-cache', signal: abort.signal })
      .then((r) => (r.ok ? r.json() : {}))
      .catch(() => ({}))
      .finally(() => clearTimeout(timer));
  }

  // The game's script runs from the bytes already here, its WebAssembly compiled while the rest
  // comes and its data handed over whole: nothing of the start is fetched twice, nor without a limit.
  // With the offline copy the script is the worker's to give at once, by name, so the browser keeps
  // its compiled code for the next start.
  function runGame(js, data, compiled) {
    Module.getPreloadedPackage = (name) => (name.endsWith(data.name) ? data.bytes.buffer : null);
    Module.instantiateWasm = (imports, receive) => {
      compiled
        .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
        .catch(() => startFailed());
      return {};
    };
    const s = document.createElement('script');
    s.src = js ? URL.createObjectURL(new Blob([js.bytes], { type: 'text/javascript' })) : 'tolvex.js';
    s.onerror = () => startFailed();
    document.body.appendChild(s);
  }

  // The game broke while starting or later: one plain sentence, and a new start on the button.
  let startScreen = null;
  function startFailed() {
    const screen = startScreen || loadingScreen();
    document.getElementById('loading').classList.remove('gone');
    document.getElementById('loading').hidden = false;
    screen.askAgain('The game stopped. Try again to start it anew.', () => location.reload());
  }

  function start(offline) {
    const screen = (startScreen = loadingScreen());
    const files = ['tolvex.wasm', 'tolvex.data', ...(offline ? [] : ['tolvex.js'])].map(download);
    // The WebAssembly is compiled as it comes, from the response itself, which also lets the
    // browser keep the compiled code for the next start; a file put together from a cut try is
    // compiled from its bytes.
    let compiled = null;
    let streamed = null;
    files[0].onResponse = (r) => {
      streamed = r && WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r.clone()) : null;
      if (streamed) streamed.catch(() => {}); // a try cut short: compiled from the bytes instead
    };
    files[0].onWhole = (bytes) => {
      compiled = (streamed || Promise.reject(new Error('no stream'))).catch(() => WebAssembly.compile(bytes));
      compiled.catch(() => {}); // told when it is instantiated
    };
    const config = readConfig();
    const attempt = () => {
      screen.say('Loading the game...');
      return downloadAll(files, screen).then(() => config).then((settings) => {
        screen.progress(1);
        screen.say('Starting...');
        Module.tolvexScores = scoreService(settings);
        Module.arguments = ['--score-url', Module.tolvexScores, '--data-dir', saves + '/tolvex'];
        probe();
        runGame(files[2] || null, files[1], compiled);
      }, () => {
        screen.askAgain('The game could not be downloaded. Check the connection and try again.', attempt);
      });
    };
    attempt();
    // For the tests: the bytes of each file read so far.
    window.tolvex.downloaded = () => Object.fromEntries(files.map((d) => [d.name, d.bytes ? d.bytes.length : d.have]));
    readyPromise.then(() => screen.gone());
  }
  // The offline copy answers for the page and holds the script.
  const worker = navigator.serviceWorker && navigator.serviceWorker.controller && window.caches;
  (worker ? caches.match('tolvex.js').then(Boolean, () => false) : Promise.resolve(false)).then(start);

  // The offline copy is made once the game has drawn, when the browser holds every file of this
  // visit: the worker then only asks whether each is still the same, and nothing comes twice.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    readyPromise.then(() =>
      navigator.serviceWorker.register('sw.js').catch((e) => logOnce('no offline copy', String(e))));
  }
})();
