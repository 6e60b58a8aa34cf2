// The pictures shipped in the icons folder beside the program.

#include "tests/support/TestEnv.h"

#include "session/uColors.h"
#include "session/uCommonFunctions.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>

namespace {

// Checks the pictures the program loads from its icons folder. Each named file must exist and
// decode, and must match its expected size where one is given. Each bitmap must also keep the
// black top-left pixel that marks transparency. Two more tests check that ProgramIcon gathers
// files of several sizes under one name, and that the skin file loads with the colour and picture
// elements it names. All tests share the qevtest::Test fixture and keep no state of their own.
class IconsTest : public qevtest::Test {};

// Every picture the program names, with the size its users draw it at.
TEST_F(IconsTest, EveryNamedPictureIsThereAndLoads) {
    // Names are relative to the icons folder, some with a subfolder such as "vi/"; a default QSize
    // has width and height -1, so isEmpty is true and the size check is skipped.
    const struct {
        const char* file;
        QSize size; // empty: any size
    } pictures[] = {
        // Menus, popups and the desktop alert.
        {"add2_16.bmp", {16, 16}},
        {"clock_16.bmp", {16, 16}},
        {"export2_16.bmp", {16, 16}},
        {"fecha_desde_hasta_16.bmp", {16, 16}},
        {"flag_green_24.bmp", {24, 24}},
        {"flag_yellow_24.bmp", {24, 24}},
        {"import1_16.bmp", {16, 16}},
        {"mail_forward_16.bmp", {16, 16}},
        {"microphone2.bmp", {}},
        {"note_list_16.bmp", {16, 16}},
        {"text_code_16.bmp", {16, 16}},
        {"transparent_destination.bmp", {}},
        {"zoom_in_16.bmp", {16, 16}},
        {"gps_lugar_16.bmp", {16, 16}},
        {"gps_lugar.bmp", {}},
        {"gps_lugar_amarillo.bmp", {}},
        {"gps_lugar_verde.bmp", {}},
        {"gps_lugar_amarillo_verde.bmp", {}},
        {"gps_lugar_verde_resaltado.bmp", {}},
        {"gps_lugar_amarillo_verde_resaltado.bmp", {}},
        // The legend (36 x 36) and the map.
        {"gps_lugar.png", {36, 36}},
        {"gps_lugar_amarillo.png", {36, 36}},
        {"gps_lugar_verde.png", {36, 36}},
        {"gps_lugar_amarillo_verde.png", {36, 36}},
        {"gps_lugar_verde_resaltado.png", {36, 36}},
        {"gps_lugar_amarillo_verde_resaltado.png", {}},
        {"nav_right_green.png", {}},
        {"stop.png", {}},
        {"marker_rounded_light_blue.png", {}},
        {"pin_orange.png", {}},
        {"qev.jpg", {}},
        // The connection-error help's example.
        {"servidor_1.jpg", {}},
        // The demo fleet's vehicle icons, in the image lists' 32 x 32.
        {"vi/camion.bmp", {32, 32}},
        {"vi/furgoneta.bmp", {32, 32}},
        {"vi/coche.bmp", {32, 32}},
        // The report designer's palette.
        {"designer_report_title.png", {24, 24}},
        {"designer_page_header.png", {24, 24}},
        {"designer_column_header.png", {24, 24}},
        {"designer_data_header.png", {24, 24}},
        {"designer_group_header.png", {24, 24}},
        {"designer_master_data.png", {24, 24}},
        {"designer_detail_data.png", {24, 24}},
        {"designer_subdetail_data.png", {24, 24}},
        {"designer_child.png", {24, 24}},
        {"designer_data_footer.png", {24, 24}},
        {"designer_group_footer.png", {24, 24}},
        {"designer_report_summary.png", {24, 24}},
        {"designer_page_footer.png", {24, 24}},
        {"designer_pointer.png", {24, 24}},
        {"designer_text.png", {24, 24}},
        {"designer_systext.png", {24, 24}},
        {"designer_line.png", {24, 24}},
        {"designer_shape.png", {24, 24}},
        {"designer_picture.png", {24, 24}},
        {"designer_label.png", {24, 24}},
        {"designer_edit.png", {24, 24}},
        {"designer_memo.png", {24, 24}},
        {"designer_button.png", {24, 24}},
        {"designer_checkbox.png", {24, 24}},
        {"designer_radio.png", {24, 24}},
        {"designer_combobox.png", {24, 24}},
        {"designer_listbox.png", {24, 24}},
        {"designer_date.png", {24, 24}},
        {"designer_groupbox.png", {24, 24}},
        {"designer_panel.png", {24, 24}},
        {"designer_grid.png", {24, 24}},
        {"designer_dataset.png", {24, 24}},
        {"designer_align_left.png", {24, 24}},
        {"designer_align_hcentres.png", {24, 24}},
        {"designer_align_right.png", {24, 24}},
        {"designer_align_top.png", {24, 24}},
        {"designer_align_vcentres.png", {24, 24}},
        {"designer_align_bottom.png", {24, 24}},
        {"designer_same_width.png", {24, 24}},
        {"designer_same_height.png", {24, 24}},
        {"designer_space_across.png", {24, 24}},
        {"designer_space_down.png", {24, 24}},
        {"designer_cut.png", {24, 24}},
        {"designer_copy.png", {24, 24}},
        {"designer_paste.png", {24, 24}},
        {"designer_duplicate.png", {24, 24}},
        {"designer_preview.png", {24, 24}},
        {"editor_label.bmp", {}},
        {"editor_date.bmp", {}},
        {"editor_combobox.bmp", {}},
        {"editor_button.bmp", {}},
        {"editor_memo.bmp", {}},
        {"editor_checkbox.bmp", {}},
    };
    // Names are joined to the folder with no separator, so the folder is expected to end with one.
    const QString folder = GetIconsFolder();
    for (const auto& p : pictures) {
        const QString file = folder + QLatin1String(p.file);
        // A QImageReader is used rather than loading a QImage directly, so that errorString can
        // say why a file did not decode.
        QImageReader reader(file);
        const QImage image = reader.read();
        // ASSERT ends the test at the first picture that fails, because the checks below read its
        // pixels.
        ASSERT_FALSE(image.isNull()) << p.file << ": " << reader.errorString().toStdString();
        if (!p.size.isEmpty()) {
            EXPECT_EQ(image.size(), p.size) << p.file;
        }
        // Only .bmp files get the transparency checks; PNG and JPEG files skip them.
        if (file.endsWith(QLatin1String(".bmp"))) {
            // Image lists and menus take black, and the top-left pixel, as
            // the transparent colour; the picture itself must not be black.
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black)) << p.file;
            // qRgb(0, 0, 0) is opaque black, and pixel() returns the alpha with the colour, so any
            // pixel that is not fully opaque black counts as shown.
            int shown = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    shown += image.pixel(x, y) != qRgb(0, 0, 0);
            // Integer division: a 16 x 16 bitmap needs more than 256 / 8 = 32 non-black pixels,
            // and a 24 x 24 one more than 72.
            EXPECT_GT(shown, image.width() * image.height() / 8) << p.file;
        }
    }
    // QFileInfo::path drops the last component, so ".../icons/vi/" gives ".../icons/vi"; without
    // the trailing separator it would give ".../icons" and fail.
    EXPECT_TRUE(QFileInfo(GetVehicleIconsFolder()).path().endsWith(QLatin1String("icons/vi")));
}

TEST_F(IconsTest, ProgramIconsGatherTheirSizes) {
    // One name yields one QIcon that must hold a 16, 32 and 48 pixel size each.
    const QIcon window = ProgramIcon("qevtrak");
    for (int size : {16, 32, 48})
        EXPECT_TRUE(window.availableSizes().contains(QSize(size, size))) << size;
    const QIcon toolbar = ProgramIcon("tb_plates");
    EXPECT_TRUE(toolbar.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(toolbar.availableSizes().contains(QSize(24, 24)));
    // A name with no files gives a null icon, not a failure.
    EXPECT_TRUE(ProgramIcon("no_existe").isNull());
}

TEST_F(IconsTest, TheProgramSkinHasItsElements) {
    QString error;
    const auto skin =
        TSkinPainter::LoadFromFile(GetIconsFolder() + QStringLiteral("skin/UserSkin.skin"), &error);
    // A failed load leaves the reason in error, which is printed with the failure.
    ASSERT_TRUE(skin) << error.toStdString();
    for (const char* colour : {"Form/FormContent", "Bars/PopupMenu"}) {
        // Each "Group/Element" is split at its first slash: "Form/FormContent" gives group "Form"
        // and element "FormContent".
        const auto* element =
            skin->element(QString(colour).section('/', 0, 0), QString(colour).section('/', 1));
        ASSERT_TRUE(element) << colour;
        EXPECT_TRUE(element->color.isValid()) << colour;
    }
    for (const char* picture : {"PopupMenuCheck", "PopupMenuLinkSelected", "PopupMenuSideStrip"}) {
        const auto* element = skin->element("Bars", picture);
        ASSERT_TRUE(element) << picture;
        // Each picture element must have an image for state 0.
        EXPECT_FALSE(element->stateImage(0).isNull()) << picture;
    }
    // The selected item has a frame for the enabled (1) and disabled (3) states.
    const auto* selected = skin->element("Bars", "PopupMenuLinkSelected");
    // Four states, numbered 0 to 3, and the frames at 1 and 3 must be different images.
    EXPECT_EQ(selected->states, 4);
    EXPECT_NE(selected->stateImage(1), selected->stateImage(3));
}

} // namespace
