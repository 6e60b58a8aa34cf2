/*
 * The GPS-read track of the map page: the numbering of the reads (start and
 * stop reads count on their own, plain reads on theirs, each from 1, in the
 * order the program adds them), the route line joining them with its
 * direction arrows, and the numbers written beside the reads on the canvas.
 * Loaded by the page (as QevReads) and by node.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevReads = factory();
  }
}(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // Above this many reads in view the numbers are not written: they would
  // cover the track.
  var NUMBERED_READS = 400;

  // style: the picture style of the read (see QevPage.pictureStyle):
  // 'read:start' and 'read:stop' are start and stop reads, anything else a
  // plain read.
  function Numbering() { this.reset(); }
  Numbering.prototype.reset = function () {
    this.startStops = 0;
    this.plain = 0;
  };
  Numbering.prototype.next = function (style) {
    if (style === 'read:start' || style === 'read:stop') {
      this.startStops += 1;
      return {
        number: this.startStops,
        kind: style === 'read:start' ? 'start' : 'stop',
        title: 'Inicio/Parada ' + this.startStops
      };
    }
    this.plain += 1;
    return { number: this.plain, kind: 'plain', title: 'Lectura GPS ' + this.plain };
  };

  // The points of a line worth drawing: a point closer than a pixel and a
  // half to the last one kept adds nothing to the drawing (a long track at a
  // small scale has hundreds of reads on one pixel); the last point is kept.
  function thinLine(pts) {
    if (pts.length < 3) { return pts; }
    var out = [pts[0]];
    var last = pts[0];
    for (var i = 1; i < pts.length - 1; i++) {
      var p = pts[i];
      if (Math.abs(p[0] - last[0]) < 1.5 && Math.abs(p[1] - last[1]) < 1.5) { continue; }
      out.push(p);
      last = p;
    }
    out.push(pts[pts.length - 1]);
    return out;
  }

  // The route through the points (canvas pixels, in read order): a white
  // casing, the blue line, and an arrow every 90 pixels of line.
  function drawRoute(ctx, points) {
    var pts = thinLine(points);
    if (pts.length < 2) { return; }
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.moveTo(pts[0][0], pts[0][1]);
    for (var i = 1; i < pts.length; i++) { ctx.lineTo(pts[i][0], pts[i][1]); }
    ctx.lineWidth = 6;
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.8)';
    ctx.stroke();
    ctx.lineWidth = 3;
    ctx.strokeStyle = 'rgba(31, 95, 139, 0.9)';
    ctx.stroke();
    ctx.fillStyle = '#1f5f8b';
    var run = 0;
    for (var j = 1; j < pts.length; j++) {
      var ax = pts[j - 1][0], ay = pts[j - 1][1], bx = pts[j][0], by = pts[j][1];
      var len = Math.sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
      run += len;
      if (run < 90 || len < 14) { continue; }
      run = 0;
      var mx = (ax + bx) / 2, my = (ay + by) / 2, a = Math.atan2(by - ay, bx - ax);
      ctx.save();
      ctx.translate(mx, my);
      ctx.rotate(a);
      ctx.beginPath();
      ctx.moveTo(5, 0); ctx.lineTo(-4, -4.5); ctx.lineTo(-4, 4.5);
      ctx.closePath();
      ctx.fill();
      ctx.restore();
    }
  }

  // The text of a read's badge: its number, with "P" before start and stop
  // reads so the two counts are told apart.
  function badgeText(read) {
    if (!read) { return ''; }
    return (read.kind === 'plain' ? '' : 'P') + read.number;
  }

  // Numbers beside the reads drawn: shown holds {item, x, y, icon} with the
  // item's read (from Numbering) in item.read. Nothing when too many.
  function drawNumbers(ctx, shown) {
    if (shown.length === 0 || shown.length > NUMBERED_READS) { return 0; }
    ctx.font = 'bold 10px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    var drawn = 0;
    shown.forEach(function (s) {
      var text = badgeText(s.item.read);
      if (!text) { return; }
      var w = Math.max(14, ctx.measureText(text).width + 6);
      var x = s.x + s.icon.width - s.icon.anchorX + w / 2 - 2;
      var y = s.y - s.icon.anchorY + 2;
      ctx.beginPath();
      ctx.fillStyle = s.item.read.kind === 'plain' ? '#1f5f8b' :
        (s.item.read.kind === 'start' ? '#2e7d32' : '#c62828');
      ctx.strokeStyle = '#ffffff';
      ctx.lineWidth = 1.5;
      var r = 7;
      ctx.moveTo(x - w / 2 + r, y - r);
      ctx.lineTo(x + w / 2 - r, y - r);
      ctx.arc(x + w / 2 - r, y, r, -Math.PI / 2, Math.PI / 2);
      ctx.lineTo(x - w / 2 + r, y + r);
      ctx.arc(x - w / 2 + r, y, r, Math.PI / 2, Math.PI * 1.5);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      ctx.fillStyle = '#ffffff';
      ctx.fillText(text, x, y + 0.5);
      drawn += 1;
    });
    return drawn;
  }

  // The reads of the track as the page holds them, numbered in the order they
  // come, whichever call brings them. styleOf(picturePath) gives a picture's
  // style (QevPage.pictureStyle). Each read is {plate, lon, lat, html, path,
  // id, row, read}: id the read's identifier as a number (a long track's
  // reads are looked up by it, and numbers are far cheaper keys than their
  // texts), html null when the program sends it on demand, row its place in
  // the program's track, read its number (Numbering).
  function Track(styleOf) {
    this.styleOf = styleOf;
    this.numbering = new Numbering();
  }
  Track.prototype.reset = function () { this.numbering.reset(); };

  Track.prototype.make = function (plate, lon, lat, html, path, style, id, row) {
    return {
      plate: plate, lon: lon, lat: lat, html: html, path: path,
      id: Number(id), row: row, read: this.numbering.next(style)
    };
  };

  // One read with its popup (addGPSRead); row: the reads held before it.
  Track.prototype.one = function (plate, lon, lat, html, path, id, row) {
    return this.make(String(plate), lon, lat, String(html), String(path), this.styleOf(String(path)), id, row);
  };

  // A stretch of reads (addGPSReads): the pictures named by index, the row of
  // the first read, and [lon, lat, read identifier, picture index, ...]. A
  // malformed stretch throws before any read is numbered.
  Track.prototype.stretch = function (plate, pictures, firstRow, data) {
    if (!Array.isArray(pictures) || !Array.isArray(data) || data.length % 4 !== 0) {
      throw new RangeError('addGPSReads: malformed reads');
    }
    var styles = pictures.map(function (p) { return this.styleOf(String(p)); }, this);
    for (var k = 3; k < data.length; k += 4) {
      if (!(data[k] >= 0 && data[k] < pictures.length && data[k] % 1 === 0)) {
        throw new RangeError('addGPSReads: no picture ' + data[k]);
      }
    }
    var out = new Array(data.length / 4);
    var name = String(plate);
    var row = Number(firstRow);
    for (var i = 0, n = 0; i < data.length; i += 4, n++) {
      var pic = data[i + 3];
      out[n] = this.make(name, data[i], data[i + 1], null, String(pictures[pic]), styles[pic],
        data[i + 2], row + n);
    }
    return out;
  };

  // Of markers in view (shown: {x, y, icon} in drawing order), those worth
  // drawing: a marker is left out when the marker drawn last at the same
  // pixel had the same picture: it would only paint those pixels again (a
  // long track at a small scale puts hundreds of reads on one pixel, a large
  // fleet at a country's zoom hundreds of vehicles).
  function sameSpotThinned(shown) {
    var last = new Map();
    var previous = NaN;
    var previousIcon = null;
    return shown.filter(function (s) {
      // Canvas pixels lie well within ±32768.
      var cell = (Math.round(s.x - s.icon.anchorX) + 32768) * 65536 +
        Math.round(s.y - s.icon.anchorY) + 32768;
      // Markers in a row mostly share their pixel: no look-up for those.
      if (cell === previous && s.icon === previousIcon) { return false; }
      previous = cell;
      previousIcon = s.icon;
      if (last.get(cell) === s.icon) { return false; }
      last.set(cell, s.icon);
      return true;
    });
  }

  // Of the reads in view, those worth drawing: while their numbers are
  // written, every one; otherwise as sameSpotThinned.
  function readsToDraw(shown) {
    return shown.length <= NUMBERED_READS ? shown : sameSpotThinned(shown);
  }

  return {
    NUMBERED_READS: NUMBERED_READS,
    readsToDraw: readsToDraw,
    sameSpotThinned: sameSpotThinned,
    thinLine: thinLine,
    Track: Track,
    Numbering: Numbering,
    badgeText: badgeText,
    drawRoute: drawRoute,
    drawNumbers: drawNumbers
  };
}));
