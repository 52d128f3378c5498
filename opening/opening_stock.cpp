/*
 * Turns an opening stock document into stock: a line is checked before it is stored, and on
 * approval or cancel the stock rows are first declared for locking and then moved. A row is found
 * by department, warehouse, drug and batch. Cancel runs through the same posting as approval with
 * direction and loan signs reversed. Locking and posting skip the same lines through keptInStock,
 * and must go on agreeing.
 */
#include "opening/opening_stock.h"

#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <memory>

namespace lumora::opening {

using namespace lumora::documents;

namespace {

// Blanks and case are ignored: " n " keeps a line out of stock, while an empty CB counts as kept.
bool keptInStock(const db::Dataset &lines)
{
    return ColumnText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
}

// Used for the lock and for the posting alike, so that the row locked is the row moved.
StockKey keyOf(const PostingContext &context, const db::Dataset &line)
{
    return {context.owningDepartment(), ColumnText(line, "CKBM"), ColumnText(line, "YPBM"), ColumnText(line, "SCPH")};
}

// The line's dates and location go onto the stock row on approval and on cancel alike.
QVariantMap copiedColumns(const db::Dataset &line)
{
    QVariantMap copied;
    for (const char *column : {"SCRQ", "YXQX", "YXQZ", "HWBH"})
        copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    return copied;
}

class OpeningStockHooks : public DocumentHooks
{
public:
    QString checkLine(DocumentEngine &engine, SaveMode) override
    {
        return OpeningStockLineRefusal(engine.lines(), core::Settings().SupervisionCodeRequired);
    }

    void applyTotals(DocumentEngine &engine) override
    {
        // The general totals run first, then the summary takes the drug name of the first line,
        // cut to 50 characters. The lines are left standing on the first record.
        DocumentHooks::applyTotals(engine);
        db::Dataset &lines = engine.lines();
        lines.First();
        const QString text = QStringLiteral("期初库存[") + FieldText(lines, "YPMC") + QLatin1Char(']');
        SetTextIfDifferent(engine.header(), QStringLiteral("ZY"), text.left(50));
    }

    void declareLocks(PostingContext &context) override
    {
        LockPlan &plan = context.locks();
        db::Dataset &lines = context.lines();
        // SetRecNo counts from 1, and the loop leaves the lines on the last record.
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            if (!keptInStock(lines))
                continue;
            // Only the approval writes the drug's shelf life.
            if (context.auditing() && isBatchCosted(lines))
                plan.addDrug(ColumnText(lines, "YPBM"));
            plan.addStock(keyOf(context, lines), ColumnText(lines, "CKMC"));
        }
    }

    void postLine(PostingContext &context) override
    {
        const db::Dataset &line = context.lines();
        if (!keptInStock(line))
            return;
        if (context.auditing() && isBatchCosted(line))
            writeShelfLife(context.connection(), line);

        StockPosting p;
        p.key = keyOf(context, line);
        p.warehouseName = ColumnText(line, "CKMC");
        // The direction alone tells approval from cancel; quantity and value keep the line's own
        // sign. A line of 10 worth 25 goes In as 10 and 25, and comes Out as 10 and 25.
        p.direction = context.auditing() ? StockDirection::In : StockDirection::Out;
        p.quantity = ColumnNumber(line, "SL");
        p.value = ColumnNumber(line, "JE");
        p.costMethod = ColumnText(line, "CB");
        p.copied = copiedColumns(line);
        p.action = context.action();
        context.stock().post(p);

        // Lent-out and borrowed-in quantities are owed either way: they move nothing available.
        const double sign = context.auditing() ? 1 : -1;
        for (const char *loan : {"JCSL", "JRSL"}) {
            const double quantity = ColumnNumber(line, loan);
            if (quantity == 0)
                continue;
            AvailablePosting a;
            a.key = p.key;
            a.warehouseName = p.warehouseName;
            a.available = 0;
            a.loanColumn = QLatin1String(loan);
            // A JCSL of 3 posts a loan of 3 on approval and -3 on cancel, with the available
            // quantity left at 0.
            a.loan = sign * quantity;
            a.costMethod = p.costMethod;
            a.action = p.action;
            context.stock().postAvailable(a);
        }
    }

private:
    static bool isBatchCosted(const db::Dataset &line)
    {
        return ColumnText(line, "CB").trimmed().toUpper() == QLatin1String("A");
    }

    // A batch-costed line tells the drug's shelf life, but only when it gives both of its dates.
    static void writeShelfLife(db::Connection &connection, const db::Dataset &line)
    {
        const db::Field &made = line.FieldByName(QStringLiteral("SCRQ"));
        const db::Field &expires = line.FieldByName(QStringLiteral("YXQZ"));
        if (made.IsNull() || expires.IsNull())
            return;
        const QDate from = made.AsDateTime().date();
        const QDate to = expires.AsDateTime().date();
        if (!from.isValid() || !to.isValid())
            return;
        // The shelf life is counted in days: made on 1 March and good to 31 March gives 30. When
        // several lines of one drug give both dates, the last one posted stays.
        connection.execute(QStringLiteral("update BM_YP set YXQX=? where BM=?"),
                           {from.daysTo(to), ColumnText(line, "YPBM")});
    }
};

// Fills both halves of the registration: the document's settings are returned, the window's
// settings go out through w.
DocumentKind openingStockKind(DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kOpeningStockKind;
    k.formClass = QStringLiteral("TFormQC_KCD");
    k.caption = QStringLiteral("期初药品库存单");
    k.header = HeaderSection::Department;
    k.codeDirection = QStringLiteral("1");
    k.codeDataType = QStringLiteral("PurchaseWareHouseIn");
    k.hooks = [] { return std::make_unique<OpeningStockHooks>(); };
    w.warehouses = true;
    w.importLines = true;
    w.savesBeforeApprovalRight = false;
    w.reportsAuditAlways = true;
    w.departmentsWithoutClinics = true;
    w.iniSection = QString();
    return k;
}

} // namespace

// A later failure replaces an earlier label, so a line with neither warehouse nor quantity is
// refused for 数量. The batch is asked for only when CB is A, the code only when the setting is on
// and JG is T, and the expiry only when YXQX is above 0.
QString OpeningStockLineRefusal(const db::Dataset &lines, bool codesRequired)
{
    QString label;
    if (FieldText(lines, "CKBM").trimmed().isEmpty())
        label = QStringLiteral("仓库");
    if (FieldNumber(lines, "SL") == 0)
        label = QStringLiteral("数量");
    if (FieldText(lines, "CB").trimmed().toUpper() == QLatin1String("A") && FieldText(lines, "SCPH").trimmed().isEmpty())
        label = QStringLiteral("生产批号");
    if (codesRequired && FieldText(lines, "JG").trimmed().toUpper() == QLatin1String("T")
        && FieldText(lines, "UID").trimmed().isEmpty())
        label = QStringLiteral("电子监管码");
    if (FieldNumber(lines, "YXQX") > 0 && FieldText(lines, "YXQZ").trimmed().isEmpty())
        label = QStringLiteral("有效期至");
    return label.isEmpty() ? QString() : core::LineNotFilled(label);
}

void RegisterOpeningStockKind()
{
    static const bool registered = [] {
        DocumentWindowKind window;
        const DocumentKind kind = openingStockKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &OpeningStockKind()
{
    // Registering first means the lookup finds its entry whichever caller comes first, so the
    // pointer can be followed.
    RegisterOpeningStockKind();
    return *FindDocumentKind(kOpeningStockKind);
}

} // namespace lumora::opening
