'use strict';
// When the page writes the names of the places it shows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { namesShown } = require('../qevplaces.js');

test('a few places are named at any zoom, many only zoomed in, too many never', () => {
  const cases = [
    // zoom, places in view, named
    [3, 1, true],
    [6, 60, true],
    [6, 61, false],
    [14, 61, true],
    [14, 400, true],
    [18, 401, false],
    [2, 0, true],
  ];
  for (const [zoom, inView, named] of cases) {
    assert.equal(namesShown(zoom, inView), named, `zoom ${zoom}, ${inView} in view`);
  }
});
