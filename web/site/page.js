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

  // --- settings: a fresh course at every start, unless the address fixes the seed (tests, benchmarks)
  function seedArguments() {
    const seed = new URLSearchParams(location.search).get('seed');
    return seed === null ? [] : ['--seed', seed];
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

  // The ratio a session settled on, kept in the page's own storage (never the game's saves) so that
  // the next one on this device starts drawing at it; the game says which device it was found on.
  const keptRatioKey = 'tolvex-drawing-ratio';
  function keptRatio() {
    try {
      const k = JSON.parse(localStorage.getItem(keptRatioKey) || 'null');
      return k && typeof k === 'object' ? k : null;
    } catch (e) {
      return null; // storage refused or the entry unreadable: start as on a first visit
    }
  }
  function keepRatio(kept) {
    try {
      localStorage.setItem(keptRatioKey, JSON.stringify(kept));
    } catch (e) {
      logOnce('the drawing ratio cannot be kept', String(e));
    }
  }

  const Module = (window.Module = {
    canvas: canvas,
    arguments: [],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [mountSaves, prepareSound],
    tolvexReachable: false,
    tolvexDeviceRatio: deviceRatio,
    tolvexKeptRatio: keptRatio,
    tolvexKeepRatio: keepRatio,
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
    onAbort: () => startFailed(),
  });

  // --- saves: the data folder lives in IndexedDB -------------------------------------------------
  // Each change is written the moment it is made, in one transaction started inside the same event
  // handler: the store's new file and its rename over the old one land together or not at all.
  // A page closed or reloaded at once can abort that transaction, so each change is also kept in a
  // small journal in localStorage (written at once) until IndexedDB has it; the next start applies
  // what the journal still holds.
  let storageWorks = true;
  // While the folder is filled from IndexedDB nothing is new: its copy must not overwrite the journal,
  // which may hold newer writes than IndexedDB got.
  let readingSaves = false;
  // The browser keeps no saves (site data blocked, no room left): the game plays on with them in
  // memory, and its menu says so. Told once; before the game starts, it reads the flag itself.
  function storageRefused() {
    if (Module.tolvexStorageRefused) return;
    Module.tolvexStorageRefused = true;
    if (Module.calledRun && Module._tolvex_storage_refused) Module._tolvex_storage_refused();
  }
  const journalKey = 'tolvex-journal:';
  // Numbers of journal entries only grow, from one start to the next too: an entry that an older
  // write left behind never outlives a newer write of the same file.
  let journalSeq = Date.now();
  // A file's bytes as bytes from 0 to 255: the game writes its files through the heap's signed
  // view, so their contents come back as signed bytes, every one beyond ASCII negative.
  function unsignedBytes(contents) {
    if (ArrayBuffer.isView(contents)) return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
    return Uint8Array.from(contents, (b) => b & 0xff);
  }
  function bytesToText(contents) {
    const bytes = unsignedBytes(contents);
    let out = '';
    for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(out);
  }
  function journal(path, entry) {
    const seq = ++journalSeq;
    try {
      const kept = entry && entry.contents ? bytesToText(entry.contents) : null;
      localStorage.setItem(journalKey + path, JSON.stringify({ seq, dir: !!entry && !entry.contents, contents: kept }));
    } catch (e) {
      logOnce('no journal for the saves', String(e));
    }
    return seq;
  }
  // IndexedDB holds the write numbered `seq`: its entry and any older one go.
  function settled(path, seq) {
    try {
      const held = JSON.parse(localStorage.getItem(journalKey + path) || 'null');
      if (held && held.seq <= seq) localStorage.removeItem(journalKey + path);
    } catch (e) { /* kept for the next start */ }
  }
  // What the journal still holds is newer than IndexedDB's copy: it is written into the folder, and
  // so into IndexedDB, its entry kept until that write has landed.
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
        const exists = FS.analyzePath(path).exists;
        // A change to the folder goes to IndexedDB by itself; one the folder already shows is sent.
        if (held.dir) {
          if (!exists) FS.mkdirTree(path);
          else persist([['kept', path]]);
        } else if (held.contents === null) {
          if (exists) FS.unlink(path);
          else persist([['gone', path]]);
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
  // The changes the game makes in one go (a save writes a new file, renames it over the old one and
  // keeps a copy; a run's end saves the store, and its records in the frames after) are sent
  // together in a task of their own, right after the game's frame: each file's last state once, in
  // one transaction, a temporary file's bytes never kept. The frame that changes the screen so does
  // not also wait on the journal and IndexedDB; a page hidden or closed before that task sends them
  // at once, while it is still there, so the journal holds them all the same.
  let pendingChanges = null;
  function persist(changes) {
    if (!storageWorks || readingSaves) return;
    if (!pendingChanges) {
      pendingChanges = new Map();
      setTimeout(persistPending, 0);
    }
    for (const [kind, path] of changes) {
      pendingChanges.delete(path);
      pendingChanges.set(path, kind);
    }
  }
  function persistPending() {
    if (!pendingChanges) return;
    const latest = pendingChanges;
    pendingChanges = null;
    persistNow([...latest].map(([path, kind]) => [kind, path]));
  }
  addEventListener('pagehide', persistPending);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') persistPending(); });
  function persistNow(changes) {
    if (!storageWorks || readingSaves) return;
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
      storageRefused();
      return;
    }
    const store = tx.objectStore(IDBFS.DB_STORE_NAME);
    const failed = (err) => {
      if (err) logOnce('cannot keep the saves in the browser', String(err));
      if (err) storageRefused();
    };
    for (const [path, entry] of entries) {
      if (entry === null) IDBFS.removeRemoteEntry(store, path, failed);
      else if (entry) IDBFS.storeRemoteEntry(store, path, entry, failed);
    }
    tx.oncomplete = () => { for (const [path, , seq] of entries) if (seq) settled(path, seq); };
    tx.onerror = (e) => {
      logOnce('cannot keep the saves in the browser (the browser refused the write)', String(tx.error));
      storageRefused();
      e.preventDefault();
    };
    tx.onabort = () => { if (tx.error) storageRefused(); };
    if (tx.commit) tx.commit();
  }
  const inSaves = (path) => typeof path === 'string' && path.startsWith(saves + '/');

  function mountSaves() {
    const FS = Module.FS;
    FS.mkdir(saves);
    try {
      // Without IndexedDB (some private modes) the folder would stop the whole game at its first
      // sync: it stays in memory instead, and the menu says so.
      if (typeof indexedDB === 'undefined' || !indexedDB) throw new Error('no IndexedDB in this browser');
      FS.mount(Module.IDBFS, {}, saves);
    } catch (e) {
      storageWorks = false;
      logOnce('no persistent storage, the saves live until the page closes', String(e));
      storageRefused();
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
    readingSaves = true;
    FS.syncfs(true, (err) => {
      readingSaves = false;
      if (err) {
        storageWorks = false;
        logOnce('cannot read the saves from the browser, they live until the page closes', String(err));
        storageRefused();
      }
      replayJournal();
      Module.removeRunDependency('saves');
    });
    // Most browsers grant this only to a site the player keeps (installed, bookmarked); a refusal is
    // the ordinary answer, not a fault, and the saves are kept all the same until space runs low.
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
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
  // `init`: a method, headers and a body, for the requests that send one.
  Module.tolvexFetch = (client, request, url, timeoutMs, init) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    fetch(url, Object.assign({ signal: abort.signal, cache: 'no-store', credentials: 'omit' }, init))
      .then((r) => r.arrayBuffer().then((b) => httpDone(client, request, 0, '', r.status, new Uint8Array(b))))
      .catch((e) => httpDone(client, request, 1, abort.signal.aborted ? 'timed out' : String(e), 0, null))
      .finally(() => clearTimeout(timer));
  };

  // --- reachability: whether the score service answers, asked past every cache ----------------
  // The run asks at its start, and an advertisement needs a network. A copy of the page kept
  // offline must not answer for the network: the request goes to the score service's health path
  // (which it answers cheaply), never to the page's own files, with every cache bypassed (the
  // service worker leaves it to the network too), and a browser that says it is offline is.
  // A run gets the latest answer at once, as it must not wait, and its question sends a new request
  // for the next run.
  const kHealthPath = '/healthz';
  const kProbeMs = 1500;
  const kProbeGapMs = 5000; // questions closer together than this share one request
  let probing = false;
  let lastProbe = -Infinity;
  function probe(force) {
    if (navigator.onLine === false) {
      Module.tolvexReachable = false;
      return;
    }
    const now = performance.now();
    if (probing || !Module.tolvexScores || (!force && now - lastProbe < kProbeGapMs)) return;
    probing = true;
    lastProbe = now;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), kProbeMs);
    fetch(Module.tolvexScores + kHealthPath, { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort.signal })
      .then(() => { Module.tolvexReachable = navigator.onLine !== false; }, () => { Module.tolvexReachable = false; })
      .finally(() => { clearTimeout(timer); probing = false; });
  }
  Module.tolvexReachableNow = () => {
    const answer = navigator.onLine !== false && Module.tolvexReachable;
    probe(false);
    return answer;
  };
  addEventListener('online', () => probe(true));
  addEventListener('offline', () => { Module.tolvexReachable = false; });
  setInterval(() => { if (!document.hidden) probe(false); }, 30000);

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
  // The box is focused inside the tap's handler (so the keyboard comes up) and starts empty; it
  // takes the field's text once the game has begun editing it, which takes a prompt away, so the
  // keyboard's suggestions never see the prompt.
  Module.tolvexFocusTextBox = (active, view) => {
    if (active) {
      shown = '';
      typing.value = '';
      typing.focus({ preventScroll: true });
      queueMicrotask(mirror);
      keepFieldInView(JSON.parse(view || '{}'));
    } else {
      typing.blur();
      keepFieldInView(null);
    }
  };

  // --- the keyboard never hides the field being typed in --------------------------------------
  // While a field is focused the canvas keeps the size it had: a browser that shrinks the page for
  // the keyboard would otherwise shrink the whole game, the field's text to a few pixels. While the
  // keyboard covers part of the page, the canvas is moved (and enlarged up to a comfortable size)
  // so that the field and the buttons below it fill the part still seen, at a readable size; the
  // field alone where both do not fit so. Taps still land on what they show: the game reads them
  // through the canvas's place on the page.
  const kReadablePx = 12;
  const kComfortablePx = 16;
  let fieldView = null; // the focused field, its buttons and its text size, in content units
  let heldSize = null; // the canvas's size on the page while a field is focused
  function holdCanvas(hold) {
    if (hold && !heldSize) {
      heldSize = { w: canvas.clientWidth, h: canvas.clientHeight, innerW: innerWidth };
      canvas.style.width = heldSize.w + 'px';
      canvas.style.height = heldSize.h + 'px';
    } else if (!hold && heldSize) {
      const was = heldSize;
      heldSize = null;
      canvas.style.width = '';
      canvas.style.height = '';
      canvas.style.transform = '';
      // The game sizes its drawing from the canvas's place on the page when the window changes; it
      // may have looked while the canvas was moved, or the page changed meanwhile.
      if (was.moved || canvas.clientWidth !== was.w || canvas.clientHeight !== was.h) dispatchEvent(new Event('resize'));
    }
  }
  function placeCanvas() {
    const vv = window.visualViewport;
    if (heldSize && innerWidth !== heldSize.innerW) {
      holdCanvas(false); // turned: the page has another shape; hold the new one
      holdCanvas(true);
    }
    if (!fieldView || !fieldView.field || !heldSize || !vv) return;
    const { w, h } = heldSize;
    const seenW = vv.width;
    const seenH = vv.height;
    if (seenH >= h * 0.9 && seenW >= w * 0.9) {
      canvas.style.transform = ''; // no keyboard over the page
      return;
    }
    // The content area through the game's letterbox, in page pixels.
    const cs = Math.min(w / 480, h / 320);
    const ox = (w - 480 * cs) / 2;
    const oy = (h - 320 * cs) / 2;
    const onPage = ([x, y, bw, bh]) => ({ x: ox + x * cs, y: oy + y * cs, w: bw * cs, h: bh * cs });
    const fit = (r) => Math.min((seenW * 0.96) / r.w, (seenH * 0.96) / r.h);
    const textPx = fieldView.fontSize * cs * vv.scale;
    const wanted = Math.max(1, kComfortablePx / textPx);
    let kept = onPage(fieldView.band);
    let scale = Math.min(fit(kept), wanted);
    if (scale * textPx < kReadablePx) {
      kept = onPage(fieldView.field);
      scale = Math.min(fit(kept), wanted);
    }
    const tx = vv.offsetLeft + seenW / 2 - (kept.x + kept.w / 2) * scale;
    const ty = vv.offsetTop + seenH / 2 - (kept.y + kept.h / 2) * scale;
    canvas.style.transformOrigin = '0 0';
    canvas.style.transform = `translate(${tx}px, ${ty}px) scale(${scale})`;
    heldSize.moved = true;
  }
  function keepFieldInView(view) {
    fieldView = view;
    holdCanvas(!!view);
    placeCanvas();
  }
  // After the page's own handlers of the same change have seen the canvas where it was.
  const placeSoon = () => requestAnimationFrame(placeCanvas);
  if (window.visualViewport) {
    visualViewport.addEventListener('resize', placeSoon);
    visualViewport.addEventListener('scroll', placeSoon);
  }
  addEventListener('resize', placeSoon);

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
  // Sound also comes back on the next touch after the browser or the phone took it away: a phone
  // call on iOS leaves the context 'interrupted', a browser may suspend it, both are resumed; a
  // closed context never plays again, so the mixer is given a new one, which it plays on from
  // where it was.
  function resumeSound() {
    const SDL2 = Module.SDL2;
    const ctx = SDL2 && SDL2.audioContext;
    if (!ctx || document.hidden) return;
    if (ctx.state === 'closed') {
      rebuildSound(ctx);
    } else if (ctx.state !== 'running') {
      ctx.resume().catch((e) => logOnce('the browser would not start the sound', String(e)));
    }
  }
  let rebuilding = false;
  function rebuildSound(closed) {
    const SDL2 = Module.SDL2;
    const old = SDL2.audio && SDL2.audio.scriptProcessorNode;
    if (!old || rebuilding) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    let ctx;
    try {
      ctx = new Context({ sampleRate: closed.sampleRate }); // the rate the mixer was opened at
    } catch (e) {
      logOnce('the browser would not give the sound back', String(e));
      return;
    }
    ctx.resume().catch(() => {}); // inside the touch, which a phone asks for
    rebuilding = true;
    mixerOutput(ctx).then(() => {
      const out = SDL2.audio.currentOutputBuffer;
      const node = ctx.createScriptProcessor(old.bufferSize, 0, out ? out.numberOfChannels : 2);
      node.onaudioprocess = old.onaudioprocess;
      old.onaudioprocess = null;
      node.connect(ctx.destination);
      SDL2.audioContext = ctx;
      SDL2.audio.scriptProcessorNode = node;
    }).finally(() => { rebuilding = false; });
  }

  // --- the mixer's output: an audio worklet where the browser has one -------------------------
  // SDL hands its mixed sound to a ScriptProcessorNode, which browsers have deprecated (and say so
  // at every start). Where the page may use an audio worklet, the context SDL finds already made
  // gives it, in place of that node, one that looks the same to SDL: the worklet asks for a block
  // whenever it holds fewer than three, the mixer fills it as it filled the old node's buffer, and
  // the worklet plays the blocks in order (silence if one is late). Elsewhere SDL's own node plays.
  const kMixerWorklet = `
    class TolvexMixer extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = [];
        this.at = 0;
        this.asked = 0;
        this.port.onmessage = (e) => { this.asked--; this.blocks.push(e.data); };
        this.ask();
      }
      ask() {
        for (; this.blocks.length + this.asked < 3; this.asked++) this.port.postMessage(0);
      }
      process(inputs, outputs) {
        const out = outputs[0];
        const n = out[0].length;
        for (let done = 0; done < n && this.blocks.length > 0;) {
          const block = this.blocks[0];
          const take = Math.min(n - done, block[0].length - this.at);
          for (let c = 0; c < out.length; c++) {
            out[c].set(block[Math.min(c, block.length - 1)].subarray(this.at, this.at + take), done);
          }
          done += take;
          this.at += take;
          if (this.at === block[0].length) {
            this.blocks.shift();
            this.at = 0;
          }
        }
        this.ask();
        return true;
      }
    }
    registerProcessor('tolvex-mixer', TolvexMixer);`;
  let mixerWorkletUrl = null;
  function mixerNode(ctx, bufferSize, channels) {
    const node = new AudioWorkletNode(ctx, 'tolvex-mixer',
      { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels] });
    const like = { bufferSize, context: ctx, onaudioprocess: null,
      connect: (to) => node.connect(to), disconnect: () => node.disconnect() };
    node.port.onmessage = () => {
      const planes = [];
      for (let c = 0; c < channels; c++) planes.push(new Float32Array(bufferSize));
      if (like.onaudioprocess) {
        like.onaudioprocess({ outputBuffer: { numberOfChannels: channels, length: bufferSize,
          sampleRate: ctx.sampleRate, getChannelData: (c) => planes[c] } });
      }
      node.port.postMessage(planes, planes.map((p) => p.buffer));
    };
    return like;
  }
  // Resolves once `ctx` gives the mixer its output: the worklet's node, or SDL's own.
  function mixerOutput(ctx) {
    if (!ctx.audioWorklet || !window.AudioWorkletNode || !window.Blob) return Promise.resolve();
    mixerWorkletUrl = mixerWorkletUrl || URL.createObjectURL(new Blob([kMixerWorklet], { type: 'text/javascript' }));
    return ctx.audioWorklet.addModule(mixerWorkletUrl).then(() => {
      ctx.createScriptProcessor = (bufferSize, inputs, channels) => mixerNode(ctx, bufferSize || 4096, channels || 2);
    }, () => {}); // SDL's own node then
  }
  // Before the game starts: the context SDL will use, with its output ready. Bounded, so a browser
  // that never loads the worklet still starts the game, with SDL's node.
  function prepareSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    let ctx;
    try {
      ctx = new Context();
    } catch (e) {
      return; // SDL tries for itself, and plays on without sound if it cannot
    }
    Module.addRunDependency('sound');
    let settledSound = false;
    const go = () => {
      if (settledSound) return;
      settledSound = true;
      Module.SDL2 = Module.SDL2 || {};
      Module.SDL2.audioContext = ctx;
      Module.removeRunDependency('sound');
    };
    setTimeout(go, 2000);
    mixerOutput(ctx).then(go);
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

  // The game's exports exist before its code has started; called then, they fail. An event that
  // comes before the start (a resize, a hidden page) is told to the game by the start itself.
  const gameRuns = (name) => !!Module.calledRun && typeof Module[name] === 'function';

  // --- a hidden page is a suspended game ------------------------------------------------------
  let ownSuspend = false; // the sound was suspended by the page itself, as it was hidden
  function visibility() {
    if (!gameRuns('_tolvex_set_hidden')) return;
    Module._tolvex_set_hidden(document.hidden ? 1 : 0);
    const ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (ctx) {
      if (document.hidden && ctx.state === 'running') {
        ownSuspend = true;
        ctx.suspend().catch(() => {});
      }
      else if (!document.hidden && ctx.state === 'suspended' && navigator.userActivation &&
               navigator.userActivation.hasBeenActive) resumeSound();
    }
    if (!document.hidden) probe();
  }
  document.addEventListener('visibilitychange', visibility);

  // --- an interruption pauses a run: the page left, another window focused, the sound taken ---
  function interrupted() {
    if (gameRuns('_tolvex_interrupted')) Module._tolvex_interrupted();
  }
  addEventListener('pagehide', interrupted);
  addEventListener('blur', (e) => { if (e.target === window) interrupted(); });
  // A call or another app takes the sound (the browser suspends or interrupts the audio on its own
  // while the page shows; the page's own suspension of a hidden page's sound is none).
  function watchSoundFocus() {
    const ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (!ctx || ctx.tolvexWatched) return;
    ctx.tolvexWatched = true;
    let was = ctx.state;
    ctx.addEventListener('statechange', () => {
      if (was === 'running' && ctx.state !== 'running' && !document.hidden && !ownSuspend) interrupted();
      was = ctx.state;
      ownSuspend = false;
    });
  }
  for (const kind of ['touchend', 'mouseup', 'keydown']) {
    addEventListener(kind, watchSoundFocus, { capture: true, passive: true });
  }

  Module.postRun = [visibility, watchSoundFocus, () => gameRunning()];

  // A lost drawing context comes back as a new one: the renderer draws everything again.
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault(); // asks the browser for the context back
    logOnce('the drawing context was lost');
  });
  canvas.addEventListener('webglcontextrestored', () => {
    if (gameRuns('_tolvex_drawing_restored')) Module._tolvex_drawing_restored();
  });

  // --- the phone's back key: what the game's own buttons do, asked by the Android package ---------
  // Returns whether the game went back itself: an overlay closes (a help panel, or the pause panel
  // by its resume button), a run pauses, any other screen goes back by its back button; on the menu
  // it returns false and the app is left. A screen between two (its button not yet shown) keeps the
  // key without doing anything.
  function backKey() {
    const d = window.tolvex.dump();
    if (!d) return false;
    let button;
    if (d.overlay === 'diescreen') button = 'images/buttons/play.png';
    else if (d.overlay) button = 'images/buttons/helpbackground.png';
    else if (d.scene === 'menu') return false;
    else if (d.scene === 'play') button = 'images/buttons/btn_pause-sheet0.png';
    else button = 'images/buttons/menu.png';
    const shown = d.display.filter((o) => o.asset === button && o.tap && o.alpha > 0);
    const o = shown[shown.length - 1]; // the front-most
    if (!o) return true;
    // A click on it, in page pixels through the letterbox the game draws its 480 x 320 in; SDL takes
    // the pointer's place from the move, then the press and the release there.
    const r = canvas.getBoundingClientRect();
    const scale = Math.min(r.width / 480, r.height / 320);
    const at = { clientX: r.left + (r.width - 480 * scale) / 2 + o.x * scale,
                 clientY: r.top + (r.height - 320 * scale) / 2 + o.y * scale, bubbles: true, button: 0 };
    canvas.dispatchEvent(new MouseEvent('mousemove', at));
    canvas.dispatchEvent(new MouseEvent('mousedown', Object.assign({ buttons: 1 }, at)));
    canvas.dispatchEvent(new MouseEvent('mouseup', at));
    return true;
  }

  // --- the screen kept on during a run, in the Android package (its window.tolvexAndroid) ------
  // Looked at once a second: on while a run is played, off on its pause panel and every other
  // screen, so a phone left on the menu sleeps as usual.
  function keepScreenOnDuringRuns() {
    const android = window.tolvexAndroid;
    if (!android || typeof android.keepScreenOn !== 'function') return;
    let on = false;
    setInterval(() => {
      const d = window.tolvex.dump();
      const running = d !== null && d.scene === 'play' && !d.overlay;
      if (running !== on) {
        on = running;
        android.keepScreenOn(on);
      }
    }, 1000);
  }
  keepScreenOnDuringRuns();

  // --- the test hook --------------------------------------------------------------------------
  window.tolvex = {
    ready: readyPromise,
    dump: () => (gameRuns('_tolvex_dump') ? JSON.parse(Module.UTF8ToString(Module._tolvex_dump())) : null),
    frame: () => lastFrame,
    scene: () => (gameRuns('_tolvex_scene') ? Module.UTF8ToString(Module._tolvex_scene()) : ''),
    // Frames the page has drawn: one at each of the game's frames, and one at each refresh of the
    // display between them while something moves.
    drawn: () => drawn,
    // The pixel ratio the game draws at now.
    drawingRatio: () => window.devicePixelRatio,
    shown: () => firstDrawn,
    // Whether the rest of the files (the run's art, the effects, the music) is mounted.
    restHere: () => !Module.tolvexRestPending,
  };
  window.tolvex.back = backKey;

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
        setTimeout(() => { if (root.classList.contains('gone')) root.hidden = true; }, 400);
      },
      back(text) {
        root.hidden = false;
        root.classList.remove('gone');
        what.textContent = text;
        again.hidden = true;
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
  const packages = [];
  function runGame(js, data, compiled) {
    packages.push(data);
    Module.getPreloadedPackage = (name) => {
      const d = packages.find((p) => name.endsWith(p.name));
      return d ? d.bytes.buffer : null;
    };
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

  // --- the rest of the files: the run's art, the effects, the music --------------------------
  // The game starts with the code and what the menu draws; the rest comes after the start's files,
  // through the same downloads (time limits, retries, resumption), and is mounted into the game's
  // files once whole and the game runs. Until then the game holds any screen but the menu, and
  // asks the page (tolvexWaitForRest) to show its loading screen with the rest's bar meanwhile.
  Module.tolvexRestPending = true;
  let gameRunning;
  const running = new Promise((resolve) => { gameRunning = resolve; });
  let restMounted;
  const restHere = new Promise((resolve) => { restMounted = resolve; });
  let restWanted = false; // a screen waits for the rest
  let restFailed = null; // what to call to try again, once the last try has failed
  const kRestWait = 'Getting the game ready...';
  const kRestFailed = 'The game could not be downloaded. Check the connection and try again.';
  function mountRest(js, data) {
    packages.push(data);
    const s = document.createElement('script');
    s.src = URL.createObjectURL(new Blob([js.bytes], { type: 'text/javascript' }));
    s.onload = () => {
      Module.tolvexRestPending = false;
      restMounted();
    };
    s.onerror = () => startFailed();
    document.body.appendChild(s);
  }
  function getRest(screen) {
    const files = ['tolvex-rest.js', 'tolvex-rest.data'].map(download);
    const attempt = () => {
      restFailed = null;
      if (restWanted) screen.back(kRestWait);
      downloadAll(files, screen).then(() => running).then(() => mountRest(files[0], files[1]), () => {
        restFailed = attempt;
        if (restWanted) screen.askAgain(kRestFailed, attempt);
      });
    };
    attempt();
    return files;
  }
  Module.tolvexWaitForRest = (waiting) => {
    restWanted = waiting;
    const screen = startScreen || loadingScreen();
    if (!waiting) {
      screen.gone();
    } else if (restFailed) {
      screen.back(kRestWait);
      screen.askAgain(kRestFailed, restFailed);
    } else {
      screen.back(kRestWait);
    }
  };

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
    let streamed = null;
    files[0].onResponse = (r) => {
      streamed = r && WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r.clone()) : null;
      if (streamed) streamed.catch(() => {}); // a try cut short: compiled from the bytes instead
    };
    let wasmHere;
    const compiled = new Promise((resolve) => { wasmHere = resolve; });
    files[0].onWhole = (bytes) => {
      const module = (streamed || Promise.reject(new Error('no stream'))).catch(() => WebAssembly.compile(bytes));
      module.catch(() => {}); // told when it is instantiated
      wasmHere(module);
    };
    const config = readConfig();
    let rest = null;
    let gameStarted = false;
    const attempt = () => {
      screen.say('Loading the game...');
      const all = downloadAll(files, screen);
      // The game's script and data, which come first, start at once: the script runs and the data
      // is handed over while the WebAssembly still comes, and the game waits for it inside.
      Promise.all([...files.slice(1).map((d) => d.running), config]).then((here) => {
        if (gameStarted) return;
        gameStarted = true;
        const settings = here[here.length - 1];
        Module.tolvexScores = scoreService(settings);
        Module.arguments = ['--score-url', Module.tolvexScores, '--data-dir', saves + '/tolvex'].concat(seedArguments());
        probe(true);
        runGame(files[2] || null, files[1], compiled);
      }, () => {}); // the whole download below says what failed
      return all.then(() => {
        screen.progress(1);
        screen.say('Starting...');
        if (!rest) rest = getRest(screen);
      }, () => {
        screen.askAgain('The game could not be downloaded. Check the connection and try again.', attempt);
      });
    };
    attempt();
    // For the tests: the bytes of each file read so far.
    window.tolvex.downloaded = () =>
      Object.fromEntries(files.concat(rest || []).map((d) => [d.name, d.bytes ? d.bytes.length : d.have]));
    readyPromise.then(() => screen.gone());
  }
  // The offline copy answers for the page and holds the script.
  const worker = navigator.serviceWorker && navigator.serviceWorker.controller && window.caches;
  (worker ? caches.match('tolvex.js').then(Boolean, () => false) : Promise.resolve(false)).then(start);

  // The offline copy is made once the game has drawn and the rest of its files have come, when the
  // browser holds every file of this visit: the worker then only asks whether each is still the
  // same, and nothing comes twice.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    Promise.all([readyPromise, restHere]).then(() =>
      navigator.serviceWorker.register('sw.js').catch((e) => logOnce('no offline copy', String(e))));
  }
})();
