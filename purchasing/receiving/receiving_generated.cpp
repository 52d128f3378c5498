/*
 * Reads from the ini file which purchase documents a receiving note generates, and writes or
 * removes them. For each kind switched on, WriteGeneratedGspDocuments first calls removeGenerated
 * and then, on an audit with the number free, writeDocument, which copies the columns shared by
 * all kinds and adds the kind's own values. Everything runs on the caller's connection and nothing
 * is committed here, so a failure halfway is undone only by the caller's transaction.
 */
#include "purchasing/receiving/receiving_generated.h"

#include "core/dm.h"
#include "purchasing/receiving/receiving_statements.h"

#include <QDateTime>

namespace lumora::purchasing {

namespace {

// Each name must exist in the note's header and in all three header tables. ID, SH, ZDSC and the
// dates are set elsewhere; naming one of them here too would put the column into the insert twice.
const QStringList &headerCopied()
{
    static const QStringList columns = QStringLiteral("DWBM,DWMC,BMBM,BMMC,JBRBM,JBRMC,ZDR,SHR,ZSL,ZJS,ZSS,ZJE,ZSE,ZHJ")
                                           .split(QLatin1Char(','));
    return columns;
}

// The order's line columns; the receipt and the acceptance add the batch.
const QStringList &orderLineCopied()
{
    // ID is among them, so the generated lines get the note's number without any extra step.
    static const QStringList columns =
        QStringLiteral("ID,NB,XH,YPBM,YPTM,YPMC,YPGG,JXMC,CDMC,SCCJ,PZWH,YXQX,JLDW,MJSL,CB,SL,JS,SS,"
                       "YJ,YJ_HS,ZK,DJ,DJ_HS,JE,RT,SE,HJ,PFJ,LSJ,HYJ")
            .split(QLatin1Char(','));
    return columns;
}

QStringList batchLineCopied()
{
    return orderLineCopied() + QStringList{QStringLiteral("SCPH"), QStringLiteral("SCRQ"), QStringLiteral("YXQZ")};
}

// A line column the note's lines do not have: another of their columns, or a constant.
struct LineExtra
{
    QString column;
    // When this is empty the constant is used: {"YDSL", "SL"} copies the line's SL, while {"WDSL",
    // {}, 0} writes 0 on every line.
    QString from;
    QVariant constant = {};
};

// The first two are table names; the name is the text shown in the warning.
struct Kind
{
    QString header;
    QString lines;
    QString name;
};

// Removes the generated document of the number; true when a genuine one holds the number.
bool removeGenerated(db::Connection &c, const Kind &kind, const QString &number)
{
    const QString generated = QStringLiteral("T");
    // Lines first, while their header still tells whether they are generated.
    c.execute(QStringLiteral("delete from %1 where ID=? and exists (select 1 from %2 where %2.ID=? and %2.ZDSC=?)")
                  .arg(db::Dialect::quote(kind.lines), db::Dialect::quote(kind.header)),
              {number, number, generated});
    c.execute(QStringLiteral("delete from %1 where ID=? and ZDSC=?").arg(db::Dialect::quote(kind.header)),
              {number, generated});
    // The marked header has just been deleted, so a row still found under the number is a genuine
    // one.
    return c.scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(db::Dialect::quote(kind.header)),
                    {number})
               .toInt()
           > 0;
}

void writeDocument(db::Connection &c, const Kind &kind, const db::Dataset &header, db::Dataset &lines,
                   const QVariantMap &headerValues, const QStringList &lineColumns,
                   const QList<LineExtra> &lineExtras)
{
    // Columns and values are built side by side and must stay in step, since the statement binds
    // them by position. SH "T" makes the document audited from the start, and ZDSC "T" is the mark
    // removeGenerated goes by.
    QStringList columns{QStringLiteral("ID"), QStringLiteral("SH"), QStringLiteral("ZDSC")};
    QVariantList values{header.FieldByName(QStringLiteral("ID")).Value(), QStringLiteral("T"), QStringLiteral("T")};
    columns += headerCopied();
    values += detail::RowValues(header, headerCopied());
    for (auto it = headerValues.cbegin(); it != headerValues.cend(); ++it) {
        columns << it.key();
        values << it.value();
    }
    c.execute(detail::InsertStatement(kind.header, columns), values);

    // The extra columns follow the copied ones, in the same sequence in which the loop below
    // appends their values.
    QStringList insertColumns = lineColumns;
    for (const LineExtra &extra : lineExtras)
        insertColumns << extra.column;
    // Prepared once and executed for each line with fresh values.
    db::PreparedStatement insert(c, detail::InsertStatement(kind.lines, insertColumns));
    // Record numbers start at 1. The loop moves the current row of the caller's dataset and does
    // not put it back.
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        QVariantList lineValues = detail::RowValues(lines, lineColumns);
        for (const LineExtra &extra : lineExtras)
            lineValues << (extra.from.isEmpty() ? extra.constant : lines.FieldByName(extra.from).Value());
        insert.exec(lineValues);
    }
}

} // namespace

GeneratedGspDocuments ReadGeneratedGspDocuments(QWidget *window)
{
    GeneratedGspDocuments out;
    // Without the data module or its ini file every switch stays off, so nothing is written or
    // removed.
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return out;
    const ini::IniFile &ini = *core::FormDM->DefaultIni;
    const QString gsp = QStringLiteral("GSP");
    out.goodsReceipt = ini.ReadBool(gsp, QStringLiteral("GenerateSHD"), false);
    out.acceptance = ini.ReadBool(gsp, QStringLiteral("GenerateYSD"), false);
    if (ini.ReadBool(gsp, QStringLiteral("GenerateDHD"), false)) {
        int days = 0;
        if (core::TryParseInteger(window, ini.ReadString(gsp, QStringLiteral("GenerateDHD_Days"), QStringLiteral("0")),
                                  QStringLiteral("生成采购订货单的日期提前天数"), days)) {
            out.purchaseOrder = true;
            out.orderDaysBefore = days;
        }
    }
    return out;
}

QStringList WriteGeneratedGspDocuments(db::Connection &connection, const db::Dataset &header, db::Dataset &lines,
                                       const GeneratedGspDocuments &documents, bool audit)
{
    QStringList warnings;
    const QString number = header.FieldByName(QStringLiteral("ID")).AsString();
    const QDateTime date = header.FieldByName(QStringLiteral("RQ")).AsDateTime();

    // Audit and cancel share this path. Removal comes first in both, so an audit replaces what an
    // earlier one generated. A cancel stops after it and gives no warning, even when a genuine
    // document holds the number.
    auto run = [&](const Kind &kind, const QVariantMap &headerValues, const QStringList &lineColumns,
                   const QList<LineExtra> &lineExtras) {
        const bool genuine = removeGenerated(connection, kind, number);
        if (!audit)
            return;
        if (genuine) {
            warnings << kind.name + QLatin1Char('[') + number + QStringLiteral("]已存在，没有自动生成。");
            return;
        }
        writeDocument(connection, kind, header, lines, headerValues, lineColumns, lineExtras);
    };

    // With orderDaysBefore 3, a note of the 10th gives an order dated the 7th with JHRQ on the
    // 10th. A note line of 100 becomes an order line with YDSL 100 and WDSL 0.
    if (documents.purchaseOrder) {
        // The order is fully received by the note that generated it.
        run({QStringLiteral("DHD_ZB"), QStringLiteral("DHD_MX"), QStringLiteral("采购订货单")},
            {{QStringLiteral("RQ"), date.addDays(-documents.orderDaysBefore)},
             {QStringLiteral("JHRQ"), date},
             {QStringLiteral("ZZ"), QStringLiteral("F")}},
            orderLineCopied(),
            {{QStringLiteral("YDSL"), QStringLiteral("SL")}, {QStringLiteral("WDSL"), {}, 0}});
    }
    // The receipt needs no extra line columns; its fixed results all stand in the header.
    if (documents.goodsReceipt) {
        run({QStringLiteral("SHD_ZB"), QStringLiteral("SHD_MX"), QStringLiteral("采购收货单")},
            {{QStringLiteral("RQ"), date},
             {QStringLiteral("SHTX_JL"), QStringLiteral("相符")},
             {QStringLiteral("YSGJ_JL"), QStringLiteral("合格")},
             {QStringLiteral("DHYP_JL"), QStringLiteral("合格")}},
            batchLineCopied(), {});
    }
    // The acceptance keeps its results on the lines instead. HGSL, CY_SL and CY_HG all take the
    // line's SL, so a line of 100 carries 100 in each.
    if (documents.acceptance) {
        const QString passed = QStringLiteral("合格");
        const QString present = QStringLiteral("有");
        run({QStringLiteral("YSD_ZB"), QStringLiteral("YSD_MX"), QStringLiteral("采购验收单")},
            {{QStringLiteral("RQ"), date}}, batchLineCopied(),
            {{QStringLiteral("DHRQ"), {}, date},
             {QStringLiteral("HGSL"), QStringLiteral("SL")},
             {QStringLiteral("CY_SL"), QStringLiteral("SL")},
             {QStringLiteral("CY_HG"), QStringLiteral("SL")},
             {QStringLiteral("CY_BZ"), {}, passed},
             {QStringLiteral("CY_WG"), {}, passed},
             {QStringLiteral("CY_SMS"), {}, present},
             {QStringLiteral("JYBGS"), {}, present},
             {QStringLiteral("YSJL"), {}, passed}});
    }
    return warnings;
}

} // namespace lumora::purchasing
