/*
 * Protocol of the map page with the program: the names of the functions the
 * program calls, the messages the page sends back and their text formats, and
 * the queue that holds messages until the web channel to the program is open.
 *
 * No DOM and no Leaflet here, so that node's test runner can load it as well
 * as the page (as the global QevPage).
 */
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory();
  } else {
    root.QevPage = factory();
  }
}(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // Every message starts with this marker; the program looks for it.
  var MARKER = 'QEVJS_';
  var COMMAND_LENGTH = 10;

  // Functions the program calls in the page. All must exist once the page has
  // loaded; the program also runs "map.zoomToExtent(layer_GPS.getDataExtent());".
  var HOST_FUNCTIONS = [
    'jumpTo', 'showScaleLine',
    'clearActualPositions', 'addActualPosition', 'onlyVisibleThisVehicle', 'highlightPlate',
    'beginActualPositions', 'addActualPositions', 'endActualPositions', 'setActualPositionPopup',
    'clearDestinations', 'addDestination', 'hideCreateDestinationMarker',
    'clearGPSReads', 'addGPSRead', 'addGPSReads', 'setGPSReadPopup', 'printRouteLine', 'gotoGPSRead', 'setCreateRouteMode',
    'defaultColorsAreas',
    'createNewArea', 'createNewPath', 'createNewCircle',
    'cancelNewArea', 'cancelNewPath', 'cancelNewCircle',
    'stopNewAreaCreation', 'stopNewPathCreation', 'stopNewCircleCreation',
    'loadArea', 'removeArea', 'removeAllAreas', 'enableEditAreaMode', 'disableEditAreaMode',
    'addVoiceNote', 'showVoiceNotes', 'hideVoiceNotes',
    'memorizePosition', 'moveCreateDestinationMarker',
    'clearRouteCalc', 'moveRouteFromMarker', 'moveRouteToMarker'
  ];

  // Functions that the popup HTML supplied by the program calls.
  var POPUP_FUNCTIONS = [
    'sendMsgToQEVTRAK', 'clearMemorizedPosition', 'getLatOfCreateDestinationMarker',
    'getLonOfCreateDestinationMarker', 'hideCreateDestinationMarker'
  ];

  // Commands the page sends (each exactly ten characters).
  var Commands = {
    finishInit: 'FINISHINIT',
    selectPlate: 'SELE_PLATE',
    popupVehicle: 'POPUP_VEHI',
    popupPlace: 'POPUP_DEST',
    popupVoice: 'POPUP_VOIC',
    popupMap: 'MAP__POPUP',
    popupMultiple: 'POPUPMULTI',
    editPlace: 'EDIT_DESTI',
    placeClick: 'DEST_CLICK',
    createPlace: 'CREATE_DES',
    areaAdded: 'AREA_ADDED',
    circleAdded: 'CIRCLE_ADD',
    pathAdded: 'PATH_ADDED',
    drawingCancelled: 'AREA_ADD_C',
    areaColour: 'AREA_COLOR',
    areaEdited: 'ARE_EDITED',
    playVoice: 'PLAY_VOICE',
    zoomed: 'ZOOOOOOOOM',
    text: 'ISONLYTEXT',
    manualRead: 'CREATEGPSR',
    readPopup: 'READ_POPUP',
    positionPopup: 'POSI_POPUP'
  };

  // Head of the several-items payload; the program skips these three characters.
  var MULTI_HEAD = 'SEL';
  // Separator between the alert identifier and the polygon of ARE_EDITED.
  var EDIT_SEPARATOR = '/SEP/';

  // Decimal text with a point, at most six decimals (about 0.1 m), never in
  // exponent form: "-3.7037", "40.4", "0".
  function formatNumber(value, decimals) {
    var n = Number(value);
    if (!isFinite(n)) { throw new RangeError('not a finite number: ' + value); }
    var text = n.toFixed(decimals === undefined ? 6 : decimals);
    if (text.indexOf('.') >= 0) { text = text.replace(/0+$/, '').replace(/\.$/, ''); }
    if (text === '-0') { text = '0'; }
    return text;
  }

  // Screen positions travel as whole pixels.
  function formatPixel(value) {
    return String(Math.round(Number(value) || 0));
  }

  // The full text of one message: marker, command, payload.
  function messageText(command, payload) {
    if (typeof command !== 'string' || command.length !== COMMAND_LENGTH) {
      throw new RangeError('a command has ten characters: ' + command);
    }
    return MARKER + command + (payload === undefined || payload === null ? '' : String(payload));
  }

  // Payload fields are separated by single blanks; the last one may hold blanks.
  function fields() {
    return Array.prototype.slice.call(arguments).join(' ');
  }

  var Messages = {
    finishInit: function () { return messageText(Commands.finishInit); },
    selectPlate: function (plate) { return messageText(Commands.selectPlate, plate); },
    popupVehicle: function (x, y, plate) {
      return messageText(Commands.popupVehicle, fields(formatPixel(x), formatPixel(y), plate));
    },
    popupPlace: function (x, y, placeId) {
      return messageText(Commands.popupPlace, fields(formatPixel(x), formatPixel(y), placeId));
    },
    popupVoice: function (x, y, mediaId) {
      return messageText(Commands.popupVoice, fields(formatPixel(x), formatPixel(y), mediaId));
    },
    popupMap: function (x, y, lat, lon) {
      return messageText(Commands.popupMap,
        fields(formatPixel(x), formatPixel(y), formatNumber(lat), formatNumber(lon)));
    },
    // items: strings already tagged by multiItem().
    popupMultiple: function (x, y, items) {
      return messageText(Commands.popupMultiple,
        MULTI_HEAD + formatPixel(x) + ' ' + formatPixel(y) + '|' + items.join('|'));
    },
    editPlace: function (placeId) { return messageText(Commands.editPlace, placeId); },
    placeClick: function (placeId) { return messageText(Commands.placeClick, placeId); },
    drawingFinished: function (kind, points) {
      var command = kind === 'circle' ? Commands.circleAdded
        : kind === 'path' ? Commands.pathAdded : Commands.areaAdded;
      return messageText(command, polygonText(points));
    },
    drawingCancelled: function () { return messageText(Commands.drawingCancelled); },
    areaColour: function (colour) { return messageText(Commands.areaColour, colour); },
    areaEdited: function (areaId, points) {
      return messageText(Commands.areaEdited, areaId + EDIT_SEPARATOR + polygonText(points));
    },
    playVoice: function (mediaId) { return messageText(Commands.playVoice, mediaId); },
    zoomed: function () { return messageText(Commands.zoomed); },
    text: function (text) { return messageText(Commands.text, text); },
    manualRead: function (x, y, lat, lon, read) {
      return messageText(Commands.manualRead, fields(formatPixel(x), formatPixel(y),
        formatNumber(lat), formatNumber(lon), formatNumber(read.speed, 1),
        formatNumber(read.distance, 3), String(read.minutes)));
    },
    // A read's popup opened: its row in the program's track and its identifier.
    readPopup: function (row, readId) {
      return messageText(Commands.readPopup, fields(String(row), String(readId)));
    },
    // A vehicle's popup opened, of a fleet sent in runs: its read's row among
    // the reads sent and its plate.
    positionPopup: function (row, plate) {
      return messageText(Commands.positionPopup, fields(String(row), plate));
    }
  };

  // An item of the several-items popup: "m" + voice note, "d" + place, and a
  // vehicle's plate as it stands (the program takes any other first character
  // as the start of a plate). The program splits the list at "|", so that
  // character cannot travel inside.
  function multiItem(kind, id) {
    var tag = kind === 'voice' ? 'm' : kind === 'place' ? 'd' : '';
    return tag + String(id).replace(/\|/g, ' ');
  }

  // Polygon text sent by the page: "x" + longitude + "y" + latitude per point,
  // points joined by ";". points: [{lat, lon}].
  function polygonText(points) {
    return points.map(function (p) {
      return 'x' + formatNumber(p.lon) + 'y' + formatNumber(p.lat);
    }).join(';');
  }

  // Polygon text sent by the program: latitude "|" longitude per point, points
  // joined by ";". Unreadable items are dropped.
  function parseHostPolygon(text) {
    var points = [];
    String(text === undefined || text === null ? '' : text).split(';').forEach(function (item) {
      var parts = item.split('|');
      if (parts.length !== 2) { return; }
      var lat = parseCoordinate(parts[0]);
      var lon = parseCoordinate(parts[1]);
      if (lat === null || lon === null || Math.abs(lat) > 90 || Math.abs(lon) > 180) { return; }
      points.push({ lat: lat, lon: lon });
    });
    return points;
  }

  function parseCoordinate(text) {
    var t = String(text).trim();
    if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) { return null; }
    var n = Number(t);
    return isFinite(n) ? n : null;
  }

  // "#RRGGBB" from "#RRGGBB" or "RRGGBB" (any case); null for anything else.
  function normalizeColour(text) {
    var m = /^#?([0-9a-fA-F]{6})$/.exec(String(text === undefined || text === null ? '' : text).trim());
    return m ? '#' + m[1].toUpperCase() : null;
  }

  // Border for a fill colour, each channel c becoming |c - 20| (what the
  // program sends as border for its own colours).
  function borderColour(fill) {
    var hex = normalizeColour(fill);
    if (!hex) { return null; }
    var out = '#';
    for (var i = 1; i < 7; i += 2) {
      var c = Math.abs(parseInt(hex.substr(i, 2), 16) - 20);
      out += (c < 16 ? '0' : '') + c.toString(16).toUpperCase();
    }
    return out;
  }

  // Great-circle distance in kilometres.
  function distanceKm(lat1, lon1, lat2, lon2) {
    var rad = Math.PI / 180;
    var dLat = (lat2 - lat1) * rad;
    var dLon = (lon2 - lon1) * rad;
    var a = Math.sin(dLat / 2) * Math.sin(dLat / 2) +
      Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(dLon / 2) * Math.sin(dLon / 2);
    return 6371.0088 * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
  }

  // Values of the reads made by clicking on the map in manual-read mode: the
  // first click starts a trip (speed 0, distance 0, 0 minutes); each later click
  // is reached at `speed` km/h, so its minutes follow from the leg's length,
  // kept between 1 and 59 (the program takes no step of an hour or more), and
  // its distance is the trip's distance so far.
  function ManualReadTrack(speed) {
    this.speed = speed || 50;
    this.reset();
  }
  ManualReadTrack.prototype.reset = function () {
    this.last = null;
    this.distance = 0;
  };
  ManualReadTrack.prototype.next = function (lat, lon) {
    if (!this.last) {
      this.last = { lat: lat, lon: lon };
      return { speed: 0, distance: 0, minutes: 0 };
    }
    var leg = distanceKm(this.last.lat, this.last.lon, lat, lon);
    this.last = { lat: lat, lon: lon };
    this.distance += leg;
    var minutes = Math.min(59, Math.max(1, Math.round(leg / this.speed * 60)));
    return { speed: this.speed, distance: this.distance, minutes: minutes };
  };

  // Messages wait here until the channel to the program is open, then leave in
  // the order they were sent.
  function MessageQueue() {
    this.pending = [];
    this.host = null;
  }
  MessageQueue.prototype.isOpen = function () { return this.host !== null; };
  MessageQueue.prototype.send = function (text) {
    if (this.host) {
      this.host.pageMessage(text);
    } else {
      this.pending.push(text);
    }
  };
  // host: an object with pageMessage(text).
  MessageQueue.prototype.open = function (host) {
    if (!host || typeof host.pageMessage !== 'function') { return false; }
    while (this.pending.length > 0) {
      host.pageMessage(this.pending.shift());
    }
    this.host = host;
    return true;
  };

  // Opens the Qt web channel when the page runs inside the program: Qt provides
  // qt.webChannelTransport and the QWebChannel class (qwebchannel.js). Returns
  // false when they are absent (a plain browser, node), leaving the queue closed.
  function connectWebChannel(scope, queue, objectName) {
    var transport = scope.qt && scope.qt.webChannelTransport;
    if (!transport || typeof scope.QWebChannel !== 'function') { return false; }
    new scope.QWebChannel(transport, function (channel) {
      queue.open(channel.objects[objectName || 'qevHost']);
    });
    return true;
  }

  // File name of a picture path ("C:/a/b/stop.png" gives "stop.png").
  function pictureName(path) {
    var text = String(path === undefined || path === null ? '' : path);
    return text.substring(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }

  // Address to load a picture from, or null for the page's own default vehicle
  // picture ("qev.jpg" or nothing).
  function pictureUrl(path) {
    var text = String(path === undefined || path === null ? '' : path).replace(/\\/g, '/');
    if (text === '' || text.toLowerCase() === 'qev.jpg') { return null; }
    if (/^[A-Za-z]:\//.test(text)) { return 'file:///' + encodeURI(text); }
    if (text.charAt(0) === '/') { return 'file://' + encodeURI(text); }
    return encodeURI(text);
  }

  // The page's own drawing for a picture the program names, chosen by the
  // file name: used while the file loads and when it cannot be loaded.
  // Returns null for names the page does not know (the layer's default).
  var PLACE_COLOURS = { '': 'plain', amarillo: 'yellow', verde: 'green', amarillo_verde: 'yellow-green' };
  function pictureStyle(path) {
    var name = pictureName(path).toLowerCase().replace(/\.[a-z0-9]+$/, '');
    var place = /^gps_lugar(?:_(amarillo_verde|amarillo|verde))?(_resaltado)?$/.exec(name);
    if (place) {
      return 'place:' + PLACE_COLOURS[place[1] || ''] + (place[2] ? ':highlight' : '');
    }
    switch (name) {
      case 'nav_right_green': return 'read:start';
      case 'stop': return 'read:stop';
      case 'marker_rounded_light_blue': return 'read:plain';
      case 'microphone2': return 'voice';
      case 'pin_orange': return 'pin:orange';
      default: return null;
    }
  }

  return {
    MARKER: MARKER,
    pictureStyle: pictureStyle,
    COMMAND_LENGTH: COMMAND_LENGTH,
    HOST_FUNCTIONS: HOST_FUNCTIONS,
    POPUP_FUNCTIONS: POPUP_FUNCTIONS,
    Commands: Commands,
    Messages: Messages,
    MULTI_HEAD: MULTI_HEAD,
    EDIT_SEPARATOR: EDIT_SEPARATOR,
    formatNumber: formatNumber,
    messageText: messageText,
    multiItem: multiItem,
    polygonText: polygonText,
    parseHostPolygon: parseHostPolygon,
    normalizeColour: normalizeColour,
    borderColour: borderColour,
    distanceKm: distanceKm,
    ManualReadTrack: ManualReadTrack,
    MessageQueue: MessageQueue,
    connectWebChannel: connectWebChannel,
    pictureName: pictureName,
    pictureUrl: pictureUrl
  };
}));
