/*
 * Labels of dense marker layers: a label is written only where it covers no
 * label written before it in the same drawing, so a crowd of vehicles at a
 * country's zoom shows a readable few plates instead of a pile; every marker
 * is still drawn. The caller offers labels in priority order (the selected
 * vehicle's first). Boxes taken are kept in a grid of square cells, so each
 * offer looks only at the few boxes near it and a drawing of tens of
 * thousands of markers stays linear. Loaded by the page (as QevLabels) and by
 * node.
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevLabels = factory();
  }
}(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  var CELL = 64;        // grid cell side, in pixels: a few plates wide
  var MARGIN = 2;       // free room kept around each label
  var LONGEST = 40;     // longer labels are cut with an ellipsis

  // Boxes taken so far, {left, top, right, bottom} in canvas pixels; taken
  // counts the labels among them.
  function LabelGrid(cell) {
    this.cell = cell || CELL;
    this.cells = new Map();
    this.taken = 0;
  }

  LabelGrid.prototype._key = function (cx, cy) {
    // Cells of any canvas up to ~100,000 px a side get distinct keys.
    return (cx + 50000) * 100003 + (cy + 50000);
  };

  // Calls fn(list) for each cell the box touches that holds boxes, until fn
  // answers true; answers whether it did.
  LabelGrid.prototype._someCell = function (box, fn) {
    var c = this.cell;
    var x1 = Math.floor(box.right / c);
    var y1 = Math.floor(box.bottom / c);
    for (var cx = Math.floor(box.left / c); cx <= x1; cx++) {
      for (var cy = Math.floor(box.top / c); cy <= y1; cy++) {
        if (fn(this._key(cx, cy))) { return true; }
      }
    }
    return false;
  };

  // Whether the box overlaps no box taken or reserved before.
  LabelGrid.prototype.fits = function (box) {
    var cells = this.cells;
    return !this._someCell(box, function (key) {
      var list = cells.get(key);
      if (!list) { return false; }
      for (var i = 0; i < list.length; i++) {
        var b = list[i];
        if (box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom) {
          return true;
        }
      }
      return false;
    });
  };

  // Keeps labels off the box from now on (a picture drawn over them).
  LabelGrid.prototype.reserve = function (box) {
    var cells = this.cells;
    this._someCell(box, function (key) {
      var list = cells.get(key);
      if (list) { list.push(box); } else { cells.set(key, [box]); }
      return false;
    });
  };

  // Takes the box for a label when it fits; answers whether it did.
  LabelGrid.prototype.take = function (box) {
    if (!this.fits(box)) { return false; }
    this.reserve(box);
    this.taken++;
    return true;
  };

  // Widths of text in one font, from the width of each character measured
  // once: measuring every plate of a large fleet costs more than drawing it.
  // Kerning is left out; the margin around each label covers it.
  function TextWidths(ctx, font) {
    this.ctx = ctx;
    this.font = font;
    this.chars = new Map();
  }

  TextWidths.prototype.of = function (text) {
    var width = 0;
    for (var i = 0; i < text.length; i++) {
      var ch = text.charAt(i);
      var w = this.chars.get(ch);
      if (w === undefined) {
        this.ctx.font = this.font;
        w = this.ctx.measureText(ch).width;
        this.chars.set(ch, w);
      }
      width += w;
    }
    return width;
  };

  function labelText(label) {
    return label.length > LONGEST ? label.substring(0, LONGEST - 1) + '\u2026' : label;
  }

  // The label of a shown marker {item, x, y, icon}: centred under its picture.
  function labelBox(s, width, lineHeight) {
    var top = s.y - s.icon.anchorY + s.icon.height + 1;
    return {
      left: s.x - width / 2 - MARGIN, right: s.x + width / 2 + MARGIN,
      top: top - MARGIN, bottom: top + lineHeight + MARGIN
    };
  }

  // The labels of the shown markers {item, x, y, icon} that find room in the
  // grid, in the order offered: {text, x, y} with (x, y) the top centre of
  // the text. size: the font's size in pixels. Without a grid every label is
  // placed.
  function place(grid, widths, shown, size) {
    var placed = [];
    for (var i = 0; i < shown.length; i++) {
      var s = shown[i];
      var label = s.item.label;
      if (!label) { continue; }
      var text = labelText(label);
      var box = labelBox(s, grid ? widths.of(text) : 0, size + 2);
      if (!grid || grid.take(box)) { placed.push({ text: text, x: s.x, y: box.top + MARGIN }); }
    }
    return placed;
  }

  // Writes placed labels: dark text on a light halo, never parsed as HTML.
  function draw(ctx, placed, colour, font) {
    if (placed.length === 0) { return; }
    ctx.font = font;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.lineJoin = 'round';
    ctx.lineWidth = 3;
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.92)';
    ctx.fillStyle = colour;
    for (var i = 0; i < placed.length; i++) {
      var p = placed[i];
      ctx.strokeText(p.text, p.x, p.y);
      ctx.fillText(p.text, p.x, p.y);
    }
  }

  return {
    LabelGrid: LabelGrid,
    TextWidths: TextWidths,
    labelText: labelText,
    place: place,
    draw: draw,
    CELL: CELL
  };
}));
