#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace lumora::report {

// A symbol as dark rectangles in its own units (0,0 top-left, `size` the whole symbol). A QR
// symbol is square; linear symbols are bars of the full height.
struct EncodedSymbol
{
    std::vector<QRectF> modules;
    QSizeF size;
    bool square = false;
    QString text;  // human-readable text (an EAN with its check digit)
    QString error; // non-empty: nothing was encoded
};

// `symbology` as a template names it (CODE128, EAN13, EAN8, UPCA, CODE39, CODE93, ITF, CODABAR, QR);
// QR uses libqrencode with error-correction level L, M, Q or H, the rest zint.
EncodedSymbol encodeBarcode(const QString &symbology, const QString &data, const QString &qrLevel = QStringLiteral("M"));

} // namespace lumora::report
