/*
 * Places on the map page: when their names are written under their pictures.
 * A few places in view are always named, so a place just made shows its name
 * at any zoom; many are named only when zoomed in far enough for the names
 * not to cover one another, and never above a count that would slow the
 * drawing. Loaded by the page (as QevPlaces) and by node.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevPlaces = factory();
  }
}(this, function () {
  'use strict';

  var ALWAYS_NAMED = 60;     // at most this many places in view: always named
  var NAMED_AT_MOST = 400;   // above this many in view: never named
  var NAMING_ZOOM = 14;      // between the two: named from this zoom on

  function namesShown(zoom, placesInView) {
    if (placesInView > NAMED_AT_MOST) { return false; }
    return placesInView <= ALWAYS_NAMED || zoom >= NAMING_ZOOM;
  }

  return {
    namesShown: namesShown,
    LABEL_COLOUR: '#24364f',
    LABEL_FONT: 'normal 11px sans-serif'
  };
}));
