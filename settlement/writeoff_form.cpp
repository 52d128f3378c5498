/*
 * Runs the window in which a partner's open items are set against each other: a header, SQL_ZB,
 * and two grids of lines, SQL_MX1 and SQL_MX2, tied to one engine. A number passes through
 * Edit_IDExit to openDocument; a change of partner, department or kind goes into the header and
 * relists both grids; amounts, typed or allocated, end in recalcTotal. Edits stay in the datasets
 * until Save hands them to the engine. Approval compares the totals, saves, and then posts by
 * number, after which the header is read again. Handlers that change the document first test
 * HeaderOpen and Audited.
 */
#include "settlement/writeoff_form.h"
#include "core/session/document_data.h"
#include "core/session/texts.h"
#include "settlement/balance_boxes.h"

#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/window_kinds.h"
#include "forms/documents/fields.h"
#include "forms/documents/kinds.h"
#include "forms/documents/voucher_viewer.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::settlement {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// The code under which rights, numbering, hot keys and the print format are looked up for this
// window.
const QString kKind = QStringLiteral("HXD");
const QString kCaption = QStringLiteral("提示：");
const QString kSection = QStringLiteral("HXD");
// The name of the XJS column as the messages about a mistyped amount give it.
const QString kAllocated = QStringLiteral("本次核销金额");

const QStringList &kindItems()
{
    return WriteOffKindNames();
}

db::Connection &mainConnection()
{
    // FormDM and its connection have to exist before the form is made, as the constructor's
    // initialisers already come through here.
    return *FormDM->MainConnection;
}

QToolButton *toolButton(QToolBar *bar, const char *name, const char *caption)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(caption));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

void warn(QWidget *owner, const QString &text)
{
    ShowMsgBox(owner, text, kCaption, MB_OK | MB_ICONWARNING);
}

} // namespace

// Members are initialised in the order the class declares them, so m_engine has to be declared
// ahead of SQL_ZB and the two grids, which are taken from it.
TFormJS_HXD::TFormJS_HXD(QWidget *parent)
    : QWidget(parent), m_engine(WriteOffEngine(mainConnection())), SQL_ZB(m_engine->header()),
      SQL_MX1(WriteOffGrid(*m_engine, 1)), SQL_MX2(WriteOffGrid(*m_engine, 2)),
      SQL_BM_WLDW(&mainConnection()), SQL_BM_BM(&mainConnection()), SQL_BM_YG(&mainConnection()),
      SQL_KEY_HOT(&mainConnection())
{
    setObjectName(QStringLiteral("FormJS_HXD"));
    setWindowTitle(QStringLiteral("核销单"));

    auto *bar = new QToolBar(this);
    tbSave = toolButton(bar, "tbSave", "保存[&S]");
    tbADD = toolButton(bar, "tbADD", "新增[&A]");
    tbDelete = toolButton(bar, "tbDelete", "删除[&D]");
    tbPrint = toolButton(bar, "tbPrint", "打印[&P]");
    tbExit = toolButton(bar, "tbExit", "退出[&E]");
    bar->addWidget(new QLabel(QStringLiteral("单号："), bar));
    Edit_ID = new QLineEdit(bar);
    Edit_ID->setObjectName(QStringLiteral("Edit_ID"));
    Edit_ID->setMaxLength(16);
    bar->addWidget(Edit_ID);
    bar->addWidget(new QLabel(QStringLiteral("日期："), bar));
    DateTimePicker_RQ = new QDateEdit(bar);
    DateTimePicker_RQ->setObjectName(QStringLiteral("DateTimePicker_RQ"));
    DateTimePicker_RQ->setCalendarPopup(true);
    DateTimePicker_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    bar->addWidget(DateTimePicker_RQ);

    auto *header = new QWidget(this);
    auto *h = new QGridLayout(header);
    Edit_DWBM = new QLineEdit(header);
    Edit_DWBM->setObjectName(QStringLiteral("DBEdit_DW"));
    btTS = new QToolButton(header);
    btTS->setObjectName(QStringLiteral("btTS"));
    btTS->setText(QStringLiteral("..."));
    Label_DWMC = new QLabel(header);
    ComboBox1 = new QComboBox(header);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The position of a name in this list is the value stored in LX, so reordering the names would
    // change the meaning of stored write-offs.
    ComboBox1->addItems(kindItems());
    DBLookupComboboxEh_BM = new QComboBox(header);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    DBLookupComboboxEh_JBR = new QComboBox(header);
    DBLookupComboboxEh_JBR->setObjectName(QStringLiteral("DBLookupComboboxEh_JBR"));
    Edit_BZ = new QLineEdit(header);
    Edit_BZ->setObjectName(QStringLiteral("DBEdit_BZ"));
    Edit_BZ->setMaxLength(250);
    h->addWidget(new QLabel(QStringLiteral("往来单位："), header), 0, 0);
    h->addWidget(Edit_DWBM, 0, 1);
    h->addWidget(btTS, 0, 2);
    h->addWidget(Label_DWMC, 0, 3);
    h->addWidget(new QLabel(QStringLiteral("核销类型："), header), 0, 4);
    h->addWidget(ComboBox1, 0, 5);
    h->addWidget(new QLabel(QStringLiteral("部门："), header), 1, 0);
    h->addWidget(DBLookupComboboxEh_BM, 1, 1, 1, 3);
    h->addWidget(new QLabel(QStringLiteral("经办人："), header), 1, 4);
    h->addWidget(DBLookupComboboxEh_JBR, 1, 5);
    h->addWidget(new QLabel(QStringLiteral("备注："), header), 2, 0);
    h->addWidget(Edit_BZ, 2, 1, 1, 5);
    // The partner's four balances, as on the receipt.
    std::array<QLineEdit *, 4> boxes{};
    h->addLayout(CreatePartnerBalanceBoxes(header, boxes), 3, 1, 1, 5);
    // The array's order is YUSYE, YUFYE, YINSYE, YINFYE; showBalances passes the boxes back in the
    // same order, and the two have to agree.
    Edit_YUSYE = boxes[0];
    Edit_YUFYE = boxes[1];
    Edit_YINSYE = boxes[2];
    Edit_YINFYE = boxes[3];

    // Builds the tool bar and grid of one side and sets the members for them as it goes: tbAuto1
    // or tbAuto2, DBGridEh1 or DBGridEh2. Nothing may use those members before both calls below
    // have run.
    auto gridPanel = [this](int pos) {
        auto *panel = new QWidget(this);
        auto *v = new QVBoxLayout(panel);
        auto *tools = new QToolBar(panel);
        if (pos == 1) {
            tbAuto1 = toolButton(tools, "tbAuto1", "自动分配");
            tbRefresh1 = toolButton(tools, "tbRefresh1", "刷新");
            tbHotKey = toolButton(tools, "tbHotKey", "热键");
        } else {
            tbAuto2 = toolButton(tools, "tbAuto2", "自动分配");
            tbRefresh2 = toolButton(tools, "tbRefresh2", "刷新");
        }
        auto *g = new ui::DataGrid(panel);
        g->setObjectName(pos == 1 ? QStringLiteral("DBGridEh1") : QStringLiteral("DBGridEh2"));
        g->setDataset(&grid(pos));
        const struct
        {
            const char *field, *title;
            int width;
        } columns[] = {{"XH", "序号", 40},      {"DJRQ", "单据日期", 80}, {"DJID", "单据编号", 130},
                       {"ZY", "摘要", 160},     {"YJS", "应结算", 80},    {"EJS", "已结算", 80},
                       {"WJS", "未结算金额", 80}, {"XJS", "本次核销金额", 90}, {"JBRMC", "经办人", 60},
                       {"ZDR", "制单人", 60},   {"SHR", "审核人", 60},    {"BZ", "备注", 120}};
        for (const auto &c : columns) {
            ui::DataGridColumn &col = g->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
            // XJS is the one column the user fills in; the others are copied from the open items.
            // refreshControlStates locks it too once the write-off is approved.
            const bool editable = QLatin1String(c.field) == QLatin1String("XJS");
            col.setReadOnly(!editable);
            if (editable)
                col.setTitleColor(Qt::blue);
        }
        // The footer of DJID is a fixed caption. The sum under XJS is set as text by recalcTotal,
        // so code that changes amounts with the handlers silenced has to call it afterwards.
        g->setFooterVisible(true);
        g->columnByField(QStringLiteral("DJID"))->setFooter(ui::FooterKind::Text, QStringLiteral("合 计"));
        v->addWidget(tools);
        v->addWidget(g, 1);
        (pos == 1 ? DBGridEh1 : DBGridEh2) = g;
        return panel;
    };
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(gridPanel(1));
    splitter->addWidget(gridPanel(2));

    auto *footer = new QWidget(this);
    auto *f = new QHBoxLayout(footer);
    Label_ZDR = new QLabel(footer);
    Label_SHR = new QLabel(footer);
    btOK = new QPushButton(QStringLiteral("审核通过(&T)"), footer);
    btOK->setObjectName(QStringLiteral("btOK"));
    btNotOK = new QPushButton(QStringLiteral("取消审核(&Q)"), footer);
    btNotOK->setObjectName(QStringLiteral("btNotOK"));
    btDYPZ = new QPushButton(QStringLiteral("调阅凭证(&L)"), footer);
    btDYPZ->setObjectName(QStringLiteral("btDYPZ"));
    CheckBox_FBM = new QCheckBox(QStringLiteral("分部门核销"), footer);
    CheckBox_FBM->setObjectName(QStringLiteral("CheckBox_FBM"));
    for (QWidget *w : {static_cast<QWidget *>(new QLabel(QStringLiteral("制单人："), footer)), static_cast<QWidget *>(Label_ZDR),
                       static_cast<QWidget *>(new QLabel(QStringLiteral("审核人："), footer)), static_cast<QWidget *>(Label_SHR),
                       static_cast<QWidget *>(CheckBox_FBM), static_cast<QWidget *>(btOK), static_cast<QWidget *>(btNotOK),
                       static_cast<QWidget *>(btDYPZ)})
        f->addWidget(w);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(header);
    layout->addWidget(splitter, 1);
    layout->addWidget(footer);

    connect(tbSave, &QToolButton::clicked, this, &TFormJS_HXD::tbSaveClick);
    connect(tbADD, &QToolButton::clicked, this, &TFormJS_HXD::tbADDClick);
    connect(tbDelete, &QToolButton::clicked, this, &TFormJS_HXD::tbDeleteClick);
    connect(tbPrint, &QToolButton::clicked, this, &TFormJS_HXD::tbPrintClick);
    connect(tbExit, &QToolButton::clicked, this, &TFormJS_HXD::tbExitClick);
    connect(tbHotKey, &QToolButton::clicked, this, &TFormJS_HXD::tbHotKeyClick);
    connect(tbAuto1, &QToolButton::clicked, this, &TFormJS_HXD::tbAuto1Click);
    connect(tbAuto2, &QToolButton::clicked, this, &TFormJS_HXD::tbAuto2Click);
    connect(tbRefresh1, &QToolButton::clicked, this, &TFormJS_HXD::tbRefresh1Click);
    connect(tbRefresh2, &QToolButton::clicked, this, &TFormJS_HXD::tbRefresh2Click);
    connect(btOK, &QPushButton::clicked, this, &TFormJS_HXD::btOKClick);
    connect(btNotOK, &QPushButton::clicked, this, &TFormJS_HXD::btNotOKClick);
    connect(btDYPZ, &QPushButton::clicked, this, &TFormJS_HXD::btDYPZClick);
    connect(btTS, &QToolButton::clicked, this, &TFormJS_HXD::btTSClick);
    // textEdited reports typing but not setText, so code that puts a number into the box has to
    // mark the change itself, as tbADDClick does.
    connect(Edit_ID, &QLineEdit::textEdited, this, [this] { Edit_IDChange(); });
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TFormJS_HXD::Edit_IDExit);
    // editingFinished also comes when the box merely loses the focus. Without the comparison,
    // passing through it would look the partner up again and relist both grids, losing the amounts
    // entered.
    connect(Edit_DWBM, &QLineEdit::editingFinished, this, [this] {
        if (HeaderOpen() && !Audited() && Edit_DWBM->text().trimmed() != FieldText(SQL_ZB, "DWBM"))
            SQL_ZBDWBMSetText(Edit_DWBM->text(), true);
    });
    // activated is emitted for a choice by the user and not for setCurrentIndex, so showing a
    // stored kind in openDocument does not relist the grids.
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    connect(DBLookupComboboxEh_BM, &QComboBox::activated, this, [this](int) {
        if (!HeaderOpen() || Audited() || m_refreshing)
            return;
        // The item's data is the department's code, while its text is the name.
        setHeader("BMBM", DBLookupComboboxEh_BM->currentData());
        DepartmentChanged();
    });
    connect(DBLookupComboboxEh_JBR, &QComboBox::activated, this, [this](int) {
        if (!HeaderOpen() || Audited() || m_refreshing)
            return;
        setHeader("JBRBM", DBLookupComboboxEh_JBR->currentData());
        PersonChanged();
    });
    // Each keystroke goes to the header, so the close question and a tool-bar save see it.
    connect(Edit_BZ, &QLineEdit::textEdited, this, [this] {
        if (HeaderOpen() && !Audited() && Edit_BZ->text() != FieldText(SQL_ZB, "BZ"))
            setHeader("BZ", Edit_BZ->text());
    });

    // Both grids live in one table, and POS tells them apart.
    for (int pos : {1, 2}) {
        grid(pos).SetSQL(QStringLiteral("select * from HXD_MX where ID=? and POS=? order by XH"));
        // Posted lines are held in memory until the engine's save. The close question depends on
        // this: it asks whether such changes are waiting.
        grid(pos).SetCachedUpdates(true);
    }

    // The frame's steps: placed among the MDI children, the grids' layouts, template, hot keys,
    // departments, and the one setting.
    PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
    // A form may already have its tab by now; the check keeps it from getting a second one.
    if (FindFormTab(this) < 0)
        AddFormTab(this);
    ApplyGridLayout(*DBGridEh1, QStringLiteral("HXD1"));
    ApplyGridLayout(*DBGridEh2, QStringLiteral("HXD2"));
    // A missing print format must not keep the window from opening. The name is left empty, and
    // tbPrintClick tries again and reports the problem then.
    try {
        ResolveDocPrintFormat(m_printFile, m_printPreview, kKind);
    } catch (const std::exception &) {
        m_printFile.clear();
    }
    LoadHotKeys(kKind, SQL_KEY_HOT);
    // Installed on the application because keys go to whichever control has the focus; a filter on
    // the form alone would not see them. The destructor has to take it off again.
    qApp->installEventFilter(this);
    OpenDepartmentList(SQL_BM_BM, false, true, QString());
    DBLookupComboboxEh_BM->clear();
    for (SQL_BM_BM.First(); !SQL_BM_BM.Eof(); SQL_BM_BM.Next())
        DBLookupComboboxEh_BM->addItem(FieldText(SQL_BM_BM, "MC"), FieldText(SQL_BM_BM, "BM"));
    // The box is on when there is no settings file or no entry, so a first use lists the
    // department's own items.
    CheckBox_FBM->setChecked(FormDM && FormDM->DefaultIni ? FormDM->DefaultIni->ReadBool(kSection, QStringLiteral("FBM"), true)
                                                          : true);
    refreshControlStates();
}

TFormJS_HXD::~TFormJS_HXD()
{
    // The application object may already be gone when the form is destroyed late. The filter comes
    // off first, so that no event reaches code that reads members about to be destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
    // A box losing the focus while the window is torn down must not reach it.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        QObject::disconnect(edit, nullptr, this, nullptr);
}

bool TFormJS_HXD::HeaderOpen() const
{
    // A new write-off counts as open although nothing is stored yet, because openDocument appends
    // its row to the dataset.
    return SQL_ZB.Active() && !SQL_ZB.IsEmpty();
}

bool TFormJS_HXD::Audited() const
{
    // A header without a state counts as unapproved, just like one holding 'F'.
    return HeaderOpen() && SQL_ZB.FieldByName(QStringLiteral("SH")).AsBoolean();
}

// Writes one header column and ends the edit at once, so that the header is never left half edited
// between handlers. The posted row remains in the dataset; the table changes with Save.
void TFormJS_HXD::setHeader(const char *field, const QVariant &value)
{
    SetFieldIfDifferent(SQL_ZB, field, value);
    // Still browsing means that the value was there already, and then there is nothing to post.
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
}

// ---- number -----------------------------------------------------------------------------------

void TFormJS_HXD::Edit_IDChange()
{
    // Tells Edit_IDExit that the number has to be loaded. The old document goes from the screen
    // with the first keystroke, so its lines never stand under another number.
    m_changed = true;
    closeDocument();
}

void TFormJS_HXD::closeDocument()
{
    SQL_ZB.Close();
    SQL_MX1.Close();
    SQL_MX2.Close();
    SQL_BM_WLDW.Close();
    // The totals are members and not read from the grids, so they would otherwise carry over into
    // the next document.
    m_total1 = m_total2 = 0;
    for (ui::DataGrid *g : {DBGridEh1, DBGridEh2})
        g->columnByField(QStringLiteral("XJS"))->setFooter(ui::FooterKind::Text, QString());
    // Has to follow the closing of the datasets, because both calls ask HeaderOpen what to show
    // and what to enable.
    refreshHeaderControls();
    refreshControlStates();
}

void TFormJS_HXD::Edit_IDExit()
{
    // Leaving the box without typing must not reload, since that would throw away unsaved edits.
    if (!m_changed)
        return;
    // Cleared before anything is loaded: a prompt raised on the way takes the focus off the box,
    // which could bring this handler in a second time.
    m_changed = false;
    const QString number = Edit_ID->text().trimmed();
    if (number.isEmpty())
        return;
    closeDocument();
    // The right checks return true when the right is missing, here and throughout the window.
    if (CheckDocumentRight(kKind, QStringLiteral("See")))
        return;
    openDocument(number);
}

void TFormJS_HXD::openDocument(const QString &number)
{
    // A number that is not stored starts a new write-off and needs the right to add. A stored one
    // made by somebody else needs the right to see everyone's documents. When either is refused,
    // the number box is emptied and the header closed again, so no half-open document remains.
    SQL_ZB.SetParams({number});
    SQL_ZB.Open();
    if (SQL_ZB.IsEmpty()) {
        if (CheckDocumentRight(kKind, QStringLiteral("Add"))) {
            Edit_ID->clear();
            SQL_ZB.Close();
            return;
        }
    } else if (FieldText(SQL_ZB, "ZDR") != Session().OperatorName && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
        Edit_ID->clear();
        SQL_ZB.Close();
        return;
    }
    m_number = number;
    // For a new number both grids open empty. They have to be open all the same, because
    // rebuildGrid passes over a grid that is not active.
    for (int pos : {1, 2}) {
        grid(pos).SetParams({number, pos});
        grid(pos).Open();
        installLineHandlers(pos);
    }
    if (SQL_ZB.IsEmpty()) {
        m_new = true;
        // The new header exists only in the dataset until it is saved; closing the window leaves
        // no trace of it in the table.
        SQL_ZB.Append();
        SQL_ZB.FieldByName(QStringLiteral("ID")).SetAsString(number);
        SQL_ZB.FieldByName(QStringLiteral("ZDR")).SetAsString(Session().OperatorName);
        // A box without a selection has index -1, which becomes kind 0.
        SQL_ZB.FieldByName(QStringLiteral("LX")).SetAsString(QString::number(std::max(0, ComboBox1->currentIndex())));
        SQL_ZB.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
        // With the row posted, HeaderOpen turns true and the partner handlers begin to work.
        SQL_ZB.Post();
        DateTimePicker_RQ->setDate(Session().CurrentRQ);
    } else {
        m_new = false;
        DateTimePicker_RQ->setDate(SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
        // Keeps the index inside the five kinds: a stored 7 shows as 4, and text that is no number
        // as 0.
        ComboBox1->setCurrentIndex(std::clamp(FieldText(SQL_ZB, "LX").toInt(), 0, 4));
        SQL_BM_WLDW.SetConnection(&mainConnection());
        SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        // The partner's row is opened for its balances, which showBalances reads; code and name
        // come from the header itself.
        SQL_BM_WLDW.SetParams({FieldText(SQL_ZB, "DWBM")});
        SQL_BM_WLDW.Open();
        reloadPersons();
        // A side without lines keeps a blank footer.
        for (int pos : {1, 2})
            if (!grid(pos).IsEmpty())
                recalcTotal(pos);
    }
    refreshHeaderControls();
    refreshControlStates();
}

void TFormJS_HXD::tbADDClick()
{
    if (CheckDocumentRight(kKind, QStringLiteral("Add")))
        return;
    // The fresh number has no stored row, so it takes the path for new write-offs in openDocument.
    const QString number = NewDocumentNumber(kKind);
    Edit_ID->setText(number);
    // setText does not count as typing, and without this mark Edit_IDExit would do nothing.
    m_changed = true;
    Edit_IDExit();
}

void TFormJS_HXD::installLineHandlers(int pos)
{
    db::Field &xjs = grid(pos).FieldByName(QStringLiteral("XJS"));
    xjs.OnSetText = [this, pos](db::Field &field, const QString &text) {
        // A refused text changes neither this line nor the one on the other side.
        if (CheckDecimalText(field, text, kAllocated))
            return;
        SetDecimalFieldText(field, text, kAllocated);
        // One line on the other side: it takes the same amount.
        db::Dataset &other = grid(3 - pos);
        // 3 - pos is the other grid, 2 for 1 and 1 for 2. With one line there, 50 typed here puts
        // 50 there too; with two or more lines it is left to the user how the amount is split.
        if (other.Active() && other.RecordCount() == 1) {
            other.First();
            other.Edit();
            SetDecimalFieldText(other.FieldByName(QStringLiteral("XJS")), text, kAllocated);
            other.Post();
        }
    };
    // Bulk changes set m_quiet and sum once at the end; otherwise the whole grid would be added up
    // again for every line they touch.
    xjs.OnChange = [this, pos](db::Field &) {
        if (!m_quiet)
            recalcTotal(pos);
    };
}

// ---- partner, department, kind ----------------------------------------------------------------

void TFormJS_HXD::SQL_ZBDWBMSetText(const QString &entered, bool typed)
{
    if (!HeaderOpen() || Audited())
        return;
    const QString text = entered.trimmed();
    // Clearing the box is not an error and brings no message. Closing the partner's row takes the
    // balances off the screen as well.
    if (text.isEmpty()) {
        setHeader("DWBM", QString());
        setHeader("DWMC", QString());
        SQL_BM_WLDW.Close();
        refreshHeaderControls();
        return;
    }
    SQL_BM_WLDW.SetConnection(&mainConnection());
    // Typed text is matched against codes and initials and may fit several partners. A picked code
    // is compared exactly, so it finds the one partner or none.
    if (typed) {
        const SqlCondition q =
            TypedPartnerQuery(mainConnection().dialect(), text, TypedCode | TypedInitials, false);
        SQL_BM_WLDW.SetSQL(q.sql);
        SQL_BM_WLDW.SetParams(q.params);
    } else {
        SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        SQL_BM_WLDW.SetParams({text});
    }
    SQL_BM_WLDW.Open();
    if (SQL_BM_WLDW.IsEmpty()) {
        // From the picker only the grids are listed again.
        if (!typed) {
            // With false the start of the listing window stays as it was; the partner has not
            // changed, so neither has the range of dates.
            rebuildGrids(false);
            refreshHeaderControls();
            return;
        }
        // Typed: said so, and the header's partner is emptied as the receipt's is.
        warn(this, NoneMatching(QStringLiteral("往来单位")));
        // The focus goes back to the box before the partner is emptied, ready for another try.
        Edit_DWBM->setFocus();
        applyPartnerRow();
        return;
    }
    // A cancelled choice takes the row the list stood on.
    if (SQL_BM_WLDW.RecordCount() > 1 && PickPartnerRow(SQL_BM_WLDW))
        Edit_DWBM->setFocus();
    applyPartnerRow();
}

// Copies the found partner into the header, and the order matters. The department comes before
// reloadPersons, which lists the employees of the header's department; the person follows, then
// the grids, which filter by partner and department; the controls come last and show the finished
// header.
void TFormJS_HXD::applyPartnerRow()
{
    // No row (a typed code nobody has) empties the partner.
    const bool found = SQL_BM_WLDW.Active() && !SQL_BM_WLDW.IsEmpty();
    const QString dept = found ? FieldText(SQL_BM_WLDW, "LLBM") : QString();
    const QString person = found ? FieldText(SQL_BM_WLDW, "LLR") : QString();
    setHeader("DWBM", found ? FieldText(SQL_BM_WLDW, "BM") : QString());
    setHeader("DWMC", found ? FieldText(SQL_BM_WLDW, "MC") : QString());
    // A partner without a department of its own gets the operator's, and the person below is
    // filled in the same way. This also applies when no partner was found, so the header keeps a
    // usable department.
    setHeader("BMBM", dept.isEmpty() ? Session().OperatorDept : dept);
    setHeader("BMMC", CodeToName(QStringLiteral("BM_BM"), FieldText(SQL_ZB, "BMBM")));
    reloadPersons();
    setHeader("JBRBM", person.isEmpty() ? Session().OperatorCode : person);
    PersonChanged();
    rebuildGrids(true);
    refreshHeaderControls();
}

void TFormJS_HXD::btTSClick()
{
    if (!HeaderOpen() || Audited())
        return;
    QString code, name;
    // Here true means that a partner was chosen, unlike the right checks, where true stops the
    // action.
    if (ChoosePartner(code, name, QStringLiteral("GHS")))
        SQL_ZBDWBMSetText(code, false);
}

void TFormJS_HXD::reloadPersons()
{
    OpenEmployeeList(SQL_BM_YG, FieldText(SQL_ZB, "BMBM"), QStringLiteral("结算岗"), QString());
    // Filling an emptied combo box makes its first item current, which says nothing about the
    // header. The signals are held back meanwhile, and the callers run refreshHeaderControls
    // afterwards to show the real person.
    QSignalBlocker block(DBLookupComboboxEh_JBR);
    DBLookupComboboxEh_JBR->clear();
    for (SQL_BM_YG.First(); !SQL_BM_YG.Eof(); SQL_BM_YG.Next())
        DBLookupComboboxEh_JBR->addItem(FieldText(SQL_BM_YG, "MC"), FieldText(SQL_BM_YG, "BM"));
}

void TFormJS_HXD::DepartmentChanged()
{
    const QString dept = FieldText(SQL_ZB, "BMBM");
    // The department is the filter of the employee list and, with the box checked, of the grids,
    // so an empty one is not acted upon.
    if (!HeaderOpen() || Audited() || dept.isEmpty())
        return;
    setHeader("BMMC", CodeToName(QStringLiteral("BM_BM"), dept));
    // The handler is chosen again among the department's.
    setHeader("JBRBM", QString());
    setHeader("JBRMC", QString());
    // A relisting starts from unallocated lines, so amounts entered for the old department are
    // gone.
    if (SQL_MX1.Active() && SQL_MX2.Active())
        rebuildGrids(true);
    // The person was emptied above, so the refresh finds no match in the new list and leaves the
    // box without a choice.
    reloadPersons();
    refreshHeaderControls();
}

void TFormJS_HXD::PersonChanged()
{
    const QString code = FieldText(SQL_ZB, "JBRBM");
    // The name is stored next to the code and has to follow it; an empty code empties the name
    // instead of being looked up.
    setHeader("JBRMC", code.isEmpty() ? QString() : CodeToName(QStringLiteral("BM_YG"), code));
    refreshHeaderControls();
}

void TFormJS_HXD::ComboBox1Change()
{
    if (!HeaderOpen() || Audited())
        return;
    // rebuildGrid reads the kind from the header and not from the box, so LX has to be written
    // first.
    setHeader("LX", QString::number(ComboBox1->currentIndex()));
    rebuildGrids(true);
}

// ---- grids ------------------------------------------------------------------------------------

void TFormJS_HXD::rebuildGrids(bool newWindowStart)
{
    // Worked out once from the document's date and then shared, so that both grids, and a later
    // refresh of either, look back over the same period.
    if (newWindowStart)
        m_windowStart = OpenItemWindowStart(mainConnection(), DateTimePicker_RQ->date());
    rebuildGrid(1);
    rebuildGrid(2);
}

// Replaces the lines of one side with the partner's open items for the current kind and
// department. Amounts entered there are lost, which is why its total and footer are reset along
// with it.
void TFormJS_HXD::rebuildGrid(int pos)
{
    db::Dataset &lines = grid(pos);
    if (!lines.Active())
        return;
    QScopedValueRollback quiet(m_quiet, true);
    OpenItemQuery q;
    q.kind = SettlingKind::WriteOff;
    q.number = m_number;
    q.partner = FieldText(SQL_ZB, "DWBM");
    q.department = FieldText(SQL_ZB, "BMBM");
    // The box is read at the moment of listing; changing it has no effect on lines already shown.
    q.allDepartments = !CheckBox_FBM->isChecked();
    q.windowStart = m_windowStart;
    q.grid = pos;
    q.writeOffKind = std::clamp(FieldText(SQL_ZB, "LX").toInt(), 0, 4);
    BuildOpenItems(mainConnection(), q, lines);
    lines.First();
    (pos == 1 ? m_total1 : m_total2) = 0;
    (pos == 1 ? DBGridEh1 : DBGridEh2)->columnByField(QStringLiteral("XJS"))->setFooter(ui::FooterKind::Text, QString());
}

void TFormJS_HXD::recalcTotal(int pos)
{
    // Summed afresh from the lines and not adjusted by the change, so the total is right after
    // typing, allocating, loading and saving alike.
    const double total = SumAllocated(grid(pos));
    (pos == 1 ? m_total1 : m_total2) = total;
    (pos == 1 ? DBGridEh1 : DBGridEh2)
        ->columnByField(QStringLiteral("XJS"))
        ->setFooter(ui::FooterKind::Text, FormatNumber(12, 2, false, total));
}

void TFormJS_HXD::tbRefresh1Click()
{
    // Relists this side alone. The other side keeps its amounts and its total, so a balanced
    // write-off may no longer balance afterwards.
    if (HeaderOpen() && !Audited())
        rebuildGrid(1);
}

void TFormJS_HXD::tbRefresh2Click()
{
    if (HeaderOpen() && !Audited())
        rebuildGrid(2);
}

// Allocates the side whose button was pressed against the other side's total, and then fills the
// other side if it had nothing. With 300 open in grid 1 and 200 and 150 in grid 2, button 1 gives
// 300 to grid 1, then 200 and 100 to grid 2. If grid 2 already held 50, grid 1 would be allocated
// against 50 and grid 2 left alone.
void TFormJS_HXD::autoAllocate(int first)
{
    const int second = 3 - first;
    if (!HeaderOpen() || Audited() || grid(first).IsEmpty())
        return;
    {
        // The inner block ends the silence before recalcTotal, which then sums the finished lines
        // once.
        QScopedValueRollback quiet(m_quiet, true);
        AllocateOpenItems(grid(first), Total(second));
    }
    recalcTotal(first);
    // An amount already entered on the second side is the user's and is not overwritten. Without a
    // positive total on the first side there is nothing to hand over.
    if (isZero(Total(second), 2) && Total(first) > 0 && !grid(second).IsEmpty()) {
        {
            QScopedValueRollback quiet(m_quiet, true);
            AllocateOpenItems(grid(second), Total(first));
        }
        recalcTotal(second);
    }
}

void TFormJS_HXD::tbAuto1Click()
{
    autoAllocate(1);
}

void TFormJS_HXD::tbAuto2Click()
{
    autoAllocate(2);
}

// ---- save, delete, print ----------------------------------------------------------------------

bool TFormJS_HXD::Save(bool silent, bool beforeUse)
{
    if (!HeaderOpen())
        return false;
    // An approved write-off's amounts are posted: printing it stores nothing again.
    if (Audited())
        return true;
    // The date box has no handler of its own, so this is where its value enters the header. The
    // kind is taken along from its box in the same edit.
    SQL_ZB.Edit();
    SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(DateTimePicker_RQ->date(), QTime(0, 0)));
    SQL_ZB.FieldByName(QStringLiteral("LX")).SetAsString(QString::number(std::max(0, ComboBox1->currentIndex())));
    SQL_ZB.Post();
    // CheckFilled returns true when the value is empty. The focus then goes to the box concerned,
    // and nothing has been stored yet.
    if (CheckFilled(this, FieldText(SQL_ZB, "DWBM"), QStringLiteral("往来单位"))) {
        Edit_DWBM->setFocus();
        return false;
    }
    if (CheckFilled(this, FieldText(SQL_ZB, "BMBM"), QStringLiteral("部门"))) {
        DBLookupComboboxEh_BM->setFocus();
        return false;
    }
    if (CheckFilled(this, FieldText(SQL_ZB, "JBRBM"), QStringLiteral("经办人"))) {
        DBLookupComboboxEh_JBR->setFocus();
        return false;
    }
    // Each grid numbered from 1 in its order.
    for (int pos : {1, 2}) {
        db::Dataset &lines = grid(pos);
        QScopedValueRollback quiet(m_quiet, true);
        // Lines numbered 1, 2, 4 become 1, 2, 3. Rows that are right already are not edited, so
        // they are not marked as changed.
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            if (lines.FieldByName(QStringLiteral("XH")).AsInteger() != row || FieldText(lines, "ID") != m_number) {
                lines.Edit();
                lines.FieldByName(QStringLiteral("XH")).SetAsInteger(row);
                lines.FieldByName(QStringLiteral("ID")).SetAsString(m_number);
                lines.FieldByName(QStringLiteral("POS")).SetAsInteger(pos);
                lines.Post();
            }
        }
    }
    // The summary, the approval's line check and the dropping of unallocated lines are the engine's.
    m_engine->setNew(m_new);
    // An approval and the save button share this path and differ in the mode: the one before an
    // approval also checks the lines and drops those without an amount.
    const Outcome out = m_engine->save(beforeUse ? SaveMode::BeforeAudit : SaveMode::Button);
    if (!out.done()) {
        // A refusal carries its own reason and is shown as a warning; any other failure appears as
        // a failed save with the reason added.
        if (out.status == Outcome::Status::Refused)
            warn(this, out.text);
        else
            ShowMsgBoxWithReason(this, kSaveFailed, out.text, kCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    // From here on the document is a stored one. With m_new still set, the next save would treat
    // it as new again.
    if (m_new) {
        // Moved on when another computer took the number meanwhile.
        m_number = FieldText(SQL_ZB, "ID");
        if (Edit_ID->text().trimmed() != m_number) {
            const QSignalBlocker blocker(Edit_ID);
            Edit_ID->setText(m_number);
        }
        m_new = false;
    }
    // The engine may have dropped lines, so totals and footers are taken from what is left.
    for (int pos : {1, 2})
        recalcTotal(pos);
    if (!silent)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormJS_HXD::tbSaveClick()
{
    Save(false);
}

void TFormJS_HXD::tbDeleteClick()
{
    // Checked in the order of cost to the user: no document or no right first, then the state, and
    // the question last.
    if (!HeaderOpen() || CheckDocumentRight(kKind, QStringLiteral("Delete")))
        return;
    if (Audited()) {
        warn(this, kAuditedNotDeletable);
        return;
    }
    // No is the default button, so a stray Enter deletes nothing.
    if (ShowMsgBox(this, QStringLiteral("您确信要删除该单吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The engine's delete: the header first and only while unaudited, so that an approval
    // meanwhile keeps the document.
    Outcome removed;
    // A second engine opens the stored document, so an approval made elsewhere since the window
    // opened is seen, and the edits waiting in this form play no part. If the number can no longer
    // be opened, the outcome is a changed state; an exception becomes an outcome too, so the
    // failures share one message.
    try {
        documents::DocumentEngine stored(WriteOffKind(), mainConnection());
        removed = stored.open(m_number) ? stored.remove() : Outcome::stateChanged();
    } catch (...) {
        removed = documents::CaughtOutcome();
    }
    if (!removed.done()) {
        ShowMsgBoxWithReason(this, kDeleteFailed, removed.text, kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // clear() does not count as typing, so the document has to be closed explicitly.
    Edit_ID->clear();
    closeDocument();
    ShowMsgBox(this, QStringLiteral("删除成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormJS_HXD::tbPrintClick()
{
    // Saved first and without a message, because the layout reads the lines from the table and
    // unsaved edits would be missing from the print.
    if (!HeaderOpen() || CheckDocumentRight(kKind, QStringLiteral("Print")) || !Save(true))
        return;
    try {
        // The constructor may have failed to find a format, or one may have been set up since
        // then.
        if (m_printFile.isEmpty())
            ResolveDocPrintFormat(m_printFile, m_printPreview, kKind);
        if (m_printFile.isEmpty())
            throw BusinessError(QStringLiteral("没有找到[核销单]的打印格式文件！"));
        // The closing message is for a report that was really printed; one that was only previewed
        // ends without it.
        if (ShowOrPrintReport(LayOutPrint(report::ReportTemplate::fromFile(m_printFile)), m_printPreview, this)
            == ReportOutput::Printed)
            ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
    } catch (const std::exception &e) {
        warn(this, ReasonOf(e));
    }
}

// Lays the document out from the stored lines but the form's own header, so a caller has to save
// before calling it. tbPrintClick does so.
report::LaidOutReport TFormJS_HXD::LayOutPrint(report::ReportTemplate tpl)
{
    // Both grids' stored lines, grid 1 first.
    db::Dataset lines(&mainConnection());
    lines.SetSQL(QStringLiteral("select * from HXD_MX where ID=? order by POS,XH"));
    lines.SetParams({m_number});
    lines.Open();
    report::ReportEngine engine(std::move(tpl));
    // The template refers to its data by these names, so they have to stay as they are. The engine
    // receives pointers, and both datasets outlive it: lines is declared before the engine and is
    // therefore destroyed after it.
    engine.registerDataset(QStringLiteral("SQL_ZB"), &SQL_ZB);
    engine.registerDataset(QStringLiteral("SQL_MX"), &lines);
    engine.setVariableResolver(PrintVariableResolver(&SQL_ZB, &lines, QStringLiteral("核销单"), FieldNumber(SQL_ZB, "ZJE")));
    return engine.layout();
}

void TFormJS_HXD::tbExitClick()
{
    // In an MDI area the parent is the frame around the form. The frame is closed, and it asks the
    // form in turn, so the question about unsaved edits comes up either way.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void TFormJS_HXD::tbHotKeyClick()
{
    EditHotKeys(kKind, &SQL_KEY_HOT);
    // Loaded again so that changed keys work at once and not only in the next window.
    LoadHotKeys(kKind, SQL_KEY_HOT);
}

// ---- approval ---------------------------------------------------------------------------------

void TFormJS_HXD::btOKClick()
{
    if (!HeaderOpen() || Audited() || CheckDocumentRight(kKind, QStringLiteral("OK")))
        return;
    // Both totals are summed again and neither may be zero. Grid 1 is checked first, so with
    // nothing entered at all the focus goes there.
    for (int pos : {1, 2}) {
        recalcTotal(pos);
        if (isZero(Total(pos), 2)) {
            ShowMsgBox(this, NotFilledYet(QStringLiteral("本次核销金额")), kCaption, MB_OK | MB_ICONWARNING);
            (pos == 1 ? DBGridEh1 : DBGridEh2)->setFocus();
            return;
        }
    }
    // Equal for kinds 0-2, opposite for 3 and 4, to the cent either way.
    const int kind = std::max(0, ComboBox1->currentIndex());
    // Kind 0 with 300 against 300 gives 0 and passes, while 300 against 299.99 gives 0.01 and is
    // refused. Kind 3 with 100 against -100 adds up to 0 and passes.
    const double difference = kind <= 2 ? m_total1 - m_total2 : m_total1 + m_total2;
    // Decimal amounts are inexact as doubles, and 300 - 299.99 is not exactly 0.01. Rounding to
    // the cent first keeps such remainders from deciding the outcome.
    if (!isZero(roundHalfAway(difference, 2), 2)) {
        warn(this, QStringLiteral("[本次核销金额]不平！"));
        return;
    }
    // The line check and the dropping of unallocated lines are the save's before an approval.
    if (!Save(true, true))
        return;
    // The posting finds the document by its number in the database, so it may run only after the
    // save has succeeded.
    post(AuditDirection::Audit);
}

void TFormJS_HXD::btNotOKClick()
{
    if (!HeaderOpen() || !Audited() || CheckDocumentRight(kKind, QStringLiteral("Not OK")))
        return;
    // A write-off that has a voucher keeps its approval. The number is read from the header as the
    // form last loaded it.
    if (!FieldText(SQL_ZB, "PZH").isEmpty()) {
        warn(this, kVoucherSetMessage);
        return;
    }
    post(AuditDirection::Cancel);
}

// Serves approval and cancel alike: the direction selects the posting, and its name begins both
// the success and the failure message.
void TFormJS_HXD::post(AuditDirection direction)
{
    const QString action = AuditActionName(direction);
    documents::PostingInput input = documents::PostingInput::fromSession();
    // The posting is told the same choice the grids were listed by, so both work on the same set
    // of departments.
    input.part<SettlingPostingInput>().allDepartments = !CheckBox_FBM->isChecked();
    const Outcome out = PostSettlingDocument(mainConnection(), SettlingKind::WriteOff, m_number, direction, input);
    // On failure nothing is reloaded, and the form goes on showing the document as it was.
    if (!out.done()) {
        ShowMsgBoxWithReason(this, action + QStringLiteral("失败！"), out.text, kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // The stored header and the partner's balances as the posting left them; the lines stay.
    SQL_ZB.Close();
    // Reopened with the number set earlier, which brings in the new state and the approver's name.
    // The enabled controls below depend on it.
    SQL_ZB.Open();
    // The partner's row is reopened with its last query to show the moved balances; without an
    // open row there is nothing to renew.
    if (SQL_BM_WLDW.Active()) {
        SQL_BM_WLDW.Close();
        SQL_BM_WLDW.Open();
    }
    refreshHeaderControls();
    refreshControlStates();
    ShowMsgBox(this, action + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormJS_HXD::btDYPZClick()
{
    if (!HeaderOpen())
        return;
    // ShowVoucher returns false when it cannot show one, and the user then reads that the function
    // is not available.
    if (!documents::ShowVoucher(this, FieldText(SQL_ZB, "PZH")))
        ShowMsgBox(this, UnavailableFeatureText(QStringLiteral("调阅凭证")), QStringLiteral("提示"),
                   MB_OK | MB_ICONINFORMATION);
}

// ---- controls ---------------------------------------------------------------------------------

void TFormJS_HXD::refreshHeaderControls()
{
    // Marks the boxes as being filled by the form, so that the department and person handlers do
    // not take it for a choice. The old value is restored on leaving, so nested calls do not end
    // the mark too early.
    QScopedValueRollback refreshing(m_refreshing, true);
    const bool open = HeaderOpen();
    Edit_DWBM->setText(open ? FieldText(SQL_ZB, "DWBM") : QString());
    Label_DWMC->setText(open ? FieldText(SQL_ZB, "DWMC") : QString());
    Edit_BZ->setText(open ? FieldText(SQL_ZB, "BZ") : QString());
    // A code missing from the list gives -1, and the box then shows nothing; the header's value
    // itself is unaffected.
    DBLookupComboboxEh_BM->setCurrentIndex(open ? DBLookupComboboxEh_BM->findData(FieldText(SQL_ZB, "BMBM")) : -1);
    DBLookupComboboxEh_JBR->setCurrentIndex(open ? DBLookupComboboxEh_JBR->findData(FieldText(SQL_ZB, "JBRBM")) : -1);
    Label_ZDR->setText(open ? FieldText(SQL_ZB, "ZDR") : QString());
    Label_SHR->setText(open ? FieldText(SQL_ZB, "SHR") : QString());
    showBalances();
}

void TFormJS_HXD::showBalances()
{
    const bool partner = HeaderOpen() && !FieldText(SQL_ZB, "DWBM").isEmpty();
    // A null dataset empties the four boxes, so the balances of a partner just removed do not
    // linger.
    ShowPartnerBalances({Edit_YUSYE, Edit_YUFYE, Edit_YINSYE, Edit_YINFYE}, partner ? &SQL_BM_WLDW : nullptr);
}

void TFormJS_HXD::refreshControlStates()
{
    const bool open = HeaderOpen();
    const bool audited = Audited();
    // Approve and cancel exclude each other, and with no document open neither is available. A
    // voucher can be called up only for an approved write-off.
    btOK->setEnabled(open && !audited);
    btNotOK->setEnabled(open && audited);
    btDYPZ->setEnabled(open && audited);
    // These stay enabled while no document is open; the kind can thus be chosen beforehand, and
    // openDocument takes it over for a new number.
    for (QWidget *w : {static_cast<QWidget *>(Edit_DWBM), static_cast<QWidget *>(btTS),
                       static_cast<QWidget *>(DateTimePicker_RQ), static_cast<QWidget *>(DBLookupComboboxEh_BM),
                       static_cast<QWidget *>(DBLookupComboboxEh_JBR), static_cast<QWidget *>(ComboBox1)})
        w->setEnabled(!open || !audited);
    for (ui::DataGrid *g : {DBGridEh1, DBGridEh2})
        g->columnByField(QStringLiteral("XJS"))->setReadOnly(audited);
}

// ---- keys and closing -------------------------------------------------------------------------

bool TFormJS_HXD::HotKey(int command)
{
    // Commands come in two groups. This first switch works in any state of the window; those after
    // it need an open, unapproved write-off. A return value of false lets the key go on to the
    // focused control.
    switch (command) {
    // In front of :: the compiler looks for namespaces and types only, so HotKey here is the
    // namespace of commands and not this method.
    case HotKey::FocusNumber:
        Edit_ID->setFocus();
        return true;
    case HotKey::PrintFormatSetup:
        OpenPrintFormatSetup(QStringLiteral("DJ"), kKind, this);
        // The choice may have changed in the set-up just closed, so file and preview flag are read
        // again.
        ResolveDocPrintFormat(m_printFile, m_printPreview, kKind);
        return true;
    case HotKey::PriorDocument:
    case HotKey::NextDocument: {
        const QString next = AdjacentDocumentId(kKind, Edit_ID->text().trimmed(),
                                                command == HotKey::PriorDocument ? QStringLiteral("prior") : QStringLiteral("next"));
        // An empty result or the number already shown means there is no neighbour in that
        // direction. The key still counts as handled and does not reach the control, where it
        // might step the date.
        if (!next.isEmpty() && next != Edit_ID->text().trimmed()) {
            Edit_ID->setText(next);
            m_changed = true;
            Edit_IDExit();
        }
        return true;
    }
    default:
        break;
    }
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case HotKey::FocusDate:
        DateTimePicker_RQ->setFocus();
        return true;
    case HotKey::FocusDepartment:
        DBLookupComboboxEh_BM->setFocus();
        return true;
    case HotKey::FocusPartner:
        Edit_DWBM->setFocus();
        return true;
    case HotKey::FocusPerson:
        DBLookupComboboxEh_JBR->setFocus();
        return true;
    case HotKey::FocusRemark:
        Edit_BZ->setFocus();
        return true;
    case HotKey::PickPartner:
        // The focus moves first, so it is on the partner box when the picker closes, even if the
        // choice was cancelled.
        Edit_DWBM->setFocus();
        btTSClick();
        return true;
    case HotKey::Audit:
        if (!btOK->isEnabled())
            return false;
        btOKClick();
        return true;
    default:
        return false;
    }
}

// Sees the events of the whole application and acts on those PreviewedKey recognises as keys for
// this window. Hot keys come before Enter, so a command assigned to Enter would win; whatever is
// left goes on its normal way.
bool TFormJS_HXD::eventFilter(QObject *watched, QEvent *event)
{
    const QKeyEvent *key = PreviewedKey(*this, watched, event);
    if (key && SQL_KEY_HOT.Active()) {
        const int command = FindHotKey(*key, SQL_KEY_HOT);
        // Remains false when the command does not run to its end, and the key is then passed on as
        // if it had not been assigned.
        bool handled = false;
        if (command > 0)
            RunGuarded(this, [&] { handled = HotKey(command); });
        if (handled)
            return true;
    }
    // Enter moves on to the next control, as in every document window.
    if (key && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && !(key->modifiers() & Qt::ControlModifier) && EnterToNextControl(this, *key, 0))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TFormJS_HXD::event(QEvent *event)
{
    // Keeps the row of form tabs in step when the window is brought forward by other means than
    // its tab.
    if (event->type() == QEvent::WindowActivate)
        ActivateFormTab(this);
    return QWidget::event(event);
}

bool TFormJS_HXD::FormCloseQuery()
{
    // True means the window may go. The tests run from left to right, so the question comes up
    // only for an open, unapproved write-off with changes waiting in the header or either grid; No
    // is its default answer.
    return !HeaderOpen() || Audited()
        || !(HasPendingChanges(SQL_ZB) || HasPendingChanges(SQL_MX1) || HasPendingChanges(SQL_MX2))
        || ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Loads a number as if it had been typed and the box left. It closes the current document without
// asking, so a caller has to settle unsaved edits first, as the document opener does with
// FormCloseQuery.
void TFormJS_HXD::OpenNumber(const QString &number)
{
    Edit_ID->setText(number);
    Edit_IDChange();
    Edit_IDExit();
}

void TFormJS_HXD::closeEvent(QCloseEvent *event)
{
    // Asked before anything else: a refused close must leave both the stored setting and the
    // form's tab as they are.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // The department box is remembered at this point, for the next window's constructor to read.
    if (FormDM && FormDM->DefaultIni) {
        try {
            FormDM->DefaultIni->WriteBool(kSection, QStringLiteral("FBM"), CheckBox_FBM->isChecked());
        } catch (const ini::IniError &) {
            // A settings file that cannot be written keeps its old choice.
        }
    }
    // Reached only when the window really closes, so a form that stays open keeps its tab.
    RemoveFormTab(this);
    event->accept();
}

void RegisterWriteOffWindow()
{
    // Initialised at the first call; later calls find it set and register nothing again.
    static const bool registered = [] {
        RegisterDocumentWindow(kKind, [](QWidget *, const QString &number, int mode) {
            TFormJS_HXD *form = ShowForm<TFormJS_HXD>();
            // The open form's unsaved changes are the user's: its close question decides.
            if (!form || !form->FormCloseQuery())
                return;
            // Mode 1 goes on to approve the opened number, mode 2 to cancel its approval, and any
            // other mode just shows it. Both run the button's handler with all its checks and
            // messages.
            form->OpenNumber(number);
            if (mode == 1)
                form->btOKClick();
            else if (mode == 2)
                form->btNotOKClick();
        });
        return true;
    }();
    (void)registered;
}

} // namespace lumora::settlement
