'use strict';
// Plate labels of dense layers: written only where they cover no label
// written before them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { LabelGrid, TextWidths, place, labelText, CELL } = require('../qevlabels.js');

// Every character 6 px wide; counts the measurements.
function fixedWidths() {
  const ctx = { measured: 0, measureText() { this.measured++; return { width: 6 }; } };
  return { ctx, widths: new TextWidths(ctx, 'bold 11px sans-serif') };
}

const icon = { width: 20, height: 20, anchorX: 10, anchorY: 10 };
const shown = (label, x, y) => ({ item: { label }, x, y, icon });

test('a label covering one already written is left out; its marker is not the grid\'s business', () => {
  const { widths } = fixedWidths();
  const grid = new LabelGrid();
  // "AB-1234" is 42 px wide: centres 30 px apart overlap, 60 px apart do not.
  const placed = place(grid, widths, [
    shown('AB-1234', 100, 100), shown('CD-5678', 130, 100), shown('EF-9012', 160, 100),
    shown('GH-3456', 100, 112), shown('IJ-7890', 100, 140)
  ], 11);
  assert.deepEqual(placed.map((p) => p.text), ['AB-1234', 'EF-9012', 'IJ-7890']);
  assert.equal(grid.taken, 3);
  assert.deepEqual(placed[0], { text: 'AB-1234', x: 100, y: 111 }, 'under the picture, centred');
});

test('the order offered is the priority: the selected plate first keeps its place', () => {
  const { widths } = fixedWidths();
  const crowd = [shown('OTHER-1', 100, 100), shown('OTHER-2', 104, 100)];
  const selected = shown('SELECTED', 102, 101);
  const grid = new LabelGrid();
  assert.equal(place(grid, widths, [selected], 12).length, 1);
  assert.deepEqual(place(grid, widths, crowd, 11), [], 'both would cover the selected plate');
  const without = place(new LabelGrid(), widths, crowd, 11);
  assert.deepEqual(without.map((p) => p.text), ['OTHER-1']);
});

test('boxes across cell borders, larger than a cell and far apart are all checked', () => {
  const { widths } = fixedWidths();
  const long = 'X'.repeat(39); // 234 px: several cells wide
  const cases = [
    { name: 'a wide label, then a short one inside its span', offers: [shown(long, 300, 0), shown('A', 390, 2)], kept: 1 },
    { name: 'on both sides of a cell border', offers: [shown('AAAA', CELL - 1, 0), shown('BBBB', CELL + 1, 0)], kept: 1 },
    { name: 'negative canvas pixels', offers: [shown('AAAA', -30, -30), shown('BBBB', -28, -31)], kept: 1 },
    { name: 'touching only through the margins of neither', offers: [shown('AAAA', 0, 0), shown('BBBB', 40, 0)], kept: 2 },
    { name: 'far apart', offers: [shown('AAAA', 0, 0), shown('BBBB', 5000, 5000)], kept: 2 },
    { name: 'no label', offers: [shown('', 0, 0), shown('AAAA', 0, 0)], kept: 1 }
  ];
  for (const c of cases) {
    assert.equal(place(new LabelGrid(), widths, c.offers, 11).length, c.kept, c.name);
  }
});

test('without a grid every label is written; long labels are cut', () => {
  const { widths } = fixedWidths();
  const placed = place(null, widths, [shown('A', 0, 0), shown('A', 0, 0)], 11);
  assert.equal(placed.length, 2);
  assert.equal(labelText('Y'.repeat(41)), 'Y'.repeat(39) + '\u2026');
  assert.equal(labelText('Y'.repeat(40)), 'Y'.repeat(40));
});

test('a crowd of 50,000 plates on one screen: a screenful written, each character measured once', () => {
  const { ctx, widths } = fixedWidths();
  const offers = [];
  let seed = 7;
  const rnd = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  for (let i = 0; i < 50000; i++) {
    offers.push(shown('P' + String(i).padStart(5, '0'), rnd() * 1600, rnd() * 1000));
  }
  const grid = new LabelGrid();
  const placed = place(grid, widths, offers, 11);
  // A plate takes 40 x 17 px with its margins: at most 1600 * 1000 / 680 fit.
  assert.ok(placed.length > 300 && placed.length < 2400, String(placed.length));
  assert.equal(ctx.measured, 11, 'P and the ten digits');
  for (let i = 0; i < placed.length; i++) {
    for (let j = i + 1; j < placed.length; j++) {
      const a = placed[i];
      const b = placed[j];
      assert.ok(Math.abs(a.x - b.x) >= 40 || Math.abs(a.y - b.y) >= 17, a.text + ' covers ' + b.text);
    }
  }
});

test('a reserved box keeps later labels off without counting as a label', () => {
  const { widths } = fixedWidths();
  const grid = new LabelGrid();
  grid.reserve({ left: 80, right: 120, top: 100, bottom: 140 });
  assert.equal(grid.taken, 0);
  assert.equal(grid.fits({ left: 119, right: 130, top: 139, bottom: 150 }), false);
  assert.equal(grid.fits({ left: 120, right: 130, top: 100, bottom: 140 }), true, 'edges may touch');
  assert.deepEqual(place(grid, widths, [shown('AB-1234', 100, 110), shown('CD-5678', 100, 160)], 11)
    .map((p) => p.text), ['CD-5678']);
});
