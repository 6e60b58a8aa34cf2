'use strict';
// The numbering of the GPS-read track and its badges.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  Numbering, Track, badgeText, drawNumbers, readsToDraw, thinLine, NUMBERED_READS
} = require('../qevreads.js');
const { pictureStyle } = require('../qevpage.js');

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

test('a stretch of reads is held, numbered and pictured as the same reads sent one by one', () => {
  const pictures = ['/i/marker_rounded_light_blue.png', '/i/nav_right_green.png', '/i/stop.png'];
  // lon, lat, read identifier, picture index
  const data = [-3.7, 40.4, 1700000000001, 1, -3.71, 40.41, 1700000000002, 0,
    -3.72, 40.42, 1700000000003, 0, -3.73, 40.43, 1700000000004, 2];
  const oneByOne = new Track(pictureStyle);
  const single = [];
  for (let i = 0; i < data.length; i += 4) {
    single.push(oneByOne.one('A<b>', data[i], data[i + 1], '<p>x</p>', pictures[data[i + 3]],
      data[i + 2], i / 4));
  }
  // The same track in two stretches, the second from row 2.
  const compact = new Track(pictureStyle);
  const stretched = compact.stretch('A<b>', pictures, 0, data.slice(0, 8))
    .concat(compact.stretch('A<b>', pictures, 2, data.slice(8)));
  assert.deepEqual(stretched.map((r) => ({ ...r, html: '<p>x</p>' })), single);
  assert.deepEqual(stretched.map((r) => r.html), [null, null, null, null], 'popups come on demand');
  assert.deepEqual(stretched.map((r) => r.read.title),
    ['Inicio/Parada 1', 'Lectura GPS 1', 'Lectura GPS 2', 'Inicio/Parada 2']);
  assert.deepEqual(stretched.map((r) => r.id), [1700000000001, 1700000000002, 1700000000003,
    1700000000004]);

  // A malformed stretch numbers nothing.
  for (const bad of [[1, 2, 3], [1, 2, 3, 7], [1, 2, 3, 0.5], 'x']) {
    assert.throws(() => compact.stretch('A', pictures, 4, bad), RangeError);
  }
  assert.equal(compact.stretch('A', pictures, 4, [1, 2, 5, 0])[0].read.title, 'Lectura GPS 3');
});

test('the page asks for a read\'s popup by its row and identifier', () => {
  const { Messages } = require('../qevpage.js');
  assert.equal(Messages.readPopup(7, '1700000000001'), 'QEVJS_READ_POPUP7 1700000000001');
});

test('a crowded track paints a pixel again only for another picture', () => {
  const plain = { anchorX: 10, anchorY: 10 };
  const stop = { anchorX: 10, anchorY: 10 };
  const few = [{ x: 1, y: 1, icon: plain }, { x: 1, y: 1, icon: plain }];
  assert.equal(readsToDraw(few).length, 2, 'numbered reads are all drawn');
  // Many reads on three pixels: plain, plain again, a stop, plain over it.
  const at = (x, icon) => ({ x, y: 5.2, icon });
  const many = Array.from({ length: NUMBERED_READS }, (_, i) => at(i % 2 ? 1.1 : 0.9, plain))
    .concat([at(30, stop), at(30, stop), at(30.2, plain), at(1, plain)]);
  assert.deepEqual(readsToDraw(many).map((s) => [Math.round(s.x), s.icon === stop ? 'stop' : 'plain']),
    [[1, 'plain'], [30, 'stop'], [30, 'plain']]);

  // The route keeps its ends and the points a pixel and a half apart.
  const line = Array.from({ length: 1000 }, (_, i) => [i / 100, 7]).concat([[10.2, 7]]);
  assert.deepEqual(thinLine(line).map((p) => p[0]), [0, 1.5, 3, 4.5, 6, 7.5, 9, 10.2]);
});
