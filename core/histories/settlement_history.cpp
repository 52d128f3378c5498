/*
 * Gathers the payments made against one document into a memory dataset with a closing total, and
 * drives two dialogs: one displays that trail, the other lets the user pick an audited document as
 * a source. The trail is collected in a plain vector, sorted, and only then appended to the
 * dataset. The picker writes each search into the caller's list, through one shared routine that
 * also hides cost totals. A choice is marked in the database where the mark applies, then stored,
 * and then the dialog is accepted. Closing passes through done, which keeps the list open only for
 * an accepted choice.
 */
#include "core/histories/settlement_history.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::core {

namespace {

// One kind of settlement document that the trail searches. The entries of kSources are initialised
// by position, so the member order matters.
struct SettlementSource
{
    // Also the prefix of the table pair: "SKD" leads to SKD_ZB for the headers and SKD_MX for the
    // lines. It is bare Latin-1 text.
    const char *kind;
    // Decides the order among rows of the same date; 0 is taken by the payment at entry and 9 by
    // the total.
    int sort;
    // Text for the LX column. It holds Chinese characters and so must be decoded with fromUtf8,
    // unlike the kind.
    const char *caption;
};

// The settlement documents whose lines point at the documents they settle.
constexpr SettlementSource kSources[] = {
    {"SKD", 1, "收款单"},
    {"FKD", 2, "付款单"},
    {"HXD", 3, "核销单"},
};

// One line of the trail before it reaches the dataset, so sorting and summing work on plain
// values. BuildSettlementHistory fills it by position; a new member in the middle would shift the
// values there.
struct HistoryRow
{
    int sort = 0;
    // Stays invalid unless set, which appendHistoryRow takes as "no date"; the total row relies on
    // this.
    QDateTime date;
    QString type, number;
    double amount = 0;
    QString handler, remark;
};

// Returns an empty text when the dataset has no such field, so a header without it does not raise
// an error here.
QString fieldText(const db::Dataset &dataset, const char *name)
{
    const db::Field *f = dataset.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

// Leaves the dataset closed with its fields defined; the caller must still call CreateDataSet. The
// presence of SORT stands for the whole set, so a dataset that is filled a second time does not
// get its fields added twice.
void defineHistoryFields(db::Dataset &rows)
{
    rows.Close();
    if (rows.FindField(QStringLiteral("SORT")))
        return;
    rows.AddField(QStringLiteral("SORT"), db::FieldType::Integer).SetVisible(false);
    rows.AddField(QStringLiteral("RQ"), db::FieldType::DateTime).SetDisplayLabel(QStringLiteral("单据日期"));
    rows.AddField(QStringLiteral("LX"), db::FieldType::String, 10).SetDisplayLabel(QStringLiteral("单据类型"));
    rows.AddField(QStringLiteral("ID"), db::FieldType::String, 16).SetDisplayLabel(QStringLiteral("单据编号"));
    rows.AddField(QStringLiteral("JE"), db::FieldType::Float, 12, 2).SetDisplayLabel(QStringLiteral("金额"));
    rows.AddField(QStringLiteral("JBRMC"), db::FieldType::String, 10).SetDisplayLabel(QStringLiteral("经办人"));
    rows.AddField(QStringLiteral("BZ"), db::FieldType::String, 50).SetDisplayLabel(QStringLiteral("备注"));
}

// Appends and posts one row; the cursor is left on it, so the caller moves it back when done.
void appendHistoryRow(db::Dataset &rows, const HistoryRow &row)
{
    rows.Append();
    rows.FieldByName(QStringLiteral("SORT")).SetAsInteger(row.sort);
    // Without a valid date RQ is not assigned at all, so the row has an empty date cell instead of
    // a made-up one.
    if (row.date.isValid())
        rows.FieldByName(QStringLiteral("RQ")).SetAsDateTime(row.date);
    rows.FieldByName(QStringLiteral("LX")).SetAsString(row.type);
    rows.FieldByName(QStringLiteral("ID")).SetAsString(row.number);
    rows.FieldByName(QStringLiteral("JE")).SetAsFloat(row.amount);
    rows.FieldByName(QStringLiteral("JBRMC")).SetAsString(row.handler);
    rows.FieldByName(QStringLiteral("BZ")).SetAsString(row.remark);
    rows.Post();
}

// Tables of the cost-bearing documents whose totals are hidden from operators without the cost right.
const QStringList &costTables()
{
    // Written in upper case because the lookup in openList is case-sensitive and converts its
    // table name first.
    static const QStringList tables =
        QStringLiteral("DHD_ZB,SHD_ZB,YSD_ZB,RKD_ZB,THD_ZB,BSD_ZB,BYD_ZB,LLD_ZB,DBD_ZB,PDD_ZB,BHD_ZB")
            .split(QLatin1Char(','));
    return tables;
}

// Key in the "Public" section that remembers the partner-limit tick between openings: the
// constructor of TFormCX_CKDJ reads it and done writes it.
const char kLimitKey[] = "LIMIT_WLDW";

} // namespace

// True for every kind but the four listed, so "RKD" gives true and "SKD" false. The match is exact
// and case-sensitive, and an unknown kind counts as paid at entry.
bool PaidAtEntry(const QString &kind)
{
    static const QStringList without = QStringLiteral("DHD,XDD,SKD,FKD").split(QLatin1Char(','));
    return !without.contains(kind);
}

// Collects the payment at entry and the audited settlement lines pointing at this document, sorts
// them and adds the total. With 100 paid at entry and one receipt line of 50 the dataset holds
// three rows: 100, 50 and 150. Where nothing is found it still holds the total row, with 0.
void BuildSettlementHistory(db::Connection &connection, const QString &kind, const db::Dataset &header,
                            db::Dataset &rows)
{
    defineHistoryFields(rows);
    rows.CreateDataSet();

    const QString number = fieldText(header, "ID");
    std::vector<HistoryRow> found;
    // The entry row is listed even when the amount is 0; a header without XJS also counts as 0.
    if (PaidAtEntry(kind)) {
        const db::Field *paid = header.FindField(QStringLiteral("XJS"));
        const db::Field *date = header.FindField(QStringLiteral("RQ"));
        found.push_back({0, date ? date->AsDateTime() : QDateTime(), QStringLiteral("现结算"), number,
                         paid ? paid->AsFloat() : 0.0, {}, {}});
    }
    for (const SettlementSource &source : kSources) {
        const QString prefix = QString::fromLatin1(source.kind);
        const QString headers = prefix + QStringLiteral("_ZB"), lines = prefix + QStringLiteral("_MX");
        // A database may lack one of these table pairs; the kind is then skipped, since a query on
        // a missing table would fail the whole trail.
        if (!connection.tableExists(headers) || !connection.tableExists(lines))
            continue;
        // Table names cannot be bound as parameters, so they are quoted into the text, while the
        // values are bound. DJLX and DJID together identify the settled document, as a number
        // alone could occur in another kind. Each matching line gives its own row, so one
        // settlement document can appear more than once.
        const QString sql = QStringLiteral("select Z.ID,Z.RQ,M.XJS,Z.JBRMC,Z.BZ from %1 Z,%2 M where Z.ID=M.ID\n"
                                           "and Z.SH=? and M.DJLX=? and M.DJID=?")
                                .arg(db::Dialect::quote(headers), db::Dialect::quote(lines));
        QSqlQuery q = connection.query(sql, {QStringLiteral("T"), kind, number});
        // The value indexes follow the select list: 0 ID, 1 RQ, 2 XJS, 3 JBRMC, 4 BZ. A change to
        // one must be made in the other.
        while (q.next())
            found.push_back({source.sort, db::convert::toDateTime(q.value(1)), QString::fromUtf8(source.caption),
                             db::convert::toText(q.value(0)), db::convert::toFloat(q.value(2)),
                             db::convert::toText(q.value(3)), db::convert::toText(q.value(4))});
    }
    // Orders by date, then by kind, then by number. Several lines of one settlement document tie
    // on all three, and the stable sort leaves them in the order the query returned them.
    std::stable_sort(found.begin(), found.end(), [](const HistoryRow &a, const HistoryRow &b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.sort != b.sort)
            return a.sort < b.sort;
        return a.number < b.number;
    });

    double total = 0;
    for (const HistoryRow &row : found) {
        appendHistoryRow(rows, row);
        total += row.amount;
    }
    // The total row comes last whatever the order of the rows above it (it has no date).
    HistoryRow sum;
    // Higher than the sorts 0 to 3 used above, so ordering by SORT also leaves the total at the
    // end.
    sum.sort = 9;
    sum.type = QStringLiteral("合  计");
    // Rounded once, after summing, so binary remainders such as that of 0.1 + 0.2 do not show in
    // the total.
    sum.amount = roundHalfAway(total, 2);
    appendHistoryRow(rows, sum);
    rows.First();
}

// ---- TFormCX_JSLC ---------------------------------------------------------------------------

TFormCX_JSLC::TFormCX_JSLC(QWidget *owner, const QString &kind, const db::Dataset &header)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FormCX_JSLC"));
    setWindowTitle(QStringLiteral("结算历程"));
    // Filled before the grid is attached, so the grid meets a dataset that already has its fields
    // and rows.
    BuildSettlementHistory(MainDb(), kind, header, m_rows);

    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setDataset(&m_rows);
    DBGrid1->setReadOnly(true);
    // With an empty grid name no stored widths, captions or visibility are read; the formats and
    // the hiding of cost columns still apply.
    ApplyGridLayout(*DBGrid1, QString());
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(buttons);
    resize(560, 320);
}

TFormCX_JSLC::~TFormCX_JSLC() = default;

// ---- TFormCX_CKDJ ---------------------------------------------------------------------------

TFormCX_CKDJ::TFormCX_CKDJ(QWidget *owner, const QString &department, const QString &partner, const QString &table,
                           const QString &captionSuffix, db::Dataset &list, int mode)
    : QDialog(owner), m_table(table), m_partner(partner), m_list(list)
{
    // The search, the lookup by number and the choice all dereference the catalog entry of this
    // table without testing it, so an undeclared table must be refused here.
    if (!schema::catalog().find(table))
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    setObjectName(QStringLiteral("FormCX_CKDJ"));
    setWindowTitle(QStringLiteral("参考单据") + QStringLiteral(" - ") + captionSuffix);
    // A connection the caller has already given the list is kept.
    if (!m_list.GetConnection())
        m_list.SetConnection(&MainDb());
    m_departments.SetConnection(&MainDb());

    Panel_Top = new QWidget(this);
    ComboBox_SD = new QComboBox(Panel_Top);
    DateEdit1 = new QDateEdit(Panel_Top);
    DateEdit2 = new QDateEdit(Panel_Top);
    for (QDateEdit *edit : {DateEdit1, DateEdit2}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        // Both ends start on the same day, so the first search covers just that day.
        edit->setDate(Session().CurrentRQ);
    }
    // For DBD_ZB the filter works on another column, see departmentColumn, and the label has to
    // say so.
    Label_BM = new QLabel(table.compare(QLatin1String("DBD_ZB"), Qt::CaseInsensitive) == 0 ? QStringLiteral("调出部门：")
                                                                                           : QStringLiteral("部    门："),
                          Panel_Top);
    ComboBox_BM = new QComboBox(Panel_Top);
    btSearch = new QPushButton(QStringLiteral("汇总[&H]"), Panel_Top);
    btOK = new QPushButton(QStringLiteral("选中[&O]"), Panel_Top);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), Panel_Top);

    CheckBox_WLDW = new QCheckBox(QStringLiteral("限制往来单位"), this);
    CheckBox_WYY = new QCheckBox(QStringLiteral("仅显示未引用单据"), this);
    Edit_ID = new QLineEdit(this);
    Edit_ID->setToolTip(QStringLiteral("输入单据编号后，系统仅以单据编号为查询条件"));
    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setDataset(&m_list);
    DBGrid1->setReadOnly(true);
    // Lets eventFilter see Ctrl+Enter before the grid handles the key.
    DBGrid1->installEventFilter(this);

    auto *top = new QHBoxLayout(Panel_Top);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(ComboBox_SD);
    top->addWidget(DateEdit1);
    top->addWidget(new QLabel(QStringLiteral("至"), Panel_Top));
    top->addWidget(DateEdit2);
    top->addWidget(Label_BM);
    top->addWidget(ComboBox_BM);
    top->addStretch();
    top->addWidget(btSearch);
    top->addWidget(btOK);
    top->addWidget(btExit);
    auto *second = new QHBoxLayout;
    second->addWidget(CheckBox_WLDW);
    second->addWidget(CheckBox_WYY);
    second->addStretch();
    second->addWidget(new QLabel(QStringLiteral("单据编号："), this));
    second->addWidget(Edit_ID);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel_Top);
    layout->addLayout(second);
    layout->addWidget(DBGrid1);
    resize(820, 480);

    // Departments without clinics, within the operator's scope, and "全部".
    OpenDepartmentList(m_departments, true, true, QStringLiteral("ALL"));
    // The name is shown and the code is kept as item data, which is what the search reads.
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        ComboBox_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                             m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // An empty department means "all". A code missing from the list also falls back to "%", and if
    // even that is absent the first entry is taken.
    int index = ComboBox_BM->findData(department.isEmpty() ? QStringLiteral("%") : department);
    if (index < 0)
        index = ComboBox_BM->findData(QStringLiteral("%"));
    ComboBox_BM->setCurrentIndex(std::max(index, 0));

    FillPeriodCombo(ComboBox_SD);
    // The activated signal comes from the user's choice only, so filling the box or setting it
    // from code does not move the dates.
    connect(ComboBox_SD, &QComboBox::activated, this,
            [this](int) { ApplyPeriod(ComboBox_SD->currentText(), DateEdit1, DateEdit2); });

    // Only mode 4 works with the reference mark. In the other modes the box stays unchecked, so
    // the search adds no YY condition and choosing a document marks nothing.
    CheckBox_WYY->setVisible(mode == 4);
    CheckBox_WYY->setChecked(mode == 4);
    if (partner.isEmpty()) {
        CheckBox_WLDW->setVisible(false);
    } else {
        const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
        CheckBox_WLDW->setChecked(ini && ini->ReadBool(QStringLiteral("Public"), QLatin1String(kLimitKey), false));
    }
    // Hides the dates, the department and the buttons; a document can still be looked up by number
    // and chosen by double click or Ctrl+Enter.
    if (mode == 2) {
        Panel_Top->setVisible(false);
        CheckBox_WLDW->setVisible(false);
    }

    connect(btSearch, &QPushButton::clicked, this, &TFormCX_CKDJ::btSearchClick);
    connect(btOK, &QPushButton::clicked, this, &TFormCX_CKDJ::btOKClick);
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // Typing closes the list at once, so btOKClick cannot take a row of the previous search while
    // a new number is being entered.
    connect(Edit_ID, &QLineEdit::textEdited, this, [this] { m_list.Close(); });
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TFormCX_CKDJ::Edit_IDExit);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { btOKClick(); });

    // Must come last: the search reads the dates, the department and the check boxes set up above.
    btSearchClick();
}

TFormCX_CKDJ::~TFormCX_CKDJ() = default;

// The column that the department filter tests. The table need not have it; btSearchClick asks the
// catalog before using it.
QString TFormCX_CKDJ::departmentColumn() const
{
    return m_table.compare(QLatin1String("DBD_ZB"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DCBMBM")
                                                                              : QStringLiteral("BMBM");
}

// Both ways of searching end here, so the cost totals are hidden after each opening. The
// visibility is set after Open, when the fields of the result can be looked up, and a field the
// table lacks is passed over.
void TFormCX_CKDJ::openList(const QString &sql, const QVariantList &params)
{
    m_list.Close();
    m_list.SetSQL(sql);
    m_list.SetParams(params);
    m_list.Open();
    if (Settings().CostHidden && costTables().contains(m_table.toUpper()))
        for (const char *name : {"ZJE", "ZSE", "ZHJ"})
            if (db::Field *f = m_list.FindField(QLatin1String(name)))
                f->SetVisible(false);
}

// Searches by period, department, partner and reference mark. The placeholders are positional, so
// each condition must add its text and its parameters together and in the same order. The typed
// number plays no part here and is cleared, so the screen does not suggest a filter that is not
// applied.
void TFormCX_CKDJ::btSearchClick()
{
    {
        const QSignalBlocker blocker(Edit_ID);
        Edit_ID->clear();
    }
    const schema::Table &declared = *schema::catalog().find(m_table);
    const QString table = db::Dialect::quote(declared.name);
    const QString deptColumn = departmentColumn();

    // The period runs from the first date's midnight to the end of the last date.
    QStringList lines{QStringLiteral("select * from %1 where RQ>=? and RQ<? and SH=?").arg(table)};
    // The upper bound is exclusive: with the 31st as the last date the test is RQ before midnight
    // of the 1st, so a document of the 31st at 23:59 is included.
    QVariantList params{QDateTime(DateEdit1->date(), QTime(0, 0)), QDateTime(DateEdit2->date().addDays(1), QTime(0, 0)),
                        QStringLiteral("T")};
    if (declared.column(deptColumn)) {
        const QString chosen = ComboBox_BM->currentData().toString();
        if (!chosen.isEmpty() && chosen != QLatin1String("%")) {
            // A department picked in the box replaces the operator's data scope; only "all" falls
            // through to the scope, which adds nothing when it is empty.
            lines << QStringLiteral("and ") + MainDb().dialect().likeTest(deptColumn);
            params << db::LikePrefix(chosen);
        } else if (const SqlCondition scope = DataScopeCondition(deptColumn); !scope.isEmpty()) {
            lines << QStringLiteral("and (%1)").arg(scope.sql);
            params << scope.params;
        }
    }
    if (!m_partner.isEmpty() && CheckBox_WLDW->isChecked() && declared.column(QStringLiteral("DWBM"))) {
        lines << QStringLiteral("and DWBM=?");
        params << m_partner;
    }
    // Null and "F" both mean not yet referenced. Null needs its own test because in SQL a
    // comparison with null does not come out true.
    if (CheckBox_WYY->isChecked() && declared.column(QStringLiteral("YY"))) {
        lines << QStringLiteral("and (YY is null or YY=?)");
        params << QStringLiteral("F");
    }
    lines << QStringLiteral("order by RQ,ID");
    openList(lines.join(QLatin1Char('\n')), params);
}

// Looks up by number alone, ignoring the period, the department, the partner and the reference
// mark. Runs on Enter and on leaving the edit; an empty text leaves the list as it is.
void TFormCX_CKDJ::Edit_IDExit()
{
    const QString text = Edit_ID->text().trimmed();
    if (text.isEmpty())
        return;
    const QString table = db::Dialect::quote(schema::catalog().find(m_table)->name);
    // Only audited documents can be a source, also when they are looked up by number.
    openList(QStringLiteral("select * from %1 where %2 and SH=? order by ID")
                 .arg(table, MainDb().dialect().likeTest(QStringLiteral("ID"))),
             {db::LikePrefix(text), QStringLiteral("T")});
}

// Takes the document on the current row. The order counts: the mark is set first, then the number
// is stored, then the dialog is accepted, so a refused mark leaves the dialog open with nothing
// chosen.
void TFormCX_CKDJ::btOKClick()
{
    if (!m_list.Active() || m_list.IsEmpty())
        return;
    const QString number = m_list.FieldByName(QStringLiteral("ID")).AsString();
    if (number.isEmpty())
        return;
    if (CheckBox_WYY->isChecked() && schema::catalog().find(m_table)->column(QStringLiteral("YY"))) {
        // The mark is conditional, so two people choosing the same document cannot both take it.
        const int marked = MainDb().execute(
            QStringLiteral("update %1 set YY=? where ID=? and (YY is null or YY=?)")
                .arg(db::Dialect::quote(schema::catalog().find(m_table)->name)),
            {QStringLiteral("T"), number, QStringLiteral("F")});
        // No row changed means the document was marked, or is gone, since the list was read.
        // Searching again brings the list up to date for another choice.
        if (marked == 0) {
            ShowMsgBox(this, QStringLiteral("该单据已被其他单据引用，请重新选择！"), QStringLiteral("提示："),
                       MB_OK | MB_ICONWARNING);
            btSearchClick();
            return;
        }
    }
    // Stored before accept, because accept runs done, which keeps the number only for an accepted
    // result.
    m_chosen = number;
    accept();
}

// Accepting and rejecting both pass through here. After an accepted choice the list stays open, so
// the caller can go on reading the chosen row; otherwise the number is cleared and the list
// closed.
void TFormCX_CKDJ::done(int result)
{
    // A nested call while closing goes straight to the base class, so the cleanup runs once.
    if (m_closing) {
        QDialog::done(result);
        return;
    }
    m_closing = true;
    // Without a partner the box was hidden and not loaded, so its state must not overwrite the
    // remembered one.
    if (!m_partner.isEmpty() && FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QLatin1String(kLimitKey), CheckBox_WLDW->isChecked());
    if (result != QDialog::Accepted) {
        m_chosen.clear();
        m_list.Close();
    }
    m_departments.Close();
    QDialog::done(result);
    m_closing = false;
}

// Ctrl with Enter on the grid chooses the current row, and returning true keeps the key from the
// grid. Enter without Ctrl is passed on.
bool TFormCX_CKDJ::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            btOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumora::core
