/*
 * Places on the map page: when their names are written under their pictures.
 * A few places in view are named from a city's zoom on, so a place just made
 * there shows its name; many only when zoomed in far enough for the names not
 * to cover one another; none at a country's zoom, where they would pile up,
 * nor above a count that would slow the drawing. Loaded by the page (as
 * QevPlaces) and by node.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevPlaces = factory();
  }
}(this, function () {
  'use strict';

  var FEW = 60;              // at most this many places in view: named from FEW_ZOOM on
  var FEW_ZOOM = 10;
  var NAMED_AT_MOST = 400;   // above this many in view: never named
  var NAMING_ZOOM = 14;      // up to NAMED_AT_MOST: named from this zoom on

  function namesShown(zoom, placesInView) {
    if (placesInView > NAMED_AT_MOST) { return false; }
    return zoom >= NAMING_ZOOM || (placesInView <= FEW && zoom >= FEW_ZOOM);
  }

  return {
    namesShown: namesShown,
    LABEL_COLOUR: '#24364f',
    LABEL_FONT: 'normal 11px sans-serif'
  };
}));
