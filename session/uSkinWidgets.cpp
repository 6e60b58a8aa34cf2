/*
 * Draws skin elements and chooses the window and menu backgrounds. Each call looks the element up
 * anew and falls back on the application palette.
 */
#include "session/uSkinWidgets.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <optional>
#include <qdrawutil.h>

void DrawSkinElement(const QString& group, const QString& element, QPainter& painter, int state,
                     int /*imageIndex*/, const QRect& rect) {
    const std::optional<TSkinElement> found = FindUserSkinElement(group, element);
    if (!found || rect.isEmpty())
        return;
    const QImage frame = found->stateImage(state);
    // A state with no picture falls back on the element's colour; with neither, nothing is drawn.
    if (frame.isNull()) {
        if (found->color.isValid())
            painter.fillRect(rect, found->color);
        return;
    }
    // The margin strips keep their natural size and only the middle stretches, so the corners look
    // the same at any size.
    qDrawBorderPixmap(&painter, rect, found->margins, QPixmap::fromImage(frame));
}

QColor GetSkinFormColor() {
    const auto element = FindUserSkinElement(QStringLiteral("Form"), QStringLiteral("FormContent"));
    if (element && element->color.isValid())
        return element->color;
    return QApplication::palette().color(QPalette::Window);
}

QColor GetSkinMenuColor() {
    const auto element = FindUserSkinElement(QStringLiteral("Bars"), QStringLiteral("PopupMenu"));
    if (element && element->color.isValid())
        return element->color;
    // palette("QMenu") gives the palette set for that class name, and the general palette when
    // none was set.
    return QApplication::palette("QMenu").color(QPalette::Window);
}
