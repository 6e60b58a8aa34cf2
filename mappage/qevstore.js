/*
 * Marker lists of the map page (vehicles, places, GPS reads, voice notes),
 * kept apart from drawing: adding, replacing and clearing cost O(1) per call,
 * so that thousands of calls in one script stay fast; the canvas layer draws a
 * list once per animation frame. Loaded by the page (as QevStore) and by node.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevStore = factory();
  }
}(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // keyed: an item added with the key of an item already held replaces it
  // (in its place), as places and voice notes are named by their identifier.
  // Without keys every item is kept (a vehicle may have several positions).
  function MarkerStore(keyed) {
    this.keyed = !!keyed;
    this.items = [];
    this.index = new Map();
    this.hidden = false;
    this.filter = null;
    this.version = 0;
  }

  MarkerStore.prototype.add = function (item) {
    if (this.keyed) {
      var at = this.index.get(item.key);
      if (at !== undefined) {
        this.items[at] = item;
        this.version++;
        return item;
      }
      this.index.set(item.key, this.items.length);
    }
    this.items.push(item);
    this.version++;
    return item;
  };

  MarkerStore.prototype.get = function (key) {
    var at = this.index.get(key);
    return at === undefined ? null : this.items[at];
  };

  MarkerStore.prototype.clear = function () {
    this.items = [];
    this.index = new Map();
    this.version++;
  };

  // Puts items in place of every item held (an unkeyed list), keeping the
  // filter and whether the list is hidden.
  MarkerStore.prototype.replaceAll = function (items) {
    if (this.keyed) { throw new Error('replaceAll: a keyed list'); }
    this.items = items;
    this.index = new Map();
    this.version++;
  };

  MarkerStore.prototype.size = function () { return this.items.length; };

  // filter: function(item) -> Boolean, or null to show every item.
  MarkerStore.prototype.setFilter = function (filter) {
    this.filter = filter;
    this.version++;
  };

  MarkerStore.prototype.setHidden = function (hidden) {
    this.hidden = !!hidden;
    this.version++;
  };

  MarkerStore.prototype.isVisible = function (item) {
    return !this.hidden && (!this.filter || this.filter(item));
  };

  // Calls fn(item) for each visible item in drawing order (last on top).
  MarkerStore.prototype.forEachVisible = function (fn) {
    if (this.hidden) { return; }
    var items = this.items;
    var filter = this.filter;
    for (var i = 0; i < items.length; i++) {
      if (!filter || filter(items[i])) { fn(items[i]); }
    }
  };

  // Visible items under the point (x, y), topmost first. project(item) gives
  // the item's anchor in the same pixels; box(item) its hit box around the
  // anchor as {left, right, top, bottom} distances.
  MarkerStore.prototype.hitTest = function (x, y, project, box) {
    var hits = [];
    if (this.hidden) { return hits; }
    for (var i = this.items.length - 1; i >= 0; i--) {
      var item = this.items[i];
      if (this.filter && !this.filter(item)) { continue; }
      var p = project(item);
      var b = box(item);
      if (x >= p.x - b.left && x <= p.x + b.right && y >= p.y - b.top && y <= p.y + b.bottom) {
        hits.push(item);
      }
    }
    return hits;
  };

  // {south, west, north, east} of all items, or null when there are none.
  MarkerStore.prototype.extent = function () {
    if (this.items.length === 0) { return null; }
    var e = { south: 90, west: 180, north: -90, east: -180 };
    for (var i = 0; i < this.items.length; i++) {
      var it = this.items[i];
      if (it.lat < e.south) { e.south = it.lat; }
      if (it.lat > e.north) { e.north = it.lat; }
      if (it.lon < e.west) { e.west = it.lon; }
      if (it.lon > e.east) { e.east = it.lon; }
    }
    return e;
  };

  // Several-items list of a click: one entry per voice note, place and
  // vehicle plate (a vehicle's label; one with several positions counts once), in the
  // order of the hits.
  function uniqueHits(hits) {
    var seen = new Set();
    return hits.filter(function (item) {
      var id = item.kind + ':' + (item.kind === 'vehicle' ? item.label : item.key);
      if (seen.has(id)) { return false; }
      seen.add(id);
      return true;
    });
  }

  return { MarkerStore: MarkerStore, uniqueHits: uniqueHits };
}));
