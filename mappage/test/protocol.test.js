'use strict';
// Texts the page sends to the program and reads from it.
const test = require('node:test');
const assert = require('node:assert/strict');
const P = require('../qevpage.js');

test('every message is the marker, a ten-character command and its payload', () => {
  const M = P.Messages;
  const cases = [
    [M.finishInit(), 'QEVJS_FINISHINIT'],
    [M.selectPlate('1234 ABC'), 'QEVJS_SELE_PLATE1234 ABC'],
    [M.popupVehicle(120.4, 45.6, '1234 ABC'), 'QEVJS_POPUP_VEHI120 46 1234 ABC'],
    [M.popupPlace(3, 4, '17'), 'QEVJS_POPUP_DEST3 4 17'],
    [M.popupVoice(3, 4, '8F2A'), 'QEVJS_POPUP_VOIC3 4 8F2A'],
    [M.popupMap(120, 45, 40.4167, -3.7037), 'QEVJS_MAP__POPUP120 45 40.4167 -3.7037'],
    [M.popupMultiple(10, 20, ['d17', 'm8F2A', 'v1234ABC']), 'QEVJS_POPUPMULTISEL10 20|d17|m8F2A|v1234ABC'],
    [M.editPlace('17'), 'QEVJS_EDIT_DESTI17'],
    [M.placeClick('17'), 'QEVJS_DEST_CLICK17'],
    [M.drawingFinished('area', [{ lat: 43.4, lon: -8.25 }, { lat: 43.41, lon: -8.3 }]),
      'QEVJS_AREA_ADDEDx-8.25y43.4;x-8.3y43.41'],
    [M.drawingFinished('circle', [{ lat: 1, lon: 2 }]), 'QEVJS_CIRCLE_ADDx2y1'],
    [M.drawingFinished('path', [{ lat: 1, lon: 2 }]), 'QEVJS_PATH_ADDEDx2y1'],
    [M.drawingCancelled(), 'QEVJS_AREA_ADD_C'],
    [M.areaColour('#E53935'), 'QEVJS_AREA_COLOR#E53935'],
    [M.areaEdited('A-1', [{ lat: 43.4, lon: -8.25 }]), 'QEVJS_ARE_EDITEDA-1/SEP/x-8.25y43.4'],
    [M.playVoice('8F2A'), 'QEVJS_PLAY_VOICE8F2A'],
    [M.zoomed(), 'QEVJS_ZOOOOOOOOM'],
    [M.text('hola'), 'QEVJS_ISONLYTEXThola'],
    [M.manualRead(5, 6, 40.5, -3.25, { speed: 50, distance: 1.23456, minutes: 7 }),
      'QEVJS_CREATEGPSR5 6 40.5 -3.25 50 1.235 7']
  ];
  for (const [got, want] of cases) {
    assert.equal(got, want);
    assert.match(got.substring(6, 16), /^[A-Z_]{10}$/, got);
  }
  assert.throws(() => P.messageText('SHORT'), RangeError);
});

test('numbers travel with a point, without exponents or stray zeros', () => {
  const cases = [[-3.7, '-3.7'], [40.12, '40.12'], [0, '0'], [-0, '0'], [1e-7, '0'], [-0.0000001, '0'],
    [12.3456789, '12.345679'], [100, '100'], ['7.50', '7.5']];
  for (const [value, want] of cases) { assert.equal(P.formatNumber(value), want, String(value)); }
  assert.throws(() => P.formatNumber(NaN), RangeError);
  assert.throws(() => P.formatNumber('abc'), RangeError);
});

test('several-items entries are tagged and cannot break the list', () => {
  assert.equal(P.multiItem('voice', '8F2A'), 'm8F2A');
  assert.equal(P.multiItem('place', '17'), 'd17');
  // A plate travels as it stands: the program reads it whole.
  assert.equal(P.multiItem('vehicle', '1234 ABC'), '1234 ABC');
  assert.equal(P.multiItem('vehicle', 'A|B'), 'A B');
});

test('the program\'s polygon text is read point by point, bad items dropped', () => {
  assert.deepEqual(P.parseHostPolygon('43.4000015258789|-8.25;43.41|-8.3'),
    [{ lat: 43.4000015258789, lon: -8.25 }, { lat: 43.41, lon: -8.3 }]);
  assert.deepEqual(P.parseHostPolygon(''), []);
  assert.deepEqual(P.parseHostPolygon(undefined), []);
  // Trailing separator, missing half, comma decimals, words, out of range.
  assert.deepEqual(P.parseHostPolygon('1|2;;3;4,5|6;x|7;91|0;8|181;-1.5|+2.5;'),
    [{ lat: 1, lon: 2 }, { lat: -1.5, lon: 2.5 }]);
});

test('page polygon text round-trips through the program\'s reading rules', () => {
  // The program reads each item "x<lon>y<lat>" with a point as separator.
  const points = [{ lat: 43.4, lon: -8.25 }, { lat: -0.000001, lon: 179.999999 }];
  const items = P.polygonText(points).split(';');
  const back = items.map((item) => {
    const m = /^x([^y]+)y(.+)$/.exec(item);
    return { lat: Number(m[2]), lon: Number(m[1]) };
  });
  assert.deepEqual(back, points);
  assert.equal(P.polygonText([]), '');
});

test('colours: normalised fill and the shifted border', () => {
  assert.equal(P.normalizeColour('#ff0000'), '#FF0000');
  assert.equal(P.normalizeColour('00ff7f'), '#00FF7F');
  for (const bad of ['', '#12345', 'GGGGGG', null, '#1234567']) { assert.equal(P.normalizeColour(bad), null); }
  // |c - 20| per channel: 0 becomes 20 (0x14), 255 becomes 235 (0xEB), 20 becomes 0.
  assert.equal(P.borderColour('#00FF14'), '#14EB00');
  assert.equal(P.borderColour('nonsense'), null);
});

test('manual reads: a trip starts at zero, later clicks follow from the leg', () => {
  const track = new P.ManualReadTrack(50);
  assert.deepEqual(track.next(40, -3), { speed: 0, distance: 0, minutes: 0 });
  // 0.1 degree of latitude is about 11.1 km: 13 minutes at 50 km/h.
  const second = track.next(40.1, -3);
  assert.equal(second.speed, 50);
  assert.equal(second.minutes, 13);
  assert.ok(Math.abs(second.distance - 11.12) < 0.01, String(second.distance));
  // A click on the same spot still moves the clock; a long leg stays below an hour.
  assert.equal(track.next(40.1, -3).minutes, 1);
  const far = track.next(42, -3);
  assert.equal(far.minutes, 59);
  assert.ok(far.distance > 200);
  track.reset();
  assert.equal(track.next(42, -3).minutes, 0);
});

test('messages wait until the channel opens and then leave in order', () => {
  const queue = new P.MessageQueue();
  queue.send('QEVJS_FINISHINIT');
  queue.send('QEVJS_SELE_PLATE1');
  assert.equal(queue.isOpen(), false);
  assert.equal(queue.open({}), false, 'an object without pageMessage does not open it');
  const got = [];
  assert.equal(queue.open({ pageMessage: (t) => got.push(t) }), true);
  queue.send('QEVJS_SELE_PLATE2');
  assert.deepEqual(got, ['QEVJS_FINISHINIT', 'QEVJS_SELE_PLATE1', 'QEVJS_SELE_PLATE2']);
  assert.equal(queue.pending.length, 0);
});

test('the web channel is used when Qt provides it, and only then', () => {
  const queue = new P.MessageQueue();
  queue.send('QEVJS_FINISHINIT');
  assert.equal(P.connectWebChannel({}, queue), false);
  assert.equal(P.connectWebChannel({ qt: {} , QWebChannel: function () {} }, queue), false);
  assert.equal(queue.isOpen(), false);

  const got = [];
  let transportSeen = null;
  const scope = {
    qt: { webChannelTransport: { name: 'transport' } },
    QWebChannel: function (transport, ready) {
      transportSeen = transport;
      // Qt calls back once the objects are known, possibly later.
      setImmediate(() => ready({ objects: { qevHost: { pageMessage: (t) => got.push(t) } } }));
    }
  };
  assert.equal(P.connectWebChannel(scope, queue, 'qevHost'), true);
  assert.equal(transportSeen, scope.qt.webChannelTransport);
  queue.send('QEVJS_ZOOOOOOOOM');
  return new Promise((resolve) => setImmediate(() => {
    assert.deepEqual(got, ['QEVJS_FINISHINIT', 'QEVJS_ZOOOOOOOOM']);
    resolve();
  }));
});

test('pictures: program paths become file addresses, known names get drawings', () => {
  const urls = [
    ['qev.jpg', null], ['QEV.JPG', null], ['', null], [undefined, null],
    ['/tmp/qevtrak/icono 1.png', 'file:///tmp/qevtrak/icono%201.png'],
    ['C:/Program Files/Qevtrak/Iconos/stop.png', 'file:///C:/Program%20Files/Qevtrak/Iconos/stop.png'],
    ['C:\\Iconos\\stop.png', 'file:///C:/Iconos/stop.png'],
    ['images/x.png', 'images/x.png']
  ];
  for (const [path, want] of urls) { assert.equal(P.pictureUrl(path), want, String(path)); }

  const styles = [
    ['/i/gps_lugar.png', 'place:plain'],
    ['/i/gps_lugar_amarillo.png', 'place:yellow'],
    ['/i/gps_lugar_verde.png', 'place:green'],
    ['/i/gps_lugar_verde_resaltado.png', 'place:green:highlight'],
    ['/i/gps_lugar_amarillo_verde.png', 'place:yellow-green'],
    ['C:\\i\\GPS_LUGAR_AMARILLO_VERDE_RESALTADO.PNG', 'place:yellow-green:highlight'],
    ['/i/nav_right_green.png', 'read:start'],
    ['/i/stop.png', 'read:stop'],
    ['/i/marker_rounded_light_blue.png', 'read:plain'],
    ['/i/microphone2.bmp', 'voice'],
    ['/i/pin_orange.png', 'pin:orange'],
    ['/tmp/camion.png', null],
    ['/i/gps_lugar_rojo.png', null]
  ];
  for (const [path, want] of styles) { assert.equal(P.pictureStyle(path), want, path); }
});
