#pragma once

#include "reports/report_frame.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
class Dataset;
}

// The movements of the four partner balances (receivables YS, payables YF, advances received US,
// prepayments UF) for one partner, or for every partner together: each audited document of the
// period with what it adds to and takes from each balance and the running balance after it,
// behind one row folding everything since the opening year's start, and followed by the
// period's and the cumulative movements.
namespace lumora::reports {

// One way a document kind moves the balances: the kind's rows that meet `condition` put each
// expression into its field ("+" to the row). A kind whose documents move the balances
// differently by a flag (an advance receipt, a write-off's type) has one entry per case.
struct LedgerKind
{
    int sort = 0;
    QString caption;     // the row's LX ("收款单"), what the document opener is given
    QString tables;      // "RKD_ZB Z" (its header always as Z)
    QString joins;       // for a header with lines
    QString partnerColumn = QStringLiteral("Z.DWBM");
    QString condition;   // this case's own condition, its values bound
    QVariantList values;
    QList<std::pair<QString, QString>> moves; // field, expression over one document row
    bool lines = false;       // the expressions are per line, summed per document
    bool summary = true;      // the header has ZY
    bool dayOnly = false;     // listed on its day, whatever its time
    bool needsPartner = false; // without a chosen partner, documents without one are left out
};

// The rule of the report: every kind in the order it is read.
const QList<LedgerKind> &LedgerKinds();

// The argument the statements bind the partner from; empty: every partner.
inline const QString kLedgerPartnerArgument = QStringLiteral("partner");

// The period's statements (one per kind case, each row a new one) and its columns; the runner
// places the period's movements ("本期发生额", SORT 88) last.
ReportDef PartnerLedgerDef();

struct PartnerLedgerResult
{
    QString refusal;       // "日期范围不能跨年度！"; the rows empty
    double balance = 0;    // YS − YF − US + UF of the cumulative row
};

// The ledger of `partner` (empty: every partner) from `from` to `to` into `rows`. What lies
// between the opening year's start and `from` is summed per kind in SQL, not listed.
PartnerLedgerResult RunPartnerLedger(db::Connection &connection, const QString &partner, const QDate &from,
                                     const QDate &to, db::Dataset &rows);
// The statements RunPartnerLedger sends for the same run, bound, for callers that time them
// apart: the pre-period sums (none when the period starts the books), then the period's. Empty
// when the run is refused.
QList<forms::BoundStatement> PartnerLedgerStatements(db::Connection &connection, const QString &partner,
                                                     const QDate &from, const QDate &to);

// "应收应付账款分析表".
class TFormJS106 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormJS106(QWidget *owner = nullptr);
    ~TFormJS106() override;

    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *stWLDW = nullptr;

    // The net balance of the last run ("往来余额").
    double Balance() const { return m_balance; }

    void tbHZClick() override;
    void Edit_WLDWChange();
    void Edit_WLDWExit(bool fromUser = true);
    void btWLDWClick();

private:
    double m_balance = 0;
};

// The ledger of one partner over this month, in the single window (made when needed): what the
// balance list opens on a double click.
void OpenPartnerLedger(QWidget *owner, const QString &partnerCode, const QString &partnerName);

} // namespace lumora::reports
