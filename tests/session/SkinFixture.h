#pragma once
// A small skin written into a temporary folder and registered as "UserSkin"
// for as long as the fixture lives.

#include "session/uColors.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qevtest {

// Colours of the fixture's pictures, one per frame or element.
inline constexpr QRgb kSkinFormColour = 0xFF102030;
inline constexpr QRgb kSkinMenuColour = 0xFFF0E0D0;
inline constexpr QRgb kSkinSelectedHot = 0xFFFF0000;      // state 1
inline constexpr QRgb kSkinSelectedDisabled = 0xFF00FF00; // state 3
inline constexpr QRgb kSkinSelectedOther = 0xFF0000FF;    // states 0 and 2
inline constexpr QRgb kSkinStrip = 0xFF00A0A0;
inline constexpr QRgb kSkinCheck = 0xFF800080;

class ScopedSkin {
public:
    ScopedSkin() {
        const QString folder = dir_.path() + QLatin1Char('/');
        // Four 8 x 6 frames of the selected item, stacked.
        QImage selected(8, 24, QImage::Format_ARGB32);
        const QRgb frames[] = {kSkinSelectedOther, kSkinSelectedHot, kSkinSelectedOther,
                               kSkinSelectedDisabled};
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    selected.setPixel(x, i * 6 + y, frames[i]);
        selected.save(folder + QStringLiteral("sel.png"));
        QImage strip(4, 4, QImage::Format_ARGB32);
        strip.fill(kSkinStrip);
        strip.save(folder + QStringLiteral("strip.png"));
        // A check of one solid square in a transparent frame.
        QImage check(10, 10, QImage::Format_ARGB32);
        check.fill(Qt::transparent);
        for (int y = 3; y < 7; ++y)
            for (int x = 3; x < 7; ++x)
                check.setPixel(x, y, kSkinCheck);
        check.save(folder + QStringLiteral("check.png"));
        QFile file(folder + QStringLiteral("test.skin"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# test skin\n"
                   "Form FormContent color #102030\n"
                   "Bars PopupMenu color #F0E0D0\n"
                   "Bars PopupMenuLinkSelected image sel.png\n"
                   "Bars PopupMenuLinkSelected states 4\n"
                   "Bars PopupMenuLinkSelected margins 0\n"
                   "Bars PopupMenuSideStrip image strip.png\n"
                   "Bars PopupMenuCheck image check.png\n");
        file.close();
        QString error;
        auto painter = TSkinPainter::LoadFromFile(file.fileName(), &error);
        EXPECT_TRUE(painter) << error.toStdString();
        RegisterSkinPainter(QString::fromLatin1(kUserSkinName), painter);
    }
    ~ScopedSkin() { RegisterSkinPainter(QString::fromLatin1(kUserSkinName), nullptr); }
    ScopedSkin(const ScopedSkin&) = delete;
    ScopedSkin& operator=(const ScopedSkin&) = delete;

    QString folder() const { return dir_.path() + QLatin1Char('/'); }

private:
    QTemporaryDir dir_;
};

} // namespace qevtest
