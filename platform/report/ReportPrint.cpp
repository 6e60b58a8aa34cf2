/*
 * Prints prepared pages on a QPrinter, giving each sheet the size of its page. The range is
 * normalised first. The first page's layout is set before the painter begins, and each later page
 * sets its own layout before newPage. The second overload takes its range from the printer's page
 * range when one is set. It wraps the options' progress so that the options see positions counting
 * from 1.
 */
#include "ReportPrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace qev::report {

bool printPages(QPrinter& printer, const std::vector<PreparedPage>& pages, int from, int to,
                const std::function<bool(int, int)>& progress, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (pages.empty())
        return fail(QStringLiteral("El informe no tiene páginas que imprimir."));
    // Zero and zero means every page. Otherwise, with 5 pages, from 0 and to 3 becomes 1 to 3, and
    // from 4 and to 2 becomes 4 to 4.
    if (from <= 0 && to <= 0) {
        from = 1;
        to = int(pages.size());
    }
    from = std::clamp(from, 1, int(pages.size()));
    to = std::clamp(to <= 0 ? int(pages.size()) : to, from, int(pages.size()));
    const int count = to - from + 1;

    // Each sheet takes its page's size; the page is drawn from the sheet's corner.
    auto layoutFor = [](const PreparedPage& page) {
        const QSizeF mm = page.size / kPixelsPerMm;
        return QPageLayout(QPageSize(mm, QPageSize::Millimeter), QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    printer.setFullPage(true);
    printer.setPageLayout(layoutFor(pages[size_t(from - 1)]));
    QPainter painter;
    for (int n = from; n <= to; ++n) {
        // Cancelling before the first page has nothing to abort, because the painter has not yet
        // begun the job.
        if (progress && !progress(n - from, count)) {
            if (painter.isActive())
                printer.abort();
            return fail(QStringLiteral("Impresión cancelada."));
        }
        const PreparedPage& page = pages[size_t(n - 1)];
        if (n == from) {
            if (!painter.begin(&printer))
                return fail(QStringLiteral("No se pudo iniciar la impresión en la impresora «%1».")
                                .arg(printer.printerName().isEmpty() ? printer.outputFileName()
                                                                     : printer.printerName()));
        } else {
            // The layout has to change before newPage so that the new sheet takes this page's
            // size.
            printer.setPageLayout(layoutFor(page));
            if (!printer.newPage()) {
                printer.abort();
                return fail(QStringLiteral("La impresora no aceptó la página %1.").arg(n));
            }
        }
        // The scale is the printer's resolution over 96, for example 6.25 at 600 dpi.
        paintPage(painter, page, printer.resolution() / 96.0);
    }
    if (!painter.end())
        return fail(QStringLiteral("No se pudo terminar la impresión."));
    if (progress)
        progress(count, count);
    return true;
}

bool printPages(const std::vector<PreparedPage>& pages, QPrinter& printer, QString* error,
                const ExportOptions& o) {
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    std::function<bool(int, int)> progress;
    if (o.progress) // called with the page's number, from 1
        progress = [&o](int done, int count) {
            // Positions start at 0, so done+1 gives the options 1 to count. The closing call,
            // where done equals count, returns true without reaching them.
            return done >= count || o.progress(done + 1, count);
        };
    return printPages(printer, pages, from, to, progress, error);
}

} // namespace qev::report
