/*
 * Turns text into a list of dark rectangles with an overall size, which a caller can scale and
 * draw. QR codes go to libqrencode, and the other symbologies go to zint after their name and, for
 * EAN, their digits are checked. Both paths start at the origin without a margin, and a failure is
 * returned as text in `error`.
 */
#include "platform/report/barcode.h"

#include <qrencode.h>
#include <zint.h>

#include <memory>

namespace lumora::report {
namespace {

EncodedSymbol encodeQr(const QString &data, const QString &level)
{
    EncodedSymbol out;
    // Level M also stays in force for an empty or unknown level.
    QRecLevel ec = QR_ECLEVEL_M;
    if (level == QLatin1String("L"))
        ec = QR_ECLEVEL_L;
    else if (level == QLatin1String("Q"))
        ec = QR_ECLEVEL_Q;
    else if (level == QLatin1String("H"))
        ec = QR_ECLEVEL_H;
    // UTF-8 bytes in byte mode: what phone readers expect for Chinese text.
    const QByteArray bytes = data.toUtf8();
    // Version 0 lets the library choose the smallest symbol that fits the data.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString8bit(bytes.constData(), 0, ec), &QRcode_free);
    if (!qr) {
        out.error = QStringLiteral("二维码内容过长或无法编码");
        return out;
    }
    const int n = qr->width;
    out.size = QSizeF(n, n);
    out.square = true;
    out.text = data;
    // One rectangle per horizontal run keeps the PDF small.
    for (int y = 0; y < n; ++y) {
        int x = 0;
        while (x < n) {
            // Only the lowest bit says whether a module is dark; the others hold flags of the
            // library. A row of 1 1 0 1 gives two rectangles, one at x 0 with width 2 and one at x
            // 3 with width 1.
            if (!(qr->data[y * n + x] & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < n && (qr->data[y * n + x] & 1))
                ++x;
            out.modules.emplace_back(start, y, x - start, 1);
        }
    }
    return out;
}

// Gives zint's number for the symbology, 0 for an unknown name and -1 for EAN data of the wrong
// length or with other characters than digits.
int zintSymbology(const QString &name, int digits, int length)
{
    if (name == QLatin1String("CODE128"))
        return BARCODE_CODE128;
    // Thirteen digits include the check digit, which zint then verifies; with twelve, zint works
    // it out and adds it.
    if (name == QLatin1String("EAN13"))
        return digits != length || (length != 12 && length != 13) ? -1 : length == 13 ? BARCODE_EANX_CHK : BARCODE_EANX;
    if (name == QLatin1String("EAN8"))
        return digits != length || (length != 7 && length != 8) ? -1 : length == 8 ? BARCODE_EANX_CHK : BARCODE_EANX;
    if (name == QLatin1String("UPCA"))
        return length == 12 ? BARCODE_UPCA_CHK : BARCODE_UPCA;
    if (name == QLatin1String("CODE39"))
        return BARCODE_CODE39;
    if (name == QLatin1String("CODE93"))
        return BARCODE_CODE93;
    if (name == QLatin1String("ITF"))
        return BARCODE_C25INTER;
    if (name == QLatin1String("CODABAR"))
        return BARCODE_CODABAR;
    return 0;
}

} // namespace

EncodedSymbol encodeBarcode(const QString &symbology, const QString &data, const QString &qrLevel)
{
    const QString name = symbology.trimmed().toUpper();
    if (name == QLatin1String("QR"))
        return encodeQr(data, qrLevel.trimmed().toUpper());

    EncodedSymbol out;
    int digits = 0;
    // isDigit() also accepts digits of other scripts, such as full-width ones, so the ASCII test
    // is needed.
    for (QChar c : data)
        digits += c.isDigit() && c.unicode() < 128 ? 1 : 0;
    const int symbol = zintSymbology(name, digits, int(data.size()));
    if (symbol == 0) {
        out.error = QStringLiteral("未知的条码类型 %1").arg(symbology);
        return out;
    }
    if (symbol < 0) {
        out.error = QStringLiteral("%1 条码需要 %2 位数字：%3")
                        .arg(name, name == QLatin1String("EAN13") ? QStringLiteral("12 或 13") : QStringLiteral("7 或 8"), data);
        return out;
    }

    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> sym(ZBarcode_Create(), &ZBarcode_Delete);
    sym->symbology = symbol;
    // Tells zint that the input is UTF-8, which must match the toUtf8() below.
    sym->input_mode = UNICODE_MODE;
    // We print the text ourselves in the template's font.
    sym->show_hrt = 0;
    const QByteArray bytes = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(sym.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                     int(bytes.size()), 0);
    // Codes below ZINT_ERROR are warnings, and the symbol is still used.
    if (rc >= ZINT_ERROR || !sym->vector) {
        out.error = QString::fromUtf8(sym->errtxt);
        return out;
    }
    // The bars alone fill the object; zint's margins around them are the template's business.
    QRectF bounds;
    for (const zint_vector_rect *r = sym->vector->rectangles; r; r = r->next) {
        out.modules.emplace_back(r->x, r->y, r->width, r->height);
        bounds = bounds.united(out.modules.back());
    }
    // Bars that begin at x 10 are moved to 0, so the size below covers the bars exactly.
    for (QRectF &m : out.modules)
        m.translate(-bounds.topLeft());
    out.size = bounds.size();
    out.text = QString::fromUtf8(reinterpret_cast<const char *>(sym->text));
    if (out.text.isEmpty())
        out.text = data;
    return out;
}

} // namespace lumora::report
