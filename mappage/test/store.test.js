'use strict';
// Marker lists behind the canvas layer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { MarkerStore, uniqueHits } = require('../qevstore.js');

const item = (kind, key, lat, lon, extra) => Object.assign({ kind, key, lat, lon }, extra);

test('keyed lists replace an item in place; plain lists keep every item', () => {
  const places = new MarkerStore(true);
  places.add(item('place', '17', 1, 1, { label: 'old' }));
  places.add(item('place', '18', 2, 2));
  places.add(item('place', '17', 3, 3, { label: 'new' }));
  assert.equal(places.size(), 2);
  assert.equal(places.items[0].label, 'new');
  assert.equal(places.get('17').lat, 3);
  assert.equal(places.get('99'), null);
  places.clear();
  assert.equal(places.size(), 0);
  assert.equal(places.get('17'), null);
  places.add(item('place', '17', 4, 4));
  assert.equal(places.size(), 1, 'clearing forgets the keys too');

  const vehicles = new MarkerStore(false);
  vehicles.add(item('vehicle', null, 1, 1, { plate: 'A' }));
  vehicles.add(item('vehicle', null, 2, 2, { plate: 'A' }));
  assert.equal(vehicles.size(), 2);
});

test('a filter and hiding decide what is drawn and what can be hit', () => {
  const store = new MarkerStore(false);
  ['A', 'B', 'A'].forEach((plate, i) => store.add(item('vehicle', null, i, i, { plate })));
  const seen = () => { const out = []; store.forEachVisible((it) => out.push(it.plate + it.lat)); return out; };
  assert.deepEqual(seen(), ['A0', 'B1', 'A2']);
  store.setFilter((it) => it.plate === 'A');
  assert.deepEqual(seen(), ['A0', 'A2']);
  const project = (it) => ({ x: it.lon * 10, y: it.lat * 10 });
  const box = () => ({ left: 5, right: 5, top: 5, bottom: 5 });
  assert.equal(store.hitTest(10, 10, project, box).length, 0, 'B is filtered out');
  store.setFilter(null);
  assert.equal(store.hitTest(10, 10, project, box).length, 1);
  store.setHidden(true);
  assert.deepEqual(seen(), []);
  assert.equal(store.hitTest(10, 10, project, box).length, 0);
});

test('hits come topmost first and respect each side of the box', () => {
  const store = new MarkerStore(true);
  store.add(item('place', 'low', 0, 0));
  store.add(item('place', 'high', 0, 0));
  const project = (it) => ({ x: it.lon, y: it.lat });
  // A pin: anchored at its tip, the picture above it.
  const box = () => ({ left: 10, right: 10, top: 30, bottom: 2 });
  assert.deepEqual(store.hitTest(0, -25, project, box).map((h) => h.key), ['high', 'low']);
  assert.equal(store.hitTest(0, 5, project, box).length, 0, 'below the tip');
  assert.equal(store.hitTest(11, 0, project, box).length, 0, 'right of the picture');
});

test('the extent covers every item, and there is none for an empty list', () => {
  const store = new MarkerStore(true);
  assert.equal(store.extent(), null);
  store.add(item('read', '1', 40.1, -3.9));
  store.add(item('read', '2', 40.5, -3.2));
  store.add(item('read', '3', 39.9, -3.5));
  assert.deepEqual(store.extent(), { south: 39.9, west: -3.9, north: 40.5, east: -3.2 });
});

test('several hits list each vehicle plate, place and note once', () => {
  const hits = [
    item('vehicle', null, 0, 0, { label: '1234ABC' }),
    item('place', '17', 0, 0),
    item('vehicle', null, 0, 0, { label: '1234ABC' }),
    item('voice', '8F2A', 0, 0),
    item('vehicle', null, 0, 0, { label: '5678DEF' }),
    item('place', '17', 0, 0)
  ];
  assert.deepEqual(uniqueHits(hits).map((h) => h.label || h.key), ['1234ABC', '17', '8F2A', '5678DEF']);
});
