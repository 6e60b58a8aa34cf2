/*
 * Pictures the page draws itself on small canvases, once per kind and colour:
 * vehicles, place pins, GPS-read marks, voice notes and the search and route
 * pins. Each icon is {image, width, height, anchorX, anchorY}; the anchor is
 * the pixel that stands on the icon's point.
 */
(function (root) {
  'use strict';

  var SCALE = Math.max(1, Math.min(3, Math.ceil(root.devicePixelRatio || 1)));
  var cache = new Map();

  function make(width, height, anchorX, anchorY, draw) {
    var canvas = document.createElement('canvas');
    canvas.width = width * SCALE;
    canvas.height = height * SCALE;
    var ctx = canvas.getContext('2d');
    ctx.scale(SCALE, SCALE);
    draw(ctx);
    return { image: canvas, width: width, height: height, anchorX: anchorX, anchorY: anchorY };
  }

  function cached(key, build) {
    var icon = cache.get(key);
    if (!icon) {
      icon = build();
      cache.set(key, icon);
    }
    return icon;
  }

  function roundRect(ctx, x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // Fills and outlines the current path.
  function paint(ctx, fill, stroke, lineWidth) {
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.lineWidth = lineWidth;
    ctx.strokeStyle = stroke;
    ctx.stroke();
  }

  // A round badge with a white rim.
  function disc(ctx, c, r, fill, rimWidth) {
    ctx.beginPath();
    ctx.arc(c, c, r, 0, Math.PI * 2);
    paint(ctx, fill, '#ffffff', rimWidth);
  }

  // Colour of a vehicle without a picture of its own, steady for its plate.
  var VEHICLE_COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e',
    '#17becf', '#8c564b', '#e377c2', '#3b5b92', '#bcbd22'];
  function vehicleColour(plate) {
    var h = 0;
    var text = String(plate);
    for (var i = 0; i < text.length; i++) { h = (h * 31 + text.charCodeAt(i)) | 0; }
    return VEHICLE_COLOURS[Math.abs(h) % VEHICLE_COLOURS.length];
  }

  // A round badge with a small van.
  function vehicle(colour) {
    return cached('vehicle:' + colour, function () {
      return make(28, 28, 14, 14, function (ctx) {
        disc(ctx, 14, 12, colour, 2);
        ctx.fillStyle = '#ffffff';
        roundRect(ctx, 6, 10, 10, 7, 1.5);   // load box
        ctx.fill();
        ctx.beginPath();                     // cab
        ctx.moveTo(17, 12); ctx.lineTo(20, 12); ctx.lineTo(22.5, 14.5); ctx.lineTo(22.5, 17); ctx.lineTo(17, 17);
        ctx.closePath();
        ctx.fill();
        ctx.beginPath();
        ctx.arc(9.5, 18.5, 1.8, 0, Math.PI * 2);
        ctx.arc(19.5, 18.5, 1.8, 0, Math.PI * 2);
        ctx.fill();
      });
    });
  }

  function pinPath(ctx, cx, top, r, tipY) {
    ctx.beginPath();
    ctx.moveTo(cx, tipY);
    ctx.bezierCurveTo(cx - r * 0.4, tipY - r * 1.1, cx - r, top + r * 1.4, cx - r, top + r);
    ctx.arc(cx, top + r, r, Math.PI, 0);
    ctx.bezierCurveTo(cx + r, top + r * 1.4, cx + r * 0.4, tipY - r * 1.1, cx, tipY);
    ctx.closePath();
  }

  var PLACE_FILLS = {
    plain: ['#4a6fa5', '#4a6fa5'],
    yellow: ['#f2c12e', '#f2c12e'],
    green: ['#3aa655', '#3aa655'],
    'yellow-green': ['#f2c12e', '#3aa655']
  };

  // A map pin; two colours split it left and right; highlight adds a red halo.
  function place(colourName, highlight) {
    var fills = PLACE_FILLS[colourName] || PLACE_FILLS.plain;
    return cached('place:' + colourName + ':' + !!highlight, function () {
      return make(28, 38, 14, 36, function (ctx) {
        if (highlight) {
          ctx.beginPath();
          ctx.arc(14, 12, 13, 0, Math.PI * 2);
          ctx.fillStyle = 'rgba(220, 30, 30, 0.35)';
          ctx.fill();
        }
        pinPath(ctx, 14, 2, 9, 36);
        ctx.save();
        ctx.clip();
        ctx.fillStyle = fills[0];
        ctx.fillRect(0, 0, 14, 38);
        ctx.fillStyle = fills[1];
        ctx.fillRect(14, 0, 14, 38);
        ctx.restore();
        pinPath(ctx, 14, 2, 9, 36);
        ctx.lineWidth = 1.5;
        ctx.strokeStyle = highlight ? '#c81e1e' : 'rgba(0,0,0,0.55)';
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(14, 11, 3.5, 0, Math.PI * 2);
        ctx.fillStyle = '#ffffff';
        ctx.fill();
      });
    });
  }

  function readPlain() {
    return cached('read:plain', function () {
      return make(12, 12, 6, 6, function (ctx) {
        ctx.beginPath();
        ctx.arc(6, 6, 4.5, 0, Math.PI * 2);
        paint(ctx, '#7cc4f2', '#1f5f8b', 1.5);
      });
    });
  }

  function readStart() {
    return cached('read:start', function () {
      return make(22, 22, 11, 11, function (ctx) {
        disc(ctx, 11, 9.5, '#2e9e44', 1.5);
        ctx.beginPath();
        ctx.moveTo(8, 6); ctx.lineTo(16, 11); ctx.lineTo(8, 16);
        ctx.closePath();
        ctx.fillStyle = '#ffffff';
        ctx.fill();
      });
    });
  }

  function readStop() {
    return cached('read:stop', function () {
      return make(22, 22, 11, 11, function (ctx) {
        ctx.beginPath();
        for (var i = 0; i < 8; i++) {
          var a = Math.PI / 8 + i * Math.PI / 4;
          ctx.lineTo(11 + 9.5 * Math.cos(a), 11 + 9.5 * Math.sin(a));
        }
        ctx.closePath();
        paint(ctx, '#d23b2f', '#ffffff', 1.5);
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(6.5, 9.5, 9, 3);
      });
    });
  }

  function voice() {
    return cached('voice', function () {
      return make(26, 26, 13, 13, function (ctx) {
        disc(ctx, 13, 11.5, '#7b3fa0', 2);
        ctx.fillStyle = '#ffffff';
        roundRect(ctx, 10, 6, 6, 10, 3);
        ctx.fill();
        ctx.beginPath();
        ctx.arc(13, 13, 5.5, 0, Math.PI);
        ctx.lineWidth = 1.5;
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(13, 18.5); ctx.lineTo(13, 21);
        ctx.moveTo(10, 21); ctx.lineTo(16, 21);
        ctx.stroke();
      });
    });
  }

  // A pin with an optional letter, for the search result and the route ends.
  function letterPin(colour, letter) {
    return cached('pin:' + colour + ':' + (letter || ''), function () {
      return make(30, 42, 15, 40, function (ctx) {
        pinPath(ctx, 15, 2, 11, 40);
        paint(ctx, colour, 'rgba(0,0,0,0.6)', 1.5);
        ctx.fillStyle = '#ffffff';
        if (letter) {
          ctx.font = 'bold 13px sans-serif';
          ctx.textAlign = 'center';
          ctx.textBaseline = 'middle';
          ctx.fillText(letter, 15, 13.5);
        } else {
          ctx.beginPath();
          ctx.arc(15, 13, 4, 0, Math.PI * 2);
          ctx.fill();
        }
      });
    });
  }

  // Drawn icon for a style of QevPage.pictureStyle, or null.
  function forStyle(style) {
    if (!style) { return null; }
    var parts = style.split(':');
    switch (parts[0]) {
      case 'place': return place(parts[1], parts[2] === 'highlight');
      case 'read': return parts[1] === 'start' ? readStart() : parts[1] === 'stop' ? readStop() : readPlain();
      case 'voice': return voice();
      case 'pin': return letterPin('#f28c28', '');
      default: return null;
    }
  }

  // A picture file scaled to fit in size × size pixels, anchored at its centre
  // (or at its bottom centre for pins).
  function fromImage(img, size, anchorBottom) {
    var w = img.naturalWidth || img.width;
    var h = img.naturalHeight || img.height;
    var k = Math.min(1, size / Math.max(w, h, 1));
    w = Math.max(1, Math.round(w * k));
    h = Math.max(1, Math.round(h * k));
    return { image: img, width: w, height: h, anchorX: w / 2, anchorY: anchorBottom ? h : h / 2 };
  }

  root.QevIcons = {
    vehicle: vehicle,
    vehicleColour: vehicleColour,
    place: place,
    readPlain: readPlain,
    readStart: readStart,
    readStop: readStop,
    voice: voice,
    letterPin: letterPin,
    forStyle: forStyle,
    fromImage: fromImage
  };
}(this));
