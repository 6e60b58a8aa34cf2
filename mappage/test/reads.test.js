'use strict';
// The numbering of the GPS-read track and its badges.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Numbering, badgeText, drawNumbers, NUMBERED_READS } = require('../qevreads.js');

test('start/stop reads and plain reads are numbered apart, each from 1', () => {
  const n = new Numbering();
  const styles = ['read:start', 'read:plain', 'read:plain', 'read:stop', null, 'read:start'];
  const got = styles.map((s) => n.next(s));
  assert.deepEqual(got.map((r) => r.title), [
    'Inicio/Parada 1', 'Lectura GPS 1', 'Lectura GPS 2', 'Inicio/Parada 2', 'Lectura GPS 3',
    'Inicio/Parada 3']);
  assert.deepEqual(got.map(badgeText), ['P1', '1', '2', 'P2', '3', 'P3']);
  n.reset();
  assert.equal(n.next('read:stop').title, 'Inicio/Parada 1', 'clearing starts again from 1');
});

test('numbers are written only while few reads are in view', () => {
  const calls = [];
  const ctx = new Proxy({}, {
    get: (target, name) => (name in target ? target[name] :
      name === 'measureText' ? () => ({ width: 10 }) : (...args) => calls.push([name, ...args])),
    set: (target, name, value) => { target[name] = value; return true; }
  });
  const icon = { width: 20, height: 20, anchorX: 10, anchorY: 10 };
  const n = new Numbering();
  const shown = (count) => Array.from({ length: count }, (_, i) => (
    { item: { read: n.next(i === 0 ? 'read:start' : 'read:plain') }, x: i, y: i, icon }));
  assert.equal(drawNumbers(ctx, shown(3)), 3);
  assert.deepEqual(calls.filter((c) => c[0] === 'fillText').map((c) => c[1]), ['P1', '1', '2']);
  assert.equal(drawNumbers(ctx, shown(NUMBERED_READS + 1)), 0);
});
