/*
 * The map page: a Leaflet map, the marker layers drawn on one canvas, the
 * drawing and editing of areas, and every function the program calls.
 * Messages to the program go through QevPage's queue, which the Qt web channel
 * opens when the page runs inside the program.
 */
(function (root) {
  'use strict';

  var L = root.L;
  var P = root.QevPage;
  var S = root.QevStore;
  var Icons = root.QevIcons;
  var Reads = root.QevReads;
  var Labels = root.QevLabels;

  // ---- messages -------------------------------------------------------------

  var queue = new P.MessageQueue();

  function send(text) { queue.send(text); }

  // A line for the program's debug log.
  function note(text) {
    if (root.console) { root.console.warn(text); }
    send(P.Messages.text(text));
  }

  function connectChannel() {
    if (queue.isOpen() || connectChannel.started) { return true; }
    connectChannel.started = P.connectWebChannel(root, queue, 'qevHost');
    return connectChannel.started;
  }

  // Functions the program and the popups call. A failing call is logged and
  // stops only itself: the program joins many calls into one script.
  function define(name, fn) {
    root[name] = function () {
      try {
        return fn.apply(this, arguments);
      } catch (e) {
        note(name + ': ' + (e && e.message ? e.message : e));
        return undefined;
      }
    };
  }

  function num(value) {
    var n = typeof value === 'number' ? value : Number(value);
    if (!isFinite(n)) { throw new RangeError('not a number: ' + value); }
    return n;
  }

  function position(lon, lat) {
    var la = num(lat);
    var lo = num(lon);
    if (Math.abs(la) > 90 || Math.abs(lo) > 180) {
      throw new RangeError('position out of range: ' + lo + ', ' + la);
    }
    return { lat: la, lon: lo };
  }

  function latLng(lon, lat) {
    var p = position(lon, lat);
    return L.latLng(p.lat, p.lon);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // ---- the map --------------------------------------------------------------

  // Leaflet's own texts in Spanish: the zoom buttons' titles, the popups'
  // close button and the markers' alternative text.
  L.Marker.prototype.options.alt = 'Marcador';
  L.Popup.include({
    _initLayout: (function (initLayout) {
      return function () {
        initLayout.call(this);
        if (this._closeButton) {
          this._closeButton.setAttribute('aria-label', 'Cerrar');
          this._closeButton.title = 'Cerrar';
        }
      };
    })(L.Popup.prototype._initLayout)
  });

  var map = L.map('map', {
    zoomControl: false,
    doubleClickZoom: false,   // double clicks edit places, play notes and end drawings
    boxZoom: true,
    minZoom: 2,
    maxZoom: 19,
    worldCopyJump: false
  });
  map.attributionControl.setPrefix(false);
  L.control.zoom({ zoomInTitle: 'Acercar', zoomOutTitle: 'Alejar' }).addTo(map);

  // Land and coast outlines under the tiles, always there, so the map is
  // readable without the tile server: Natural Earth's countries (world-atlas,
  // read with topojson-client), drawn on a canvas in a pane below the tiles
  // on the sea colour of the map's background. Without the outline files the
  // background alone stays.
  map.createPane('qevLand');
  map.getPane('qevLand').style.zIndex = 150;
  map.getPane('qevLand').style.pointerEvents = 'none';
  var land = root.QevLand;
  if (land && root.topojson && land.objects && land.objects.countries) {
    try {
      L.geoJSON(root.topojson.feature(land, land.objects.countries), {
        pane: 'qevLand',
        interactive: false,
        renderer: L.canvas({ pane: 'qevLand', padding: 0.2 }),
        style: { color: '#9a9f8e', weight: 0.8, fillColor: '#f1efe6', fillOpacity: 1 }
      }).addTo(map);
    } catch (e) {
      note('No se pueden dibujar los contornos de tierra: ' + (e && e.message ? e.message : e));
    }
  }

  // The tiles' attribution shows once tiles load, not over the outlines.
  var tilesReported = false;
  var tilesAttributed = false;
  var TILE_ATTRIBUTION = '\u00a9 colaboradores de OpenStreetMap';
  L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {
    maxZoom: 19,
    zIndex: 1
  }).on('tileload', function () {
    if (!tilesAttributed) {
      tilesAttributed = true;
      map.attributionControl.addAttribution(TILE_ATTRIBUTION);
    }
  }).on('tileerror', function () {
    if (!tilesReported) {
      tilesReported = true;
      note('No se pueden cargar las teselas de OpenStreetMap; se muestran los contornos de tierra y costa.');
    }
  }).addTo(map);

  map.setView([40.4168, -3.7038], 6);

  // Views set by the program do not count as the user's zooming.
  var programViewUntil = 0;
  function programView(fn) {
    programViewUntil = Date.now() + 1500;
    fn();
  }

  // The program fits the map to the reads with
  // "map.zoomToExtent(layer_GPS.getDataExtent());".
  map.zoomToExtent = function (bounds) {
    if (!bounds || !bounds.isValid || !bounds.isValid()) { return; }
    // The view may just have changed size (a side panel opened with the track).
    map.invalidateSize(false);
    programView(function () {
      if (bounds.getNorth() === bounds.getSouth() && bounds.getEast() === bounds.getWest()) {
        map.setView(bounds.getCenter(), Math.max(map.getZoom(), 16));
      } else {
        map.fitBounds(bounds, { padding: [40, 40], maxZoom: 17 });
      }
    });
  };

  // ---- marker lists -----------------------------------------------------------

  var vehicles = new S.MarkerStore(false);
  var places = new S.MarkerStore(true);
  var reads = new S.MarkerStore(true);
  var track = new Reads.Track(P.pictureStyle);
  var voiceNotes = new S.MarkerStore(true);
  voiceNotes.setHidden(true);
  var highlighted = '';
  var routeShown = false;

  var VEHICLE_LABEL_FONT = 'bold 11px sans-serif';
  // Above this many vehicles in view, one that would only paint again the
  // pixels of the same picture drawn last at its spot is left out.
  var THINNED_VEHICLES = 2000;
  var SELECTED_LABEL_FONT = 'bold 12px sans-serif';

  // Text widths of the plates, per font, measured on a canvas of their own.
  var measuring = null;
  var widthsByFont = new Map();
  function labelWidths(font) {
    var widths = widthsByFont.get(font);
    if (!widths) {
      measuring = measuring || document.createElement('canvas').getContext('2d');
      widths = new Labels.TextWidths(measuring, font);
      widthsByFont.set(font, widths);
    }
    return widths;
  }

  // Pictures named by the program, loaded once each; until a picture has
  // loaded, or when it cannot be, the page's own drawing stands in.
  var pictures = new Map();
  function picture(path, pinLike) {
    var entry = pictures.get(path);
    if (entry) { return entry; }
    entry = { icon: null };
    pictures.set(path, entry);
    var url = P.pictureUrl(path);
    if (url) {
      var img = new Image();
      img.onload = function () {
        if (img.naturalWidth > 0) {
          entry.icon = Icons.fromImage(img, 32, pinLike);
          markDirty();
        }
      };
      img.src = url;
    }
    return entry;
  }

  // The page's drawings of the pictures named, by path (vehicles have their own).
  var drawnPictures = new Map();
  function fallbackIcon(kind, path, plate) {
    var drawn = drawnPictures.get(path);
    if (drawn === undefined) {
      drawn = Icons.forStyle(P.pictureStyle(path));
      drawnPictures.set(path, drawn);
    }
    return drawn || fallbackOwn(kind, plate);
  }

  function fallbackOwn(kind, plate) {
    switch (kind) {
      case 'vehicle': return Icons.vehicle(Icons.vehicleColour(plate));
      case 'place': return Icons.place('plain', false);
      case 'read': return Icons.readPlain();
      default: return Icons.voice();
    }
  }

  // Leaflet's world pixels of the default projection (spherical Mercator) at
  // zoom 0, divided by 256: a position's share of the world's width and
  // height. Kept per item, so that each drawing's pixels are two
  // multiplications away: projecting tens of thousands of markers through
  // Leaflet at each new zoom cost more than drawing them.
  var MAX_LATITUDE = 85.0511287798;
  var mercator = map.options.crs === L.CRS.EPSG3857;

  function makeItem(kind, key, lon, lat, html, path, label) {
    var at = position(lon, lat);
    var la = at.lat;
    var lo = at.lon;
    var item = {
      kind: kind,
      key: key,
      lat: la,
      lon: lo,
      html: html === null ? null : text(html),
      picture: picture(text(path), kind === 'place'),
      drawn: fallbackIcon(kind, text(path), label),
      label: text(label),
      mx: 0, my: 0, pz: null, px: 0, py: 0
    };
    if (mercator) {
      var sin = Math.sin(Math.max(-MAX_LATITUDE, Math.min(MAX_LATITUDE, la)) * Math.PI / 180);
      item.mx = lo / 360 + 0.5;
      item.my = 0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI);
    }
    return item;
  }

  function iconOf(item) {
    return item.picture.icon || item.drawn;
  }

  // Layer pixel of an item at the current zoom.
  function layerPoint(item, zoom, origin) {
    if (mercator) {
      var scale = 256 * Math.pow(2, zoom);
      return { x: item.mx * scale - origin.x, y: item.my * scale - origin.y };
    }
    if (item.pz !== zoom) {
      var p = map.project([item.lat, item.lon], zoom);
      item.px = p.x;
      item.py = p.y;
      item.pz = zoom;
    }
    return { x: item.px - origin.x, y: item.py - origin.y };
  }

  function hitBox(item) {
    var icon = iconOf(item);
    return {
      left: icon.anchorX + 2, right: icon.width - icon.anchorX + 2,
      top: icon.anchorY + 2, bottom: icon.height - icon.anchorY + 2
    };
  }

  // Items under a container point, topmost first, from the given lists.
  function hitsAt(containerPoint, stores) {
    var lp = map.containerPointToLayerPoint(containerPoint);
    var zoom = map.getZoom();
    var origin = map.getPixelOrigin();
    var project = function (item) { return layerPoint(item, zoom, origin); };
    var hits = [];
    stores.forEach(function (store) {
      hits = hits.concat(store.hitTest(lp.x, lp.y, project, hitBox));
    });
    return hits;
  }

  // ---- the canvas layer ---------------------------------------------------------

  var PAD = 0.25;   // canvas margin around the view, as a share of its size

  // The markers are drawn into an offscreen canvas and copied onto the page's
  // canvas once. Without a GPU (virtual machines, remote desktops, headless
  // runs) every drawImage onto a page canvas is costly, about 140 us, so ten
  // thousand vehicles took over a second; offscreen they take a few dozen
  // milliseconds, the same pixels, and with a GPU it makes no difference.
  var useOffscreen = typeof root.OffscreenCanvas === 'function';
  var markerDraws = 0;   // canvas drawings so far, for benchmarks and tests
  var drawnVehicles = 0; // vehicles held at the last drawing
  var platesWritten = 0; // plates written at the last drawing
  var lastDrawMs = 0;    // how long the last drawing took
  var offscreen = null;

  function drawingSurface(canvas) {
    if (!useOffscreen) { return canvas; }
    if (!offscreen) {
      offscreen = new root.OffscreenCanvas(canvas.width, canvas.height);
    } else if (offscreen.width !== canvas.width || offscreen.height !== canvas.height) {
      offscreen.width = canvas.width;
      offscreen.height = canvas.height;
    }
    return offscreen;
  }

  function copyToPage(surface, canvas) {
    if (surface === canvas) { return; }
    var pageCtx = canvas.getContext('2d');
    pageCtx.setTransform(1, 0, 0, 1, 0, 0);
    pageCtx.clearRect(0, 0, canvas.width, canvas.height);
    pageCtx.drawImage(surface, 0, 0);
  }

  var MarkerCanvas = L.Layer.extend({
    onAdd: function (m) {
      var pane = m.createPane('qevMarkers');
      pane.style.zIndex = 450;
      pane.style.pointerEvents = 'none';
      this._canvas = L.DomUtil.create('canvas', 'leaflet-zoom-hide qev-canvas', pane);
      this._frame = null;
      m.on('moveend zoomend viewreset resize', this.redraw, this);
      this.redraw();
    },
    onRemove: function (m) {
      m.off('moveend zoomend viewreset resize', this.redraw, this);
      L.DomUtil.remove(this._canvas);
    },
    // Draws once at the next animation frame, however many changes come first.
    // A timer stands in where frames do not come (a hidden or offscreen view).
    schedule: function () {
      if (this._frame !== null) { return; }
      var self = this;
      var run = function () {
        if (self._frame === null) { return; }
        self._cancel();
        self.draw();
      };
      this._frame = { animation: L.Util.requestAnimFrame(run), timer: setTimeout(run, 100) };
    },
    _cancel: function () {
      L.Util.cancelAnimFrame(this._frame.animation);
      clearTimeout(this._frame.timer);
      this._frame = null;
    },
    redraw: function () {
      if (this._frame !== null) { this._cancel(); }
      this.draw();
    },
    draw: function () {
      var m = this._map;
      if (!m) { return; }
      var started = Date.now();
      var size = m.getSize();
      var padX = Math.round(size.x * PAD);
      var padY = Math.round(size.y * PAD);
      var w = size.x + 2 * padX;
      var h = size.y + 2 * padY;
      var topLeft = m.containerPointToLayerPoint([-padX, -padY]).round();
      var ratio = root.devicePixelRatio || 1;
      var canvas = this._canvas;
      L.DomUtil.setPosition(canvas, topLeft);
      if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
        canvas.width = Math.round(w * ratio);
        canvas.height = Math.round(h * ratio);
        canvas.style.width = w + 'px';
        canvas.style.height = h + 'px';
      }
      var surface = drawingSurface(canvas);
      var ctx = surface.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, w, h);
      var zoom = m.getZoom();
      var origin = m.getPixelOrigin();
      var view = { zoom: zoom, origin: origin, dx: -topLeft.x, dy: -topLeft.y, w: w, h: h };

      var shownPlaces = drawIcons(ctx, view, places, null);
      // Places: when they are named is qevplaces.js's rule.
      var Places = root.QevPlaces;
      if (Places.namesShown(zoom, shownPlaces.length)) {
        Labels.draw(ctx, Labels.place(null, null, shownPlaces, 11), Places.LABEL_COLOUR, Places.LABEL_FONT);
      }
      drawIcons(ctx, view, voiceNotes, null);
      var shownVehicles = iconsInView(view, vehicles, function (item) {
        return item.label !== highlighted;
      });
      paintIcons(ctx, shownVehicles.length > THINNED_VEHICLES ? Reads.sameSpotThinned(shownVehicles)
                                                               : shownVehicles, false);
      var shownHighlighted = highlighted ? iconsInView(view, vehicles, function (item) {
        return item.label === highlighted;
      }) : [];
      // Plates only where they cover no plate already written: the selected
      // vehicle's first, then the others from the topmost marker down; none
      // under the selected vehicle's ring, which is drawn over them.
      var grid = new Labels.LabelGrid();
      var selectedLabels = Labels.place(grid, labelWidths(SELECTED_LABEL_FONT), shownHighlighted, 12);
      shownHighlighted.forEach(function (s) { grid.reserve(ringBox(s)); });
      Labels.draw(ctx, Labels.place(grid, labelWidths(VEHICLE_LABEL_FONT), shownVehicles.reverse(), 11),
                  '#1b1b1b', VEHICLE_LABEL_FONT);
      // A track shown is what the user looks at: above the other vehicles,
      // below the selected one.
      if (routeShown) { drawRoute(ctx, view); }
      var shownReads = iconsInView(view, reads, null);
      paintIcons(ctx, Reads.readsToDraw(shownReads));
      Reads.drawNumbers(ctx, shownReads);
      paintIcons(ctx, shownHighlighted, true);
      Labels.draw(ctx, selectedLabels, '#b00000', SELECTED_LABEL_FONT);
      platesWritten = grid.taken;
      copyToPage(surface, canvas);
      markerDraws++;
      lastDrawMs = Date.now() - started;
      drawnVehicles = vehicles.size();
      reattachPopup();
    }
  });

  // Draws the visible items of a list that lie in the canvas; returns them with
  // their canvas positions for the labels.
  function drawIcons(ctx, view, store, only) {
    var shown = iconsInView(view, store, only);
    paintIcons(ctx, shown, false);
    return shown;
  }

  function iconsInView(view, store, only) {
    var shown = [];
    store.forEachVisible(function (item) {
      if (only && !only(item)) { return; }
      var p = layerPoint(item, view.zoom, view.origin);
      var x = p.x + view.dx;
      var y = p.y + view.dy;
      if (x < -40 || y < -40 || x > view.w + 40 || y > view.h + 40) { return; }
      shown.push({ item: item, x: x, y: y, icon: iconOf(item) });
    });
    return shown;
  }

  // The ring around the selected vehicle's picture: its centre and radius.
  function ring(s) {
    var icon = s.icon;
    return { x: s.x, y: s.y - icon.anchorY + icon.height / 2, r: Math.max(icon.width, icon.height) / 2 + 6 };
  }

  function ringBox(s) {
    var c = ring(s);
    return { left: c.x - c.r, right: c.x + c.r, top: c.y - c.r, bottom: c.y + c.r };
  }

  function paintIcons(ctx, shown, ringed) {
    shown.forEach(function (s) {
      var icon = s.icon;
      if (ringed) {
        var c = ring(s);
        ctx.beginPath();
        ctx.arc(c.x, c.y, c.r, 0, Math.PI * 2);
        ctx.fillStyle = 'rgba(255, 214, 0, 0.45)';
        ctx.fill();
        ctx.lineWidth = 2.5;
        ctx.strokeStyle = '#d40000';
        ctx.stroke();
      }
      ctx.drawImage(icon.image, Math.round(s.x - icon.anchorX), Math.round(s.y - icon.anchorY), icon.width, icon.height);
    });
  }

  // The route joins the reads in their order (QevReads draws it).
  function drawRoute(ctx, view) {
    var pts = [];
    reads.forEachVisible(function (item) {
      var p = layerPoint(item, view.zoom, view.origin);
      pts.push([p.x + view.dx, p.y + view.dy]);
    });
    Reads.drawRoute(ctx, pts);
  }

  var markerCanvas = new MarkerCanvas();
  markerCanvas.addTo(map);
  function markDirty() { markerCanvas.schedule(); }

  // ---- popups and the hover tip ----------------------------------------------------

  var popup = L.popup({ maxWidth: 420, minWidth: 120, autoPanPadding: [30, 30] });
  // The canvas item the popup belongs to; after its list is rebuilt, the popup
  // follows the new item with the same identity or closes.
  var popupItem = null;
  var popupLost = null;

  function identity(item) {
    return item.kind + ':' + (item.kind === 'vehicle' ? item.label : item.key);
  }

  // The popup's content: the program's HTML as it comes (the only HTML the
  // page takes from the program), plus the page's own controls.
  function popupContent(item) {
    var box = document.createElement('div');
    box.className = 'qev-popup';
    var host = document.createElement('div');
    host.innerHTML = item.html || '';
    box.appendChild(host);
    if (item.kind === 'voice') {
      var play = document.createElement('button');
      play.type = 'button';
      play.className = 'qev-button';
      play.textContent = 'Reproducir';
      play.addEventListener('click', function () { send(P.Messages.playVoice(item.key)); });
      box.appendChild(play);
    }
    return box;
  }

  function openPopup(item, keepView) {
    // A read or vehicle sent without its popup: the program sends it now.
    if (item.html === null) {
      send(item.kind === 'vehicle' ? P.Messages.positionPopup(item.row, item.label)
                                   : P.Messages.readPopup(item.row, item.key));
    }
    var icon = iconOf(item);
    popup.options.offset = L.point(0, -icon.anchorY + 4);
    popup.options.autoPan = !keepView;
    popup.setLatLng([item.lat, item.lon]).setContent(popupContent(item));
    popupItem = item;
    popupLost = null;
    if (!map.hasLayer(popup)) { popup.openOn(map); }
  }

  map.on('popupclose', function (e) {
    if (e.popup === popup) {
      popupItem = null;
      popupLost = null;
    }
  });

  function releasePopup(store) {
    if (popupItem && storeOf(popupItem) === store) {
      popupLost = identity(popupItem);
      popupItem = null;
    }
  }

  function storeOf(item) {
    return { vehicle: vehicles, place: places, read: reads, voice: voiceNotes }[item.kind];
  }

  function reattachPopup() {
    if (!popupLost) { return; }
    var wanted = popupLost;
    var kind = wanted.substring(0, wanted.indexOf(':'));
    var store = { vehicle: vehicles, place: places, read: reads, voice: voiceNotes }[kind];
    var found = null;
    store.forEachVisible(function (item) {
      if (!found && identity(item) === wanted) { found = item; }
    });
    popupLost = null;
    if (found) {
      openPopup(found, true);
    } else {
      map.closePopup(popup);
    }
  }

  var tip = L.DomUtil.create('div', 'qev-tip', map.getContainer());
  var hoverFrame = null;
  var hoverPoint = null;
  map.on('mousemove', function (e) {
    hoverPoint = e.containerPoint;
    if (hoverFrame !== null) { return; }
    hoverFrame = L.Util.requestAnimFrame(function () {
      hoverFrame = null;
      updateHover(hoverPoint);
    });
  });
  function hideTip() {
    tip.style.display = 'none';
    map.getContainer().classList.remove('qev-over-marker');
  }
  map.on('mouseout', hideTip);
  // The tip names what is under the pointer: once the map moves (dragged,
  // zoomed, or sent elsewhere by the program: a vehicle's reads, an address
  // found) that is gone, until the pointer moves again.
  map.on('movestart zoomstart', hideTip);

  function updateHover(point) {
    var container = map.getContainer();
    if (drawing || createRouteMode) {
      tip.style.display = 'none';
      return;
    }
    var hit = hitsAt(point, [vehicles, voiceNotes, places, reads])[0];
    container.classList.toggle('qev-over-marker', !!hit);
    if (!hit || !hit.label) {
      tip.style.display = 'none';
      return;
    }
    tip.textContent = hit.kind === 'read' ? hit.label + ' \u00b7 ' + hit.readLabel : hit.label;
    tip.style.left = (point.x + 14) + 'px';
    tip.style.top = (point.y + 12) + 'px';
    tip.style.display = 'block';
  }

  // ---- clicks ----------------------------------------------------------------------

  var createRouteMode = false;
  var manualTrack = new P.ManualReadTrack(50);

  function clientPoint(e) {
    var oe = e.originalEvent;
    if (oe && typeof oe.clientX === 'number') { return { x: oe.clientX, y: oe.clientY }; }
    return { x: e.containerPoint.x, y: e.containerPoint.y };
  }

  map.on('click', function (e) {
    if (drawing) {
      drawingClick(e);
      return;
    }
    if (createRouteMode) {
      var c = clientPoint(e);
      var read = manualTrack.next(e.latlng.lat, e.latlng.lng);
      send(P.Messages.manualRead(c.x, c.y, e.latlng.lat, e.latlng.lng, read));
      return;
    }
    var hit = hitsAt(e.containerPoint, [vehicles, voiceNotes, places, reads])[0];
    if (!hit) { return; }
    if (hit.kind === 'vehicle') {
      send(P.Messages.selectPlate(hit.label));
    } else if (hit.kind === 'place') {
      send(P.Messages.placeClick(hit.key));
    }
    openPopup(hit, false);
  });

  map.on('dblclick', function (e) {
    if (drawing) {
      drawingDoubleClick(e);
      return;
    }
    if (createRouteMode) { return; }
    var hit = hitsAt(e.containerPoint, [vehicles, voiceNotes, places])[0];
    if (hit && hit.kind === 'place') {
      send(P.Messages.editPlace(hit.key));
    } else if (hit && hit.kind === 'voice') {
      send(P.Messages.playVoice(hit.key));
    } else if (!hit) {
      map.setZoomAround(e.containerPoint, map.getZoom() + 1);
    }
  });

  map.on('contextmenu', function (e) {
    if (drawing) { return; }
    var c = clientPoint(e);
    var hits = S.uniqueHits(hitsAt(e.containerPoint, [vehicles, voiceNotes, places]));
    if (hits.length === 0) {
      send(P.Messages.popupMap(c.x, c.y, e.latlng.lat, e.latlng.lng));
    } else if (hits.length > 1) {
      send(P.Messages.popupMultiple(c.x, c.y, hits.map(function (h) {
        return P.multiItem(h.kind, h.kind === 'vehicle' ? h.label : h.key);
      })));
    } else if (hits[0].kind === 'vehicle') {
      send(P.Messages.popupVehicle(c.x, c.y, hits[0].label));
    } else if (hits[0].kind === 'place') {
      send(P.Messages.popupPlace(c.x, c.y, hits[0].key));
    } else {
      send(P.Messages.popupVoice(c.x, c.y, hits[0].key));
    }
  });

  // The user's zooming asks the program to draw the reads again.
  var zoomTimer = null;
  map.on('zoomend', function () {
    if (Date.now() < programViewUntil || reads.size() === 0) { return; }
    if (zoomTimer !== null) { clearTimeout(zoomTimer); }
    zoomTimer = setTimeout(function () {
      zoomTimer = null;
      if (reads.size() > 0) { send(P.Messages.zoomed()); }
    }, 300);
  });

  // ---- single DOM markers: search result and route ends --------------------------

  function iconFromDrawn(drawn, className) {
    return L.icon({
      iconUrl: drawn.image.toDataURL('image/png'),
      iconSize: [drawn.width, drawn.height],
      iconAnchor: [drawn.anchorX, drawn.anchorY],
      popupAnchor: [0, -drawn.anchorY + 4],
      className: className
    });
  }

  var createMarker = null;
  var memorizedView = null;
  var routeFrom = null;
  var routeTo = null;

  function routeMarker(current, lon, lat, colour, letter, title) {
    var ll = latLng(lon, lat);
    if (current) {
      current.setLatLng(ll);
      return current;
    }
    return L.marker(ll, {
      icon: iconFromDrawn(Icons.letterPin(colour, letter), 'qev-route-pin'),
      title: title,
      keyboard: false,
      zIndexOffset: 900
    }).addTo(map);
  }

  // ---- areas ---------------------------------------------------------------------

  var NEW_AREA_ID = 'NUEVA';
  var DEFAULT_RADIUS = 100;   // metres, for a circle known by its centre only
  var colours = { fill: '#3388FF', border: '#1F74EB' };
  var areas = new Map();
  var editMode = false;

  function areaStyle(area) {
    return {
      color: area.border, weight: 3, opacity: 0.9,
      fillColor: area.fill, fillOpacity: area.kind === 'path' ? 0 : 0.25,
      interactive: false
    };
  }

  // Circles travel as their centre followed by one point on the rim.
  function circleFromPoints(points) {
    var centre = points[0];
    var radius = 0;
    for (var i = 1; i < points.length; i++) {
      radius += map.distance([centre.lat, centre.lon], [points[i].lat, points[i].lon]);
    }
    radius = points.length > 1 ? radius / (points.length - 1) : DEFAULT_RADIUS;
    return { centre: centre, radius: radius > 0 ? radius : DEFAULT_RADIUS };
  }

  function circlePoints(centre, radius) {
    var lat = centre.lat;
    // Metres per degree on Leaflet's sphere, so that the rim gives back the radius.
    var dLon = radius / (L.CRS.Earth.R * Math.PI / 180 * Math.max(0.01, Math.cos(lat * Math.PI / 180)));
    return [{ lat: lat, lon: centre.lng === undefined ? centre.lon : centre.lng },
      { lat: lat, lon: (centre.lng === undefined ? centre.lon : centre.lng) + dLon }];
  }

  function shapeFor(area) {
    var style = areaStyle(area);
    if (area.kind === 'circle') {
      var c = circleFromPoints(area.points);
      style.radius = c.radius;
      return L.circle([c.centre.lat, c.centre.lon], style);
    }
    var lls = area.points.map(function (p) { return [p.lat, p.lon]; });
    return area.kind === 'path' ? L.polyline(lls, style) : L.polygon(lls, style);
  }

  function addArea(id, kind, points, fill, border) {
    removeAreaById(id);
    var area = { id: id, kind: kind, points: points, fill: fill, border: border, handles: [] };
    area.shape = shapeFor(area).addTo(map);
    areas.set(id, area);
    if (editMode && id !== NEW_AREA_ID) { addHandles(area); }
    return area;
  }

  function removeAreaById(id) {
    var area = areas.get(id);
    if (!area) { return; }
    removeHandles(area);
    map.removeLayer(area.shape);
    areas.delete(id);
  }

  function currentPoints(area) {
    if (area.kind === 'circle') {
      return circlePoints(area.shape.getLatLng(), area.shape.getRadius());
    }
    var lls = area.shape.getLatLngs();
    if (area.kind === 'area') { lls = lls[0]; }
    return lls.map(function (ll) { return { lat: ll.lat, lon: ll.lng }; });
  }

  function handle(ll, onDrag, onEnd) {
    var h = L.marker(ll, {
      draggable: true,
      keyboard: false,
      zIndexOffset: 1000,
      icon: L.divIcon({ className: 'qev-handle', iconSize: [12, 12] })
    });
    h.on('drag', onDrag);
    h.on('dragend', onEnd);
    return h.addTo(map);
  }

  function reportEdit(area) {
    area.points = currentPoints(area);
    send(P.Messages.areaEdited(area.id, area.points));
  }

  function addHandles(area) {
    removeHandles(area);
    if (area.kind === 'circle') {
      var centre = area.shape.getLatLng();
      var rimPoint = circlePoints(centre, area.shape.getRadius())[1];
      var rim = null;
      var mid = handle(centre, function () {
        var before = area.shape.getLatLng();
        var now = mid.getLatLng();
        area.shape.setLatLng(now);
        var r = rim.getLatLng();
        rim.setLatLng([r.lat + now.lat - before.lat, r.lng + now.lng - before.lng]);
      }, function () { reportEdit(area); });
      rim = handle([rimPoint.lat, rimPoint.lon], function () {
        area.shape.setRadius(Math.max(1, map.distance(area.shape.getLatLng(), rim.getLatLng())));
      }, function () { reportEdit(area); });
      area.handles = [mid, rim];
      return;
    }
    var lls = area.shape.getLatLngs();
    if (area.kind === 'area') { lls = lls[0]; }
    area.handles = lls.map(function (ll, i) {
      var h = handle(ll, function () {
        lls[i] = h.getLatLng();
        area.shape.setLatLngs(area.kind === 'area' ? [lls] : lls);
      }, function () { reportEdit(area); });
      return h;
    });
  }

  function removeHandles(area) {
    area.handles.forEach(function (h) { map.removeLayer(h); });
    area.handles = [];
  }

  // ---- drawing new areas, routes and circles -------------------------------------------

  var drawing = null;
  var SNAP = 10;   // pixels: a click this near the first or last point ends the drawing

  var toolbar = L.DomUtil.create('div', 'qev-drawbar', map.getContainer());
  L.DomEvent.disableClickPropagation(toolbar);
  L.DomEvent.disableScrollPropagation(toolbar);
  var toolbarHint = L.DomUtil.create('span', 'qev-drawbar-hint', toolbar);
  var SWATCHES = ['#3388FF', '#E53935', '#43A047', '#FB8C00', '#8E24AA', '#00ACC1', '#FDD835', '#6D4C41'];
  SWATCHES.forEach(function (colour) {
    var b = L.DomUtil.create('button', 'qev-swatch', toolbar);
    b.type = 'button';
    b.title = colour;
    b.style.background = colour;
    b.addEventListener('click', function () {
      colours = { fill: colour, border: P.borderColour(colour) };
      if (drawing) { styleDrawing(); }
      send(P.Messages.areaColour(colour));
    });
  });
  var cancelButton = L.DomUtil.create('button', 'qev-button', toolbar);
  cancelButton.type = 'button';
  cancelButton.textContent = 'Cancelar';
  cancelButton.addEventListener('click', function () {
    if (drawing) {
      endDrawing();
      send(P.Messages.drawingCancelled());
    }
  });

  var HINTS = {
    area: 'Pulse en el mapa para marcar los vértices del área; doble clic o pulse el primero para terminar. Esc cancela.',
    path: 'Pulse en el mapa para marcar los puntos de la ruta; doble clic o pulse el último para terminar. Esc cancela.',
    circle: 'Pulse el centro del círculo y después un punto del borde. Esc cancela.'
  };

  function startDrawing(kind) {
    endDrawing();
    map.closePopup();
    drawing = { kind: kind, points: [], shape: null, guide: null };
    toolbarHint.textContent = HINTS[kind];
    toolbar.style.display = 'flex';
    map.getContainer().classList.add('qev-drawing');
  }

  function endDrawing() {
    if (!drawing) { return; }
    if (drawing.shape) { map.removeLayer(drawing.shape); }
    if (drawing.guide) { map.removeLayer(drawing.guide); }
    drawing = null;
    toolbar.style.display = 'none';
    map.getContainer().classList.remove('qev-drawing');
  }

  function styleDrawing() {
    var style = { color: colours.border, fillColor: colours.fill };
    if (drawing.shape) { drawing.shape.setStyle(style); }
    if (drawing.guide) { drawing.guide.setStyle({ color: colours.border }); }
  }

  function drawingLatLngs() {
    return drawing.points.map(function (p) { return [p.lat, p.lon]; });
  }

  function redrawDrawing(mouse) {
    var style = {
      color: colours.border, weight: 3, fillColor: colours.fill,
      fillOpacity: drawing.kind === 'path' ? 0 : 0.2, interactive: false
    };
    if (drawing.kind === 'circle') {
      if (drawing.points.length === 0) { return; }
      var centre = [drawing.points[0].lat, drawing.points[0].lon];
      var radius = mouse ? map.distance(centre, mouse) : 1;
      if (!drawing.shape) {
        style.radius = radius;
        drawing.shape = L.circle(centre, style).addTo(map);
      } else {
        drawing.shape.setRadius(Math.max(1, radius));
      }
      return;
    }
    var lls = drawingLatLngs();
    if (!drawing.shape) {
      drawing.shape = (drawing.kind === 'path' ? L.polyline(lls, style) : L.polygon(lls, style)).addTo(map);
    } else {
      drawing.shape.setLatLngs(lls);
    }
    if (mouse && lls.length > 0) {
      var guideLls = [lls[lls.length - 1], mouse];
      if (drawing.kind === 'area' && lls.length > 1) { guideLls.push(lls[0]); }
      if (!drawing.guide) {
        drawing.guide = L.polyline(guideLls, { color: colours.border, weight: 2, dashArray: '6 6', interactive: false }).addTo(map);
      } else {
        drawing.guide.setLatLngs(guideLls);
      }
    }
  }

  function nearPoint(e, p) {
    return map.latLngToContainerPoint([p.lat, p.lon]).distanceTo(e.containerPoint) <= SNAP;
  }

  function drawingClick(e) {
    var pts = drawing.points;
    var point = { lat: e.latlng.lat, lon: e.latlng.lng };
    if (drawing.kind === 'circle') {
      if (pts.length === 0) {
        pts.push(point);
        redrawDrawing(e.latlng);
      } else if (!nearPoint(e, pts[0])) {
        var centre = L.latLng(pts[0].lat, pts[0].lon);
        finishDrawing(circlePoints(centre, map.distance(centre, e.latlng)));
      }
      return;
    }
    if (pts.length > 0 && nearPoint(e, pts[pts.length - 1])) {
      // A click on the last point ends a route; on an area it is a double click's echo.
      if (drawing.kind === 'path' && pts.length >= 2) { finishDrawing(pts.slice()); }
      return;
    }
    if (drawing.kind === 'area' && pts.length >= 3 && nearPoint(e, pts[0])) {
      finishDrawing(pts.slice());
      return;
    }
    pts.push(point);
    redrawDrawing(e.latlng);
  }

  function drawingDoubleClick() {
    var pts = drawing.points;
    if (drawing.kind === 'area' && pts.length >= 3) {
      finishDrawing(pts.slice());
    } else if (drawing.kind === 'path' && pts.length >= 2) {
      finishDrawing(pts.slice());
    }
  }

  // The finished drawing stays on the map as area NUEVA until the program
  // removes it, and goes to the program.
  function finishDrawing(points) {
    var kind = drawing.kind;
    endDrawing();
    addArea(NEW_AREA_ID, kind, points, colours.fill, colours.border);
    send(P.Messages.drawingFinished(kind, points));
  }

  function stopDrawing(kind) {
    if (drawing && drawing.kind === kind) { endDrawing(); }
  }

  map.on('mousemove', function (e) {
    if (drawing) { redrawDrawing(e.latlng); }
  });

  document.addEventListener('keydown', function (e) {
    if (!drawing) { return; }
    if (e.key === 'Escape') {
      endDrawing();
      send(P.Messages.drawingCancelled());
    } else if (e.key === 'Backspace' && drawing.kind !== 'circle' && drawing.points.length > 0) {
      drawing.points.pop();
      redrawDrawing(null);
      e.preventDefault();
    }
  });

  // ---- functions the program calls ------------------------------------------------

  define('jumpTo', function (lon, lat, zoom) {
    var ll = latLng(lon, lat);
    var z = Math.round(num(zoom));
    programView(function () {
      if (z < 0) {
        map.setView(ll, map.getZoom());
      } else {
        map.setView(ll, Math.max(map.getMinZoom(), Math.min(map.getMaxZoom(), z)));
      }
    });
  });

  var scaleLine = null;
  define('showScaleLine', function () {
    if (!scaleLine) { scaleLine = L.control.scale({ imperial: false, position: 'bottomleft' }).addTo(map); }
  });

  // Vehicles gathered aside between beginActualPositions and
  // endActualPositions; null outside.
  var gathering = null;

  define('clearActualPositions', function () {
    gathering = null;
    releasePopup(vehicles);
    vehicles.clear();
    markDirty();
  });

  define('beginActualPositions', function () {
    gathering = [];
  });

  // A run of vehicles: the pictures by index, the row of the first read, and
  // [plate, lon, lat, picture index, ...]; popups are asked for when opened.
  // A read that cannot be drawn is left out, as its own addActualPosition
  // would fail alone.
  define('addActualPositions', function (pictures, firstRow, data) {
    if (!Array.isArray(pictures) || !Array.isArray(data) || data.length % 4 !== 0) {
      throw new RangeError('malformed positions');
    }
    var row = num(firstRow);
    var into = gathering;
    var failed = 0;
    var firstError = null;
    for (var i = 0, n = 0; i < data.length; i += 4, n++) {
      try {
        var pic = data[i + 3];
        if (!(pic >= 0 && pic < pictures.length && pic % 1 === 0)) {
          throw new RangeError('no picture ' + pic);
        }
        var item = makeItem('vehicle', null, data[i + 1], data[i + 2], null, pictures[pic], text(data[i]));
        item.row = row + n;
        if (into) { into.push(item); } else { vehicles.add(item); }
      } catch (e) {
        failed++;
        firstError = firstError || (e && e.message ? e.message : String(e));
      }
    }
    if (!into) { markDirty(); }
    if (failed > 0) { note('addActualPositions: ' + failed + ' sin dibujar: ' + firstError); }
  });

  define('endActualPositions', function () {
    if (!gathering) { return; }
    releasePopup(vehicles);
    vehicles.replaceAll(gathering);
    gathering = null;
    markDirty();
  });

  // The popup the page asked for (POSI_POPUP) of a vehicle it holds.
  define('setActualPositionPopup', function (row, plate, html) {
    var at = num(row);
    var label = text(plate);
    var item = vehicles.items[at];
    if (!item || item.row !== at) {
      item = vehicles.items.find(function (it) { return it.row === at; });
    }
    if (!item || item.label !== label) { return; }
    item.html = text(html);
    if (popupItem === item) { popup.setContent(popupContent(item)); }
  });

  // The last argument repeats the plate.
  define('addActualPosition', function (plate, lon, lat, html, picturePath) {
    vehicles.add(makeItem('vehicle', null, lon, lat, html, picturePath, text(plate)));
    markDirty();
  });

  define('onlyVisibleThisVehicle', function (plate) {
    var only = text(plate);
    vehicles.setFilter(only ? function (item) { return item.label === only; } : null);
    markDirty();
  });

  define('highlightPlate', function (plate) {
    highlighted = text(plate);
    markDirty();
  });

  define('clearDestinations', function () {
    releasePopup(places);
    places.clear();
    markDirty();
  });

  define('addDestination', function (id, lon, lat, html, picturePath, description) {
    places.add(makeItem('place', text(id), lon, lat, html, picturePath, description));
    markDirty();
  });

  define('clearGPSReads', function () {
    releasePopup(reads);
    reads.clear();
    track.reset();
    routeShown = false;
    markDirty();
  });

  // One drawing path for both calls: a read of the track becomes a canvas item.
  function addReadItem(r) {
    var item = makeItem('read', r.id, r.lon, r.lat, r.html, r.path, r.plate);
    item.row = r.row;
    item.read = r.read;
    item.readLabel = r.read.title;
    reads.add(item);
  }

  define('addGPSRead', function (plate, lon, lat, html, picturePath, readId) {
    addReadItem(track.one(text(plate), lon, lat, text(html), text(picturePath), readId, reads.size()));
    markDirty();
  });

  // The track is drawn once its route line is asked for (printRouteLine,
  // which the program sends after the last stretch), not after each stretch.
  define('addGPSReads', function (plate, pictures, firstRow, data) {
    track.stretch(text(plate), pictures, firstRow, data).forEach(addReadItem);
  });

  // The popup the page asked for (READ_POPUP) of a read it holds.
  define('setGPSReadPopup', function (readId, html) {
    var item = reads.get(Number(readId));
    if (!item) { return; }
    item.html = text(html);
    if (popupItem === item) { popup.setContent(popupContent(item)); }
  });

  define('printRouteLine', function () {
    routeShown = true;
    markDirty();
  });

  define('gotoGPSRead', function (readId) {
    var item = reads.get(Number(readId));
    if (!item) { return; }
    programView(function () {
      map.setView([item.lat, item.lon], Math.max(map.getZoom(), 15));
    });
    openPopup(item, true);
  });

  define('setCreateRouteMode', function (on) {
    createRouteMode = on === true || on === 'true';
    if (createRouteMode) { manualTrack.reset(); }
    map.getContainer().classList.toggle('qev-create-reads', createRouteMode);
  });

  define('defaultColorsAreas', function (fill, border) {
    var f = P.normalizeColour(fill);
    if (!f) { throw new RangeError('not a colour: ' + fill); }
    colours = { fill: f, border: P.normalizeColour(border) || P.borderColour(f) };
    if (drawing) { styleDrawing(); }
  });

  define('createNewArea', function () { startDrawing('area'); });
  define('createNewPath', function () { startDrawing('path'); });
  define('createNewCircle', function () { startDrawing('circle'); });
  define('cancelNewArea', function () { stopDrawing('area'); });
  define('cancelNewPath', function () { stopDrawing('path'); });
  define('cancelNewCircle', function () { stopDrawing('circle'); });
  define('stopNewAreaCreation', function () { stopDrawing('area'); });
  define('stopNewPathCreation', function () { stopDrawing('path'); });
  define('stopNewCircleCreation', function () { stopDrawing('circle'); });

  var AREA_KINDS = { A: 'area', P: 'circle', R: 'path' };
  define('loadArea', function (id, polygon, unused, kindLetter) {
    var kind = AREA_KINDS[text(kindLetter).toUpperCase()] || 'path';
    var points = P.parseHostPolygon(polygon);
    if (points.length === 0) {
      removeAreaById(text(id));
      note('loadArea: el área ' + text(id) + ' no tiene puntos.');
      return;
    }
    addArea(text(id), kind, points, colours.fill, colours.border);
  });

  define('removeArea', function (id) { removeAreaById(text(id)); });

  define('removeAllAreas', function () {
    Array.from(areas.keys()).forEach(removeAreaById);
  });

  define('enableEditAreaMode', function () {
    editMode = true;
    areas.forEach(function (area) {
      if (area.id !== NEW_AREA_ID) { addHandles(area); }
    });
  });

  define('disableEditAreaMode', function () {
    editMode = false;
    areas.forEach(removeHandles);
  });

  define('addVoiceNote', function (mediaId, lon, lat, html, picturePath, title) {
    voiceNotes.add(makeItem('voice', text(mediaId), lon, lat, html, picturePath, title));
    markDirty();
  });

  define('showVoiceNotes', function () {
    voiceNotes.setHidden(false);
    markDirty();
  });

  // Hidden notes are forgotten: the program adds them all again before showing.
  define('hideVoiceNotes', function () {
    releasePopup(voiceNotes);
    voiceNotes.clear();
    voiceNotes.setHidden(true);
    markDirty();
  });

  define('memorizePosition', function () {
    memorizedView = { centre: map.getCenter(), zoom: map.getZoom() };
  });

  define('clearMemorizedPosition', function () {
    memorizedView = null;
  });

  define('moveCreateDestinationMarker', function (lon, lat, html) {
    var ll = latLng(lon, lat);
    if (!createMarker) {
      createMarker = L.marker(ll, {
        icon: iconFromDrawn(Icons.letterPin('#f28c28', ''), 'qev-search-pin'),
        draggable: true,
        keyboard: false,
        zIndexOffset: 1000
      }).addTo(map);
    } else {
      createMarker.setLatLng(ll);
    }
    var box = document.createElement('div');
    box.className = 'qev-popup';
    box.innerHTML = text(html);
    createMarker.unbindPopup();
    createMarker.bindPopup(box, { maxWidth: 420, minWidth: 160 });
    programView(function () {
      map.setView(ll, Math.max(map.getZoom(), 16));
    });
    createMarker.openPopup();
  });

  // Closing the search result takes the map back to where it was before it.
  define('hideCreateDestinationMarker', function () {
    if (createMarker) {
      map.removeLayer(createMarker);
      createMarker = null;
    }
    if (memorizedView) {
      var view = memorizedView;
      memorizedView = null;
      programView(function () { map.setView(view.centre, view.zoom); });
    }
  });

  define('getLatOfCreateDestinationMarker', function () {
    return createMarker ? P.formatNumber(createMarker.getLatLng().lat) : '';
  });

  define('getLonOfCreateDestinationMarker', function () {
    return createMarker ? P.formatNumber(createMarker.getLatLng().lng) : '';
  });

  define('sendMsgToQEVTRAK', function (message) {
    send(P.MARKER + text(message));
  });

  define('clearRouteCalc', function () {
    if (routeFrom) { map.removeLayer(routeFrom); routeFrom = null; }
    if (routeTo) { map.removeLayer(routeTo); routeTo = null; }
  });

  define('moveRouteFromMarker', function (lon, lat) {
    routeFrom = routeMarker(routeFrom, lon, lat, '#2e9e44', 'A', 'Inicio de la ruta');
  });

  define('moveRouteToMarker', function (lon, lat) {
    routeTo = routeMarker(routeTo, lon, lat, '#d23b2f', 'B', 'Fin de la ruta');
  });

  // The read layer as the program names it.
  root.layer_GPS = {
    getDataExtent: function () {
      var e = reads.extent();
      return e ? L.latLngBounds([e.south, e.west], [e.north, e.east]) : null;
    }
  };
  root.map = map;

  // Lists for tests and the program: what it may call, what popups may call.
  root.qevPageFunctions = P.HOST_FUNCTIONS.slice();
  root.qevPopupFunctions = P.POPUP_FUNCTIONS.slice();
  var missing = P.HOST_FUNCTIONS.concat(P.POPUP_FUNCTIONS).filter(function (name) {
    return typeof root[name] !== 'function';
  });
  if (missing.length > 0) { note('Funciones de la página sin definir: ' + missing.join(', ')); }

  // Counts of what the page holds, for tests and the debug console.
  root.qevPageState = function () {
    return {
      vehicles: vehicles.size(), places: places.size(), reads: reads.size(),
      voiceNotes: voiceNotes.size(), areas: areas.size, routeShown: routeShown,
      drawing: drawing ? drawing.kind : '', editMode: editMode, createRouteMode: createRouteMode,
      channelOpen: queue.isOpen(), pendingMessages: queue.pending.length,
      markerDraws: markerDraws, drawnVehicles: drawnVehicles, platesWritten: platesWritten,
      lastDrawMs: lastDrawMs
    };
  };

  // Tests draw the markers straight onto the page canvas (false) or through
  // the offscreen canvas (true, where the browser has one) and compare;
  // answers whether the offscreen canvas is used.
  root.qevOffscreenMarkers = function (on) {
    useOffscreen = !!on && typeof root.OffscreenCanvas === 'function';
    markerCanvas.redraw();
    return useOffscreen;
  };

  // The program may also open the channel itself once it has added qwebchannel.js.
  root.qevConnect = connectChannel;

  // ---- ready -------------------------------------------------------------------------

  send(P.Messages.finishInit());
  if (!connectChannel()) {
    // qwebchannel.js may arrive after this script (added by the program once
    // the document is ready): try again for a few seconds.
    var tries = 0;
    var retry = setInterval(function () {
      if (connectChannel() || ++tries >= 40) { clearInterval(retry); }
    }, 250);
  }
}(this));
