#pragma once
// The two texts of an area's points exchanged with the map page, and the
// kind an area is drawn as.
//
// Page to program: items "x" + longitude + "y" + latitude separated by ";".
// Program to page: items latitude "|" longitude separated by ";".
// Both always use a point as decimal separator, whatever the user's locale.

#include "webservice/WebServiceGPS.h"

#include <QChar>
#include <QString>

// The points of a page text, in text order. Items of three characters or
// fewer, items not starting with "x", items without "y" and items whose
// numbers cannot be read (or do not fit a single-precision value) are
// skipped. Colour 0, type PTNone, no place: the caller sets the type.
WebServiceGPS::TPolygon TextToPolygon(const QString& text);

// Latitude "|" longitude of every point, joined by ";"; empty without points.
// Each number is the stored single-precision value with up to 15 significant
// digits (a latitude stored from 43.4 reads 43.4000015258789).
QString PolygonToText(const WebServiceGPS::TPolygon& polygon);

// How the page draws a polygon: 'A' an area, 'P' a point with a radius (a
// circle), 'R' anything else (a route).
QChar PolygonKindLetter(WebServiceGPS::PolygonType type);
