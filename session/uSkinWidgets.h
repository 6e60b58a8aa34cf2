#pragma once
// What of the skin needs Qt's widgets: drawing an element with its edges kept,
// and the window and menu backgrounds, which fall back on the widgets' system
// palette. The skin itself is in session/uColors.h.

#include "session/uColors.h"

#include <QColor>
#include <QString>

class QPainter;
class QRect;

// Draws the element's picture for state over rect (its edges kept by the
// margins), or fills rect with its colour when it has no picture; nothing
// without the element. The image index chooses among glyphs, which this
// skin's elements do not have.
void DrawSkinElement(const QString& group, const QString& element, QPainter& painter, int state,
                     int imageIndex, const QRect& rect);

// Background of the system's windows: "Form" / "FormContent" of the skin, else
// the system window colour.
QColor GetSkinFormColor();
// Background of the system's popup menus: "Bars" / "PopupMenu" of the skin,
// else the system menu colour.
QColor GetSkinMenuColor();
