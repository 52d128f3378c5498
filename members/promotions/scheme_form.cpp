/*
 * Edits the promotion schemes of one department key as rows of BM_ZPCX. The constructor hands the
 * base list its hooks, builds the department box and the two detail pages, and starts the list;
 * every load takes its filter from the department box. Bound editors and the gift lookups change
 * the current row of List(), and the dataset's signals bring page, title and gift code back in
 * line through showPage(). Deleted schemes are queued in m_deleted, so that the save which removes
 * them also removes their rows in YP_ZPCX.
 */
#include "members/promotions/scheme_form.h"

#include "core/dm.h"
#include "members/promotions/promotion_rules.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

const QString kHint = QStringLiteral("提示：");
// The fields that make up the gift, emptied together. Apart from the quantity ZPSL they are the
// targets takeGiftDrug() copies into, so a field added there belongs here too, or clearing would
// leave part of the old drug behind.
const QStringList kGiftFields{QStringLiteral("ZPBM"), QStringLiteral("ZPMC"), QStringLiteral("ZPGG"),
                              QStringLiteral("JXMC"), QStringLiteral("SCCJ"), QStringLiteral("JLDW"),
                              QStringLiteral("ZPSL")};

} // namespace

TFormZL_ZPCX::TFormZL_ZPCX(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_ZPCX"), QStringLiteral("赠品促销方案"), true, parent),
      m_departments(core::FormDM->MainConnection.get())
{
    setTable(QStringLiteral("BM_ZPCX"));
    setApplyDecimals(true);
    setPrintPaper(9, true);
    core::ListEditor &e = Editor();
    e.InitialsColumn = QStringLiteral("JP");
    e.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    e.MakeCode = [this](const QString &last) { return nextCode(last); };
    // A new scheme starts as single item (LX "0"), open to both customer types, with both dates at
    // midnight of the session's date. BMBM takes the stored key, "ALL" for the "%" entry, while
    // BMMC takes the name shown in the box.
    e.NewRowDefaults = [this](db::Dataset &ds) {
        const QDateTime today(core::Session().CurrentRQ, QTime(0, 0));
        ds.FieldByName(QStringLiteral("LX")).SetAsString(QStringLiteral("0"));
        ds.FieldByName(QStringLiteral("PTKH")).SetAsString(QStringLiteral("1"));
        ds.FieldByName(QStringLiteral("HYKH")).SetAsString(QStringLiteral("1"));
        ds.FieldByName(QStringLiteral("QSSJ")).SetAsDateTime(today);
        ds.FieldByName(QStringLiteral("JZSJ")).SetAsDateTime(today);
        ds.FieldByName(QStringLiteral("BMBM")).SetAsString(DepartmentKey());
        ds.FieldByName(QStringLiteral("BMMC")).SetAsString(DBLookupComboboxEh_BM->currentText().trimmed());
    };
    // Used to take note of the deletion, not to refuse it: the result is false on every path, so
    // the row may go.
    e.RefuseDelete = [this](db::Dataset &ds) {
        // Its drugs leave their scheme with the save that deletes it, not before.
        const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
        // A row without a code can have no assignments to look up. The key comes from the row
        // itself, not from the department box.
        if (!code.isEmpty())
            m_deleted << qMakePair(ds.FieldByName(QStringLiteral("BMBM")).AsString(), code);
        return false;
    };
    // Deletes by key and code through the connection it is given. The queue is left untouched here
    // and emptied by AfterSave, so a statement that throws does not lose the entries.
    e.WriteExtra = [this](db::Connection &conn) {
        for (const auto &[key, code] : m_deleted)
            conn.execute(QStringLiteral("delete from YP_ZPCX where BMBM=? and ZPCX=?"), {key, code});
    };
    e.AfterSave = [this] { m_deleted.clear(); };

    addToolButtons(masterdata::TB_SAVE | masterdata::TB_EXPORT | masterdata::TB_PRINT | masterdata::TB_PINYIN
                   | masterdata::TB_EXIT);
    // A new scheme goes to the end of the list.
    disconnect(InsertButton(), nullptr, nullptr, nullptr);
    // The disconnect above drops every handler the button had; without it one click would run the
    // earlier handler as well as this one.
    connect(InsertButton(), &QToolButton::clicked, this, [this] { AppendRow(); });
    // build() has to come before start(): loading needs the department box for ListCondition(),
    // and showPage() uses the pages, the group box and the gift code box without testing them for
    // null.
    build();
    defineColumns();
    start();
}

// Creates the department box in the top bar and both detail pages, and connects the dataset last,
// when everything showPage() touches exists.
void TFormZL_ZPCX::build()
{
    core::OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // findData gives -1 when the list has no "%" entry; qMax turns that into the first department.
    DBLookupComboboxEh_BM->setCurrentIndex(qMax(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
    TopBar()->insertWidget(0, new QLabel(QStringLiteral("适用部门："), this));
    TopBar()->insertWidget(1, DBLookupComboboxEh_BM);
    // activated comes only from the operator's choice, not from setCurrentIndex, which is why
    // SelectDepartment() reloads by itself.
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, [this] { Reload(); });

    // Makes an editor bound to one field of the current row, with an object name derived from that
    // field, such as DBEdit_MZSL.
    const auto edit = [this](const char *field) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("DBEdit_") + QLatin1String(field));
        bindField(e, QLatin1String(field));
        return e;
    };

    // Single item: thresholds, the same drug's reward, another drug.
    auto *single = new QWidget(this);
    auto *singleLayout = new QVBoxLayout(single);
    auto *trigger = new QGroupBox(QStringLiteral("触发条件"), single);
    auto *triggerLayout = new QFormLayout(trigger);
    triggerLayout->addRow(QStringLiteral("数量满："), edit("MZSL"));
    triggerLayout->addRow(QStringLiteral("或者金额满："), edit("MZJE"));
    auto *same = new QGroupBox(QStringLiteral("赠送本品"), single);
    auto *sameLayout = new QFormLayout(same);
    sameLayout->addRow(QStringLiteral("1.数量："), edit("ZSSL"));
    sameLayout->addRow(QStringLiteral("2.金额："), edit("ZSJE"));
    sameLayout->addRow(QStringLiteral("3.折扣："), edit("ZSZK"));
    auto *multiples = new QCheckBox(QStringLiteral("按触发条件的整数倍数计算折扣金额"), same);
    multiples->setObjectName(QStringLiteral("DBCheckBox_YQFB"));
    bindField(multiples, QStringLiteral("YQFB"));
    sameLayout->addRow(multiples);
    auto *other = new QGroupBox(QStringLiteral("赠送其它"), single);
    auto *otherLayout = new QFormLayout(other);
    // Not bound to ZPBM, unlike its neighbours: what is typed here is a search text, and the row
    // changes only once a drug has been found. showPage() puts the row's code into it.
    Edit_ZPBM = new QLineEdit(other);
    Edit_ZPBM->setObjectName(QStringLiteral("DBEdit_ZPBM"));
    auto *choose = new QPushButton(QStringLiteral("..."), other);
    choose->setObjectName(QStringLiteral("bt_Choose"));
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(Edit_ZPBM);
    codeRow->addWidget(choose);
    otherLayout->addRow(QStringLiteral("编码："), codeRow);
    const std::pair<const char *, const char *> shown[] = {
        {"ZPMC", "品名："}, {"ZPGG", "规格："}, {"JXMC", "剂型："}, {"SCCJ", "厂家："}, {"JLDW", "单位："}};
    // Read-only because takeGiftDrug() fills these from the drug; typing here would let them
    // disagree with the code.
    for (const auto &[field, label] : shown) {
        QLineEdit *e = edit(field);
        e->setReadOnly(true);
        otherLayout->addRow(QString::fromUtf8(label), e);
    }
    otherLayout->addRow(QStringLiteral("数量："), edit("ZPSL"));
    auto *clear = new QPushButton(QStringLiteral("清空[&C]"), other);
    clear->setObjectName(QStringLiteral("bt_Clear"));
    otherLayout->addRow(clear);
    singleLayout->addWidget(trigger);
    singleLayout->addWidget(same);
    singleLayout->addWidget(other);
    singleLayout->addStretch();
    // editingFinished comes with Enter and also when the focus leaves, so only text the operator
    // changed is looked up. The mark is taken off before the lookup: a message box there moves the
    // focus and would otherwise start the same lookup again.
    connect(Edit_ZPBM, &QLineEdit::editingFinished, this, [this] {
        if (Edit_ZPBM->isModified()) {
            Edit_ZPBM->setModified(false);
            GiftCodeEntered(Edit_ZPBM->text().trimmed());
        }
    });
    connect(choose, &QPushButton::clicked, this, [this] { btChooseClick(); });
    connect(clear, &QPushButton::clicked, this, [this] { btClearClick(); });

    // Combination: three tiers of amount and reduction.
    auto *combination = new QWidget(this);
    auto *combinationLayout = new QVBoxLayout(combination);
    // Binds JE1/ZS1 to JE3/ZS3, one pair of amount and reduction per tier.
    for (int tier = 1; tier <= 3; ++tier) {
        auto *group = new QGroupBox(QStringLiteral("触发条件(%1)").arg(tier), combination);
        auto *groupLayout = new QFormLayout(group);
        groupLayout->addRow(QStringLiteral("金额满："), edit(QStringLiteral("JE%1").arg(tier).toLatin1().constData()));
        groupLayout->addRow(QStringLiteral("减："), edit(QStringLiteral("ZS%1").arg(tier).toLatin1().constData()));
        combinationLayout->addWidget(group);
    }
    combinationLayout->addWidget(new QLabel(QStringLiteral("提示：触发条件从1到3的金额应由小到大填写。"), combination));
    combinationLayout->addStretch();

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // The order matters: showPage() selects by index, 0 for the single item and 1 for the
    // combination.
    m_pages->addWidget(single);
    m_pages->addWidget(combination);
    m_pageGroup = new QGroupBox(this);
    auto *pageLayout = new QVBoxLayout(m_pageGroup);
    pageLayout->addWidget(m_pages);
    // The scheme's page stands on the right of its list.
    if (auto *split = findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly))
        split->addWidget(m_pageGroup);
    else
        DetailArea()->addWidget(m_pageGroup);

    // Moving to another row, a changed value and a reload each need a refresh. The second is what
    // turns the page when LX is ticked over without leaving the row.
    connect(&List(), &db::Dataset::currentRowChanged, this, [this] { showPage(); });
    connect(&List(), &db::Dataset::rowChanged, this, [this] { showPage(); });
    connect(&List(), &db::Dataset::rowsReset, this, [this] { showPage(); });
}

void TFormZL_ZPCX::defineColumns()
{
    ui::DataGrid &g = *Grid();
    {
        ui::DataGrid::LayoutUpdate update(g);
        g.addColumn(QStringLiteral("BM"), QStringLiteral("方案|编码"));
        g.addColumn(QStringLiteral("MC"), QStringLiteral("方案|名称"), 160);
        // Two ticks on one column: whichever is ticked is the scheme's type.
        g.addColumn(QStringLiteral("LX"), QStringLiteral("促销类型|单品")).setCheckValues(QStringLiteral("0"), QStringLiteral("1"));
        g.addColumn(QStringLiteral("LX"), QStringLiteral("促销类型|组合")).setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
        g.addColumn(QStringLiteral("PTKH"), QStringLiteral("客户类型|普通客户")).setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
        g.addColumn(QStringLiteral("HYKH"), QStringLiteral("客户类型|会员客户")).setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
        g.addColumn(QStringLiteral("QSSJ"), QStringLiteral("起始日期"));
        g.addColumn(QStringLiteral("JZSJ"), QStringLiteral("截止日期"));
        g.addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
        // Unticking stores "F". The scheme stays in the open list until the next load, whose
        // condition asks for "T".
        g.addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        g.setFrozenColumnCount(2);
    }
}

// Gives a key even before build() has made the box, by passing an empty department on.
QString TFormZL_ZPCX::DepartmentKey() const
{
    return SchemeDepartmentKey(DBLookupComboboxEh_BM ? DBLookupComboboxEh_BM->currentData().toString() : QString());
}

// A code that is not in the box, or is already selected, changes nothing and causes no reload.
void TFormZL_ZPCX::SelectDepartment(const QString &code)
{
    const int at = DBLookupComboboxEh_BM->findData(code);
    if (at >= 0 && at != DBLookupComboboxEh_BM->currentIndex()) {
        DBLookupComboboxEh_BM->setCurrentIndex(at);
        Reload();
    }
}

// Compares the key exactly: a department's list holds its own schemes and not those of "ALL".
core::SqlCondition TFormZL_ZPCX::ListCondition() const
{
    return core::SqlCondition(QStringLiteral("BMBM=? and QY_FLAG=?"), {DepartmentKey(), QStringLiteral("T")});
}

void TFormZL_ZPCX::AfterLoad()
{
    // Queued deletions belong to the list just replaced. Kept, they would make the next save strip
    // the assignments of schemes that are still there.
    m_deleted.clear();
    if (db::Field *rate = List().FindField(QStringLiteral("ZSZK")))
        rate->SetScale(4);
    core::AttachBcdSetText(List());
    showPage();
}

// For key "ALL" with 01 and 02, while department 01 holds 03: the highest is "02", "03" is found
// taken, and "04" is returned. An empty result means no code could be made.
QString TFormZL_ZPCX::nextCode(const QString &lastCode) const
{
    // After the key's highest code (or the one handed out last), passing over codes another
    // department's schemes hold: the code is the table's key.
    db::Connection &c = *core::FormDM->MainConnection;
    QString highest = db::convert::toText(c.scalar(QStringLiteral("select max(BM) from BM_ZPCX where BMBM=?"), {DepartmentKey()}));
    // Compared as text, so "99" ranks above "100"; the loop below then steps past the codes
    // already in use.
    if (lastCode > highest)
        highest = lastCode;
    if (highest.isEmpty())
        highest = QStringLiteral("00");
    // A highest code with letters cannot be counted on from, so no code is proposed.
    bool numeric = false;
    qlonglong n = highest.toLongLong(&numeric);
    if (!numeric)
        return {};
    for (int tries = 0; tries < 1000; ++tries) {
        // Padded to the length of the highest code: "009" leads to "010", and "99" grows to "100".
        const QString code = QStringLiteral("%1").arg(++n, highest.size(), 10, QLatin1Char('0'));
        if (code.size() > 10)
            return {};
        // The table knows schemes of other keys and disabled ones, the list knows rows not yet
        // saved; a code must be free in both.
        if (!c.scalar(QStringLiteral("select 1 from BM_ZPCX where BM=?"), {code}).isValid()
            && !List().Lookup(QStringLiteral("BM"), {code}, QStringLiteral("BM")).isValid())
            return code;
    }
    return {};
}

void TFormZL_ZPCX::showPage()
{
    const bool row = List().Active() && !List().IsEmpty();
    // Any LX but "0", an empty one included, counts as a combination; without a row the
    // single-item page shows.
    const bool combination = row && List().FieldByName(QStringLiteral("LX")).AsString().trimmed() != QStringLiteral("0");
    m_pages->setCurrentIndex(combination ? 1 : 0);
    m_pageGroup->setTitle(QStringLiteral("促销方案定义(") + (row ? List().FieldByName(QStringLiteral("MC")).AsString() : QString())
                          + QLatin1Char(')'));
    // Keeps the new text and the disabling from sending signals. Clearing the modified mark
    // afterwards means a code placed here by the program is not looked up when the focus leaves.
    QSignalBlocker block(Edit_ZPBM);
    Edit_ZPBM->setText(row ? List().FieldByName(QStringLiteral("ZPBM")).AsString() : QString());
    Edit_ZPBM->setModified(false);
    Edit_ZPBM->setEnabled(row);
}

bool TFormZL_ZPCX::GiftCodeEntered(const QString &text)
{
    if (!List().Active() || List().IsEmpty())
        return false;
    if (text.isEmpty()) {
        for (const QString &field : kGiftFields)
            List().FieldByName(field).Clear();
        showPage();
        return false;
    }
    const db::Dialect &d = core::FormDM->MainConnection->dialect();
    // Barcode and code must match whole, initials and approval number may contain the text.
    // Escaping makes a typed "%" an ordinary character. The parameters follow the order of the
    // tests in the statement: TM, BM, JP, PZWH, QY_FLAG.
    const QString pattern = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
    return takeGiftDrug(QStringLiteral("select * from BM_YP where (TM=? or BM=? or %1 or %2) and QY_FLAG=? order by LB,BM")
                            .arg(d.likeTest(QStringLiteral("JP")), d.likeTest(QStringLiteral("PZWH"))),
                        {text, text, pattern, pattern, QStringLiteral("T")}, true);
}

bool TFormZL_ZPCX::btChooseClick()
{
    if (!List().Active() || List().IsEmpty())
        return false;
    QStringList chosen{QString(), QStringLiteral("0")};
    if (!core::ChooseDrugs(chosen) || chosen.isEmpty())
        return false;
    // Only the first entry the picker leaves in the list is used, as a drug code; the drug is then
    // read by the same path as a typed one.
    return takeGiftDrug(QStringLiteral("select * from BM_YP where BM=? and QY_FLAG=? order by LB,BM"),
                        {chosen.first(), QStringLiteral("T")}, false);
}

// Runs the query, lets one drug be picked and copies it into the current row. Nothing is written
// to the row until a drug is settled, so each early return leaves the former gift in place.
bool TFormZL_ZPCX::takeGiftDrug(const QString &sql, const QVariantList &params, bool typed)
{
    db::Dataset drugs(core::FormDM->MainConnection.get());
    drugs.SetSQL(sql);
    drugs.SetParams(params);
    drugs.SetReadOnly(true);
    drugs.Open();
    // showPage() replaces the rejected text with the row's code; the focus returns to the box only
    // if the operator had typed there.
    const auto refocus = [this, typed] {
        if (typed)
            Edit_ZPBM->setFocus();
        showPage();
    };
    if (drugs.IsEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), kHint, core::MB_OK | core::MB_ICONWARNING);
        refocus();
        return false;
    }
    // True means no drug was taken; after false the current row of `drugs` is the one copied.
    if (core::PickDrugRow(drugs)) {
        refocus();
        return false;
    }
    db::Dataset &l = List();
    const std::pair<const char *, const char *> copies[] = {{"ZPBM", "BM"}, {"ZPMC", "MC"},   {"ZPGG", "GG"},
                                                            {"JXMC", "JXMC"}, {"SCCJ", "SCCJ"}, {"JLDW", "JLDW"}};
    for (const auto &[to, from] : copies)
        l.FieldByName(QLatin1String(to)).SetValue(drugs.FieldByName(QLatin1String(from)).Value());
    // Taking a drug sets the quantity to 1, also over a quantity entered before.
    l.FieldByName(QStringLiteral("ZPSL")).SetAsFloat(1);
    showPage();
    refreshBoundFields();
    return true;
}

bool TFormZL_ZPCX::btClearClick()
{
    if (!List().Active() || List().IsEmpty())
        return false;
    // The second button is the default, and any answer but Yes leaves the scheme alone. The fields
    // become null, not zero, and only in the list until it is saved.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要清空当前赠品促销方案吗?"), kHint,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return false;
    for (const char *field : {"MZSL", "MZJE", "ZSSL", "ZSJE"})
        List().FieldByName(QLatin1String(field)).Clear();
    for (const QString &field : kGiftFields)
        List().FieldByName(field).Clear();
    showPage();
    refreshBoundFields();
    return true;
}

} // namespace lumora::members
