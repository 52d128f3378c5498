#pragma once

#include "platform/report/layout.h"

#include <QPageLayout>
#include <QString>

#include <memory>

class QPainter;
class QPagedPaintDevice;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace lumora::report {

// The report's paper without margins: the template's margins are already in the positions.
QPageLayout pageLayout(const LaidOutReport &report);

// Paints one page. The painter's origin is the paper's top-left corner; `dotsPerMm` is the
// device's resolution. Text is clipped to its object.
void paintPage(QPainter &painter, const LaidOutPage &page, double dotsPerMmX, double dotsPerMmY);

// Every page, `copies` times over, on a device whose page layout is already set. False with
// the reason when the device cannot be painted on.
bool paintPages(const LaidOutReport &report, QPagedPaintDevice &device, int copies, QString *error = nullptr);

// The report's copies into a PDF file. Throws ReportError when the file cannot be written.
void writePdf(const LaidOutReport &report, const QString &path);

// Prints on the printer as chosen (name, tray); paper, document name and copies come from the
// report. A printer that cannot make copies itself gets the pages once per copy.
bool printReport(const LaidOutReport &report, QPrinter &printer, QString *error = nullptr);

// A preview over `printer`; printing from it goes through printReport. The report and the
// printer must outlive the dialog.
std::unique_ptr<QPrintPreviewDialog> createPreview(const LaidOutReport &report, QPrinter &printer,
                                                   QWidget *parent = nullptr);
// Shows the preview on the default printer and returns when it is closed.
int preview(const LaidOutReport &report, QWidget *parent = nullptr);

} // namespace lumora::report
