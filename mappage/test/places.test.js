'use strict';
// When the page writes the names of the places it shows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { namesShown } = require('../qevplaces.js');

test('a few places are named from a city zoom, many only zoomed in, too many never', () => {
  const cases = [
    // zoom, places in view, named
    [6, 1, false], // a country's zoom: names would pile up
    [10, 1, true],
    [12, 60, true],
    [12, 61, false],
    [14, 61, true],
    [14, 400, true],
    [18, 401, false],
  ];
  for (const [zoom, inView, named] of cases) {
    assert.equal(namesShown(zoom, inView), named, `zoom ${zoom}, ${inView} in view`);
  }
});
