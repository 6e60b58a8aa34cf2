// Draws the example that the connection-error help shows: the information
// window a Qevtrak server's home page opens from its link "descargar
// aplicación de puesto de trabajo", with the installation identifier
// highlighted, and saves it as a JPEG picture.
//
//   qev_helpexample <picture.jpg>

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// A window frame of our own, since an off-screen picture has none.
class ExampleWindow : public QWidget {
public:
    // Builds a fixed 420 by 240 window on a pale background. The constructor lays out the child
    // widgets, and paintEvent draws the frame those children sit inside.
    ExampleWindow() {
        setFixedSize(420, 240);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF9));
        pal.setColor(QPalette::WindowText, QColor(0x2E, 0x34, 0x36));
        setPalette(pal);

        auto* layout = new QVBoxLayout(this);
        // The top margin of kTitleHeight + 12, which is 26 + 12 = 38 pixels, starts the first
        // label below the title strip that paintEvent paints. A smaller margin would put the
        // heading on top of the strip.
        layout->setContentsMargins(18, kTitleHeight + 12, 18, 12);
        layout->setSpacing(6);
        auto* heading = new QLabel(QStringLiteral("Aplicación de puesto de trabajo de Qevtrak"));
        QFont bold = heading->font();
        bold.setBold(true);
        bold.setPixelSize(14);
        heading->setFont(bold);
        layout->addWidget(heading);
        layout->addWidget(new QLabel(
            QStringLiteral("Instale la aplicación en cada puesto de trabajo y, cuando la\n"
                           "aplicación lo pida, introduzca estos datos de su instalación:")));
        layout->addSpacing(4);
        layout->addWidget(new QLabel(QStringLiteral("Servidor:   servidor.qevtrak.local")));
        layout->addWidget(new QLabel(QStringLiteral("Versión:     1.0.0.1")));

        auto* idRow = new QHBoxLayout;
        idRow->addWidget(new QLabel(QStringLiteral("Identificador de instalación:")));
        // The spaces on either side widen the highlighted box, so its border does not touch the
        // letters.
        auto* id = new QLabel(QStringLiteral(" QEV-DEMO-0001 "));
        QFont idFont = id->font();
        idFont.setBold(true);
        id->setFont(idFont);
        // The yellow fill and red border make up the highlight that the help points the reader to.
        id->setStyleSheet(QStringLiteral("background: #fce94f; border: 2px solid #cc0000;"
                                         "padding: 2px; color: #000000;"));
        idRow->addWidget(id);
        idRow->addStretch(1);
        layout->addLayout(idRow);
        // This stretch takes up the spare height, which pushes the button row to the bottom edge.
        layout->addStretch(1);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // The buttons have no connections, because the window is only ever turned into a picture.
        auto* download = new QPushButton(QStringLiteral("Descargar"));
        auto* close = new QPushButton(QStringLiteral("Cerrar"));
        buttons->addWidget(download);
        buttons->addWidget(close);
        layout->addLayout(buttons);
    }

protected:
    // Fills the background, paints a gradient strip kTitleHeight high, and draws the title and the
    // close mark in the same rectangle, one aligned left and one right. It then outlines the whole
    // widget in grey.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        QLinearGradient title(0, 0, 0, kTitleHeight);
        title.setColorAt(0, QColor(0x3B, 0x6E, 0xB4));
        title.setColorAt(1, QColor(0x20, 0x4A, 0x87));
        painter.fillRect(0, 0, width(), kTitleHeight, title);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(10, 0, width() - 20, kTitleHeight), Qt::AlignVCenter,
                         QStringLiteral("Descargar aplicación de puesto de trabajo"));
        painter.drawText(QRect(10, 0, width() - 20, kTitleHeight),
                         Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("✕"));
        painter.setPen(QColor(0x88, 0x8A, 0x85));
        // Shrinking the rectangle by one pixel on the right and bottom keeps the outline inside
        // the widget. Without it, the 1-pixel pen on a 0..419 by 0..239 rectangle would draw its
        // right and bottom edges just outside, and they would not show.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    static constexpr int kTitleHeight = 26;
};

} // namespace

int main(int argc, char** argv) {
    // This must be set before QApplication is constructed, because the platform plugin is chosen
    // then. Offscreen lets the picture be made with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The argument count is checked only after QApplication exists, because its constructor takes
    // argc by reference and removes the Qt options it recognises.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qev_helpexample <picture.jpg>\n");
        return 1;
    }
    // The application font is set before the window is created, so every label made afterwards
    // uses DejaVu Sans at 12 pixels.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    ExampleWindow window;
    // ensurePolished applies the style and fonts, and adjustSize then lays out the children. The
    // fixed size is set again afterwards in case adjustSize changed it.
    window.ensurePolished();
    window.adjustSize();
    window.setFixedSize(420, 240);
    // grab renders the widget into a pixmap without showing it. The pixmap is saved as JPEG at
    // quality 92, and a failed write ends the program with status 1.
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "JPG", 92)) {
        std::fprintf(stderr, "qev_helpexample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
