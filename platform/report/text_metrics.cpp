/*
 * Works out text sizes in mm by running Qt font metrics against a one-pixel image that only
 * supplies the resolution.
 */
#include "platform/report/text_metrics.h"

#include "platform/report/fonts.h"

#include <QFontMetricsF>
#include <QImage>

namespace lumora::report {
namespace {

constexpr double kMeasureDpi = 1200;

QPaintDevice &measureDevice()
{
    // Built on first use and kept; 1200 dpi is 1200 / 0.0254, rounded to 47244 dots per metre.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(kMeasureDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

double toMm(double px) { return px * 25.4 / kMeasureDpi; }
double toPx(double mm) { return mm * kMeasureDpi / 25.4; }

} // namespace

int textFlags(const TextStyle &style)
{
    return int(style.alignment) | (style.wrap ? Qt::TextWordWrap : 0);
}

double textHeightMm(const TextStyle &style, double widthMm, const QString &text)
{
    const QFontMetricsF metrics(makeFont(style), &measureDevice());
    // Padding can exceed the object: width 3 with padding 2 gives 0, not -1.
    const double inner = std::max(0.0, widthMm - 2 * style.padding);
    // The box is made very tall so that only the width limits the text.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, toPx(inner), 1e7), textFlags(style), text);
    return toMm(bounds.height()) + 2 * style.padding;
}

double lineHeightMm(const TextStyle &style)
{
    return toMm(QFontMetricsF(makeFont(style), &measureDevice()).height());
}

} // namespace lumora::report
