#include "platform/report/fonts.h"

namespace lumora::report {
namespace {

const QString kSans = QStringLiteral("Noto Sans CJK SC");
const QString kSerif = QStringLiteral("Noto Serif CJK SC");
const QString kLatinSans = QStringLiteral("DejaVu Sans");
const QString kLatinSerif = QStringLiteral("DejaVu Serif");
const QString kLatinMono = QStringLiteral("DejaVu Sans Mono");

// Templates name the fonts of the computers they were designed on; this is the one place that
// says what each prints with here. Latin faces come first for Latin names, with a CJK family
// behind them for any Chinese text in the same object.
const struct
{
    const char *names; // '|' separated, compared case-insensitively
    QStringList families;
} kFontTable[] = {
    {"黑体|SimHei|微软雅黑|Microsoft YaHei|幼圆|YouYuan", {kSans}},
    {"宋体|SimSun|新宋体|NSimSun|宋体-18030", {kSerif}},
    {"楷体|楷体_GB2312|KaiTi|KaiTi_GB2312|仿宋|仿宋_GB2312|FangSong|FangSong_GB2312", {kSerif}},
    {"Arial|Tahoma|Verdana|MS Sans Serif|Microsoft Sans Serif", {kLatinSans, kSans}},
    {"Times New Roman", {kLatinSerif, kSerif}},
    {"Courier New|Courier", {kLatinMono, kSans}},
};

} // namespace

QStringList fontFamilies(const QString &templateFontName)
{
    const QString name = templateFontName.trimmed();
    for (const auto &row : kFontTable) {
        for (const QString &candidate : QString::fromUtf8(row.names).split(QLatin1Char('|')))
            if (name.compare(candidate, Qt::CaseInsensitive) == 0)
                return row.families;
    }
    return {kSans};
}

QFont makeFont(const TextStyle &style)
{
    QFont font;
    font.setFamilies(fontFamilies(style.fontName));
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    // Metrics must not depend on the screen's hinting: layout is measured once for every device.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace lumora::report
