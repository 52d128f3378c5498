#include "schema/columns.h"

namespace lumora::schema {

const char *const kSalePrices[8] = {"PFJ", "LSJ", "HYJ", "P1", "P2", "P3", "P4", "P5"};
const char *const kSalePriceNames[8] = {"批发价", "零售价", "会员价", "售价一", "售价二", "售价三", "售价四", "售价五"};

Column money(const char *name, const char *label)
{
    return numeric(name, 12, 2).sm(label);
}

QList<Column> salePriceColumns(int precision, int scale, const QString &suffix, const QString &nameSuffix)
{
    QList<Column> columns;
    for (int i = 0; i < 8; ++i)
        columns << numeric(QString::fromUtf8(kSalePrices[i]) + suffix, precision, scale)
                       .sm(QString::fromUtf8(kSalePriceNames[i]) + nameSuffix);
    return columns;
}

QList<Column> lineDrugColumns()
{
    return {
        varchar("YPBM", 20).sm("药品编码"), varchar("YPTM", 30).sm("药品条码"),
        varchar("YPMC", 50).sm("药品名称"), varchar("YPGG", 50).sm("规格"),
        varchar("JXMC", 10).sm("剂型"),     varchar("CDMC", 50).sm("产地"),
        varchar("SCCJ", 50).sm("生产厂家"), varchar("PZWH", 50).sm("批准文号"),
    };
}

} // namespace lumora::schema
