/*
 * Defines the two drug loan reports, borrowed and lent, as data for the shared ReportWindow.
 * loanDef turns a Loan into five quantity columns and four statements from loanStatement: out in
 * the period, out to date, back in the period and back to date. Their rows meet on the drug code,
 * and the fifth column is derived from the two to-date ones. The reports differ only in names,
 * texts and which note tables count as out or back.
 */
#include "stockreports/borrowing.h"

namespace lumora::stockreports {

using forms::ListFilter;
using reports::AmountColumn;
using reports::ReportDef;
using reports::ReportQuery;

namespace {

// Filled by position in BorrowedDrugsDef and LentDrugsDef, so the member order matters. fields[i]
// and captions[i] describe the same column.
struct Loan
{
    const char *formName;
    const char *caption;
    const char *conditionCode;
    const char *outTables;  // the notes the drug goes away with (lent, or taken in)
    const char *backTables; // the notes it comes back with
    // Fields: in the period, to date, back in the period, back to date, outstanding.
    const char *fields[5];
    const char *captions[5];
};

// The document pair of a loan: "0" the loan itself, "1" its return; the lines grouped by drug code
// alone and the drug's texts joined to the groups.
ReportQuery loanStatement(const QString &tables, const char *kind, bool toDate, const QString &target)
{
    const QList<ListFilter> filters{ListFilter::fixed(QStringLiteral("Z.LX=?"), {QString::fromLatin1(kind)}),
                                    ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                    ListFilter::prefix(QStringLiteral("Y.LB"), reports::kCategoryArgument, false),
                                    reports::DrugVisibilityFilter()};
    ReportQuery q = reports::AuditedStatement(QStringLiteral("select M.YPBM,sum(M.SL) SL"), tables,
                                              QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM"),
                                              QStringLiteral("group by M.YPBM"), filters);
    q.periodToDate = toDate;
    q.outer = QStringLiteral("select P.BM,P.MC,P.GG,P.JXMC,P.SCCJ,P.JLDW,S.SL from ({inner}) S,BM_YP P "
                             "where P.BM=S.YPBM");
    q.merge = ReportQuery::Merge::Merge;
    // The target field closes the list, as S.SL closes the outer select.
    q.fields = reports::DrugFields() << QLatin1Char('+') + target;
    return q;
}

ReportDef loanDef(const Loan &loan)
{
    ReportDef d;
    d.formName = QString::fromLatin1(loan.formName);
    d.caption = QString::fromUtf8(loan.caption);
    d.conditionCode = QString::fromLatin1(loan.conditionCode);
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.columns = reports::DrugColumns();
    QStringList f;
    // f keeps the order of Loan::fields, and the statements and the derived column below pick
    // their fields from it by index.
    for (int i = 0; i < 5; ++i) {
        f << QString::fromLatin1(loan.fields[i]);
        d.columns << AmountColumn(f.last(), QString::fromUtf8(loan.captions[i]));
    }
    d.boxes.category = true;
    d.drugPicture = true;
    const QString out = QString::fromLatin1(loan.outTables);
    const QString back = QString::fromLatin1(loan.backTables);
    d.statements = {loanStatement(out, "0", false, f[0]), loanStatement(out, "0", true, f[1]),
                    loanStatement(back, "1", false, f[2]), loanStatement(back, "1", true, f[3])};
    // The first statement has no earlier rows to merge with, so it appends; the other three keep
    // the Merge set in loanStatement. A new first statement would have to take this setting over.
    d.statements[0].merge = ReportQuery::Merge::Append;
    d.arguments = reports::AuditedOnly;
    // Outstanding is the quantity to date less what came back to date: 30 borrowed and 12 returned
    // leave 18. The period columns stay out of it, because loans from before the period are still
    // owed.
    d.derived = {{f[4], {f[1]}, {f[3]}}};
    return d;
}

} // namespace

ReportDef BorrowedDrugsDef()
{
    return loanDef({"FormKc101",
                    "借入药品明细表",
                    "KC_101",
                    "ORD_ZB Z,ORD_MX M,BM_YP Y",
                    "OCD_ZB Z,OCD_MX M,BM_YP Y",
                    {"BQJR", "LJJR", "BQGH", "LJGH", "LJWH"},
                    {"本期借入", "累计借入", "本期归还", "累计归还", "尚未归还"}});
}

ReportDef LentDrugsDef()
{
    // The same note tables as in the borrowing report with their roles swapped: here the OCD notes
    // take the drug out and the ORD notes bring it back.
    return loanDef({"FormKc102",
                    "借出药品明细表",
                    "KC_102",
                    "OCD_ZB Z,OCD_MX M,BM_YP Y",
                    "ORD_ZB Z,ORD_MX M,BM_YP Y",
                    {"BQJC", "LJJC", "BQSH", "LJSH", "LJWS"},
                    {"本期借出", "累计借出", "本期收回", "累计收回", "尚未收回"}});
}

TFormKc101::TFormKc101(QWidget *owner) : ReportWindow(owner, BorrowedDrugsDef()) {}
TFormKc101::~TFormKc101() = default;

TFormKc102::TFormKc102(QWidget *owner) : ReportWindow(owner, LentDrugsDef()) {}
TFormKc102::~TFormKc102() = default;

} // namespace lumora::stockreports
