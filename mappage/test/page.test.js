'use strict';
// The page scripts loaded as ol.html loads them, in a context where Leaflet and
// the DOM are inert stand-ins: what is checked here is the page's own wiring
// (functions defined, failures contained, messages through the channel), not
// the drawing, which needs a browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const pageDir = path.join(__dirname, '..');

// A value that accepts any use: property, call, construction, arithmetic.
function inert() {
  const target = function () {};
  return new Proxy(target, {
    get(t, key) {
      if (key === Symbol.toPrimitive) { return () => 0; }
      if (key === 'then') { return undefined; }
      return inert();
    },
    set() { return true; },
    apply() { return inert(); },
    construct() { return inert(); }
  });
}

// Scripts of ol.html in their order, but Leaflet, the outlines and qwebchannel.js.
function pageScripts() {
  const html = fs.readFileSync(path.join(pageDir, 'ol.html'), 'utf8');
  return [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1])
    .filter((src) => !src.startsWith('qrc:') && !src.startsWith('leaflet/') &&
      !src.startsWith('outlines/'));
}

function loadPage(extra) {
  const timers = [];
  const context = Object.assign({
    L: inert(),
    document: inert(),
    Image: function () { return inert(); },
    console: { warn() {}, error() {}, log() {} },
    setInterval: (fn) => { timers.push(fn); return timers.length; },
    clearInterval: () => {},
    setTimeout: () => 0,
    clearTimeout: () => {},
    Map, Set, Date, Math, Number, String, Array, JSON, RangeError, Error, encodeURI
  }, extra);
  vm.createContext(context);
  for (const src of pageScripts()) {
    vm.runInContext(fs.readFileSync(path.join(pageDir, src), 'utf8'), context, { filename: src });
  }
  context.retryTimers = timers;
  return context;
}

function fakeQt(received) {
  return {
    qt: { webChannelTransport: {} },
    QWebChannel: function (transport, ready) {
      ready({ objects: { qevHost: { pageMessage: (text) => received.push(text) } } });
    }
  };
}

test('ol.html loads every page script, and the page defines every function', () => {
  assert.deepEqual(pageScripts(), ['qevpage.js', 'qevstore.js', 'qevicons.js', 'qevreads.js', 'qevplaces.js', 'qevlabels.js', 'qevmap.js']);
  const received = [];
  const page = loadPage(fakeQt(received));
  const P = page.QevPage;
  assert.ok(P.HOST_FUNCTIONS.length >= 37);
  assert.deepEqual([...page.qevPageFunctions], [...P.HOST_FUNCTIONS]);
  for (const name of P.HOST_FUNCTIONS.concat(P.POPUP_FUNCTIONS)) {
    assert.equal(typeof page[name], 'function', name);
  }
  assert.equal(typeof page.layer_GPS.getDataExtent, 'function');
  assert.ok(page.map, 'the map object');
  assert.equal(received.filter((t) => t.startsWith('QEVJS_ISONLYTEXT')).length, 0, received.join('\n'));
});

test('FINISHINIT and popup messages wait for the channel, then go in order', () => {
  const page = loadPage({});
  page.sendMsgToQEVTRAK('CREATE_DES40.1 -3.2');
  assert.equal(page.qevPageState().channelOpen, false);
  assert.equal(page.qevPageState().pendingMessages, 2);
  assert.equal(page.retryTimers.length, 1, 'the page keeps trying to open the channel');

  // qwebchannel.js arrives after the page scripts (as when the program adds it).
  const received = [];
  Object.assign(page, fakeQt(received));
  page.retryTimers[0]();
  assert.deepEqual(received, ['QEVJS_FINISHINIT', 'QEVJS_CREATE_DES40.1 -3.2']);
  page.sendMsgToQEVTRAK('EDIT_DESTI17');
  assert.equal(received[2], 'QEVJS_EDIT_DESTI17');
});

test('a failing call is logged to the program and does not stop the next calls', () => {
  const received = [];
  const page = loadPage(fakeQt(received));
  received.length = 0;
  // Bad coordinates and a bad colour, joined in one script with good calls.
  vm.runInContext([
    'addActualPosition("1234ABC", "abc", 40, "<p></p>", "qev.jpg", "1234ABC");',
    'addActualPosition("5678DEF", -3.7, 95, "<p></p>", "qev.jpg", "5678DEF");',
    'defaultColorsAreas("red", "00FF00");',
    'addActualPosition("9999XYZ", -3.7, 40.4, "<p></p>", "qev.jpg", "9999XYZ");',
    'jumpTo(-3.7, 40.12, 14);'
  ].join('\n'), page);
  const logged = received.filter((t) => t.startsWith('QEVJS_ISONLYTEXT'));
  assert.equal(logged.length, 3, logged.join('\n'));
  assert.match(logged[0], /^QEVJS_ISONLYTEXTaddActualPosition: /);
  assert.match(logged[2], /^QEVJS_ISONLYTEXTdefaultColorsAreas: /);
  assert.equal(page.qevPageState().vehicles, 1);
});

test('the program\'s lists: clearing, keyed places and notes, hidden notes forgotten', () => {
  const page = loadPage(fakeQt([]));
  vm.runInContext([
    'addActualPosition("A", 1, 2, "", "qev.jpg", "A"); addActualPosition("A", 1.1, 2, "", "qev.jpg", "A");',
    'addDestination("17", 1, 2, "", "gps_lugar.png", "x"); addDestination("17", 1, 2.5, "", "gps_lugar.png", "y");',
    'addGPSRead("A", 1, 2, "", "stop.png",1700000000001); printRouteLine();',
    'addVoiceNote("m1", 1, 2, "", "microphone2.bmp", "Nota de voz: hoy"); addVoiceNote("m1", 1, 2, "", "microphone2.bmp", "Nota de voz: hoy");'
  ].join('\n'), page);
  let s = page.qevPageState();
  assert.deepEqual([s.vehicles, s.places, s.reads, s.voiceNotes, s.routeShown], [2, 1, 1, 1, true]);
  vm.runInContext('clearActualPositions(); clearDestinations(); clearGPSReads(); hideVoiceNotes();', page);
  s = page.qevPageState();
  assert.deepEqual([s.vehicles, s.places, s.reads, s.voiceNotes, s.routeShown], [0, 0, 0, 0, false]);
  assert.equal(page.layer_GPS.getDataExtent(), null, 'no reads, no extent to fit');
});

test('the search marker functions answer without a marker', () => {
  const page = loadPage(fakeQt([]));
  assert.equal(page.getLatOfCreateDestinationMarker(), '');
  assert.equal(page.getLonOfCreateDestinationMarker(), '');
  page.clearMemorizedPosition();
  page.hideCreateDestinationMarker();
});

test('a fleet sent in runs is gathered aside, then replaces the vehicles shown at its end', () => {
  const received = [];
  const page = loadPage(fakeQt(received));
  received.length = 0;
  const vehicles = () => page.qevPageState().vehicles;
  vm.runInContext('addActualPosition("OLD", 1, 2, "", "qev.jpg", "OLD");', page);
  vm.runInContext('beginActualPositions(); addActualPositions(["qev.jpg", "camion.png"], 0, ' +
    '["A", 1, 2, 0, "B", 1.5, 2.5, 1]);', page);
  assert.equal(vehicles(), 1, 'the vehicles shown stay until the end');
  // A read that cannot be drawn is left out alone, and said once.
  vm.runInContext('addActualPositions(["qev.jpg"], 2, ["C", "abc", 2, 0, "D", 1, 2, 4, "E", 1, 2, 0]);', page);
  assert.equal(vehicles(), 1);
  vm.runInContext('endActualPositions(); endActualPositions();', page);
  assert.equal(vehicles(), 3, 'A, B and E');
  const logged = received.filter((t) => t.startsWith('QEVJS_ISONLYTEXT'));
  assert.equal(logged.length, 1, logged.join('\n'));
  assert.match(logged[0], /^QEVJS_ISONLYTEXTaddActualPositions: 2 /);
  // Malformed runs fail whole; outside a gathering a run adds at once.
  vm.runInContext('addActualPositions("x", 0, []); addActualPositions([], 0, [1, 2, 3]);', page);
  assert.equal(vehicles(), 3);
  vm.runInContext('addActualPositions(["qev.jpg"], 3, ["F", 1, 2, 0]);', page);
  assert.equal(vehicles(), 4);
  // Clearing forgets a gathering that never ended.
  vm.runInContext('beginActualPositions(); addActualPositions(["qev.jpg"], 0, ["G", 1, 2, 0]);' +
    'clearActualPositions(); endActualPositions();', page);
  assert.equal(vehicles(), 0);
  assert.equal(page.QevPage.Messages.positionPopup(5, '12 AB'), 'QEVJS_POSI_POPUP5 12 AB');
});
