// The document frame's construction: its tool bars, header, grid and footer, the header controls
// bound to the document's row, and the close with its question.
#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/tool_bars.h"
#include "schema/catalog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::documents {

using namespace lumora::core;

void TDocumentForm::ShowToolButton(QToolButton *button, bool shown)
{
    ui::setControlVisible(button, shown);
}

namespace {

// The bar is the button's QObject parent and deletes it, so the form keeps plain pointers and
// frees nothing.
QToolButton *toolButton(QToolBar *bar, const QString &text, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

constexpr int kBarcodeTag = 8;

} // namespace

// ---- construction ---------------------------------------------------------------------------

TDocumentForm::TDocumentForm(const DocumentKind &kind, QWidget *parent, std::unique_ptr<DocumentHooks> hooks)
    : TDocumentForm(kind, WindowKindOf(kind.kind), parent, std::move(hooks))
{
}

// The engine comes first in the list because the four SQL_ members are initialised from datasets
// it hands out. Members are initialised in declaration order, so the class has to declare m_kind
// before m_engine and m_engine before those four. FormDM and its MainConnection must already
// exist, since both are dereferenced here.
TDocumentForm::TDocumentForm(const DocumentKind &kind, const DocumentWindowKind &window, QWidget *parent,
                             std::unique_ptr<DocumentHooks> hooks)
    : QWidget(parent), m_kind(kind), m_window(window),
      m_engine(std::make_unique<DocumentEngine>(m_kind, *FormDM->MainConnection, std::move(hooks))),
      SQL_ZB(m_engine->header()), SQL_MX(m_engine->lines()), SQL_JS(m_engine->settlement()),
      SQL_JG_JGDTB(m_engine->codes())
{
    db::Connection *c = FormDM->MainConnection.get();
    // These seven lookup datasets belong to the form, not the engine, so they get their connection
    // here. FormClose closes the same seven by name; a list added here has to be added there too.
    for (db::Dataset *d : {&SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS, &SQL_BM_WLDW, &SQL_KEY_HOT, &SQL_BM_CK, &SQL_BM_DRCK})
        d->SetConnection(c);
    // Drops the first letter of the class name: a formClass of TDocumentForm would give the object
    // name DocumentForm.
    setObjectName(m_kind.formClass.mid(1));
    setWindowTitle(m_kind.caption);
    m_hasCodes = m_engine->hasCodes();

    SQL_ZB.AfterOpen = [this](db::Dataset &) { InstallHeaderFieldHandlers(); };
    SQL_MX.AfterOpen = [this](db::Dataset &) {
        InstallLineFieldHandlers();
        // The grid's layout came before the lines had fields.
        ApplyColumnFormats(*DBGridEh1);
    };
    // Lines of an audited document can be neither added nor removed, nor by hand those of a kind
    // whose lines are generated.
    SQL_MX.BeforeInsert = [this](db::Dataset &) {
        // Leaving the before event by an exception stops the insert, so lineAfterInsert does not
        // run for a refused line.
        if (Audited() || lineChangeRefused())
            throw db::Abort();
    };
    SQL_MX.BeforeDelete = [this](db::Dataset &) {
        // An audited document refuses both changes. Where lineChangeRefused() holds, inserting is
        // still refused, but deleting passes if generatedLinesDeletable is set.
        if (Audited() || (lineChangeRefused() && !m_kind.generatedLinesDeletable))
            throw db::Abort();
        // The codes go in the before event, while SQL_MX still stands on the line being removed.
        // After the delete the current row would be another line, and its codes would be hit
        // instead.
        if (m_hasCodes && SQL_JG_JGDTB.Active())
            DeleteLineSupervisionCodes(SQL_MX, SQL_JG_JGDTB);
        LineDeleting();
    };
    SQL_MX.AfterInsert = [this](db::Dataset &) { lineAfterInsert(); };
    // The totals are worked out after the row has gone, so they no longer include it. With line
    // events off nothing is recalculated here, and code that deletes in that state must see to the
    // totals itself.
    SQL_MX.AfterDelete = [this](db::Dataset &) {
        if (LineEvents())
            RecalcTotals();
    };
    SQL_MX.AfterScroll = [this](db::Dataset &) { refreshLineName(); };

    // The layout comes first: it creates the panels, the grid and the bound controls, so the
    // optional parts below are added to a form that already has them.
    buildLayout();
    if (m_window.settlement.footer)
        buildSettlementFooter();
    if (m_window.lineReview)
        buildReviewPanel();
}

TDocumentForm::~TDocumentForm()
{
    // FormClose normally takes the filter off already; this covers a form destroyed without being
    // closed, and removing it twice does no harm. qApp is null once the application object is
    // gone.
    if (qApp)
        qApp->removeEventFilter(this);
    // The engine, a member, would outlive the form's other members and the grid bound to its lines:
    // it goes first, and nothing of it calls back.
    DBGridEh1->setDataset(nullptr);
    // The handlers capture this form. They are cleared before the engine is reset, so that the
    // teardown of its datasets cannot call into a half-destroyed window.
    for (db::Dataset *d : m_engine->documentDatasets()) {
        QObject::disconnect(d, nullptr, this, nullptr);
        d->AfterOpen = d->BeforeInsert = d->BeforeDelete = d->AfterInsert = d->AfterDelete = d->AfterScroll = nullptr;
    }
    // After this the engine's datasets are gone, and no later step may use SQL_ZB, SQL_MX, SQL_JS
    // or SQL_JG_JGDTB.
    m_engine.reset();
}

// Works in a fixed order: controls, signal connections, header bindings, hot keys. The later steps
// use pointers the first one sets, those of buildHeaderSection included, so a new control has to
// be created before its connect or bind call.
void TDocumentForm::buildLayout()
{
    ToolBar1 = new QToolBar(this);
    tbSave = toolButton(ToolBar1, QStringLiteral("保存[&S]"), QStringLiteral("tbSave"));
    tbADD = toolButton(ToolBar1, QStringLiteral("新增[&A]"), QStringLiteral("tbADD"));
    tbDelete = toolButton(ToolBar1, QStringLiteral("删除[&D]"), QStringLiteral("tbDelete"));
    tbDC = toolButton(ToolBar1, QStringLiteral("导出[&O]"), QStringLiteral("tbDC"));
    tbPrint = toolButton(ToolBar1, QStringLiteral("打印[&P]"), QStringLiteral("tbPrint"));
    tbExit = toolButton(ToolBar1, QStringLiteral("退出[&E]"), QStringLiteral("tbExit"));
    ToolBar1->addSeparator();
    ToolBar1->addWidget(new QLabel(QStringLiteral("单号："), ToolBar1));
    Edit_ID = new QLineEdit(ToolBar1);
    Edit_ID->setObjectName(QStringLiteral("Edit_ID"));
    // QLineEdit applies the limit to text set from code as well: a number of 18 characters passed
    // to PrepareReview would show, and be looked up from this box, as its first 16.
    Edit_ID->setMaxLength(16);
    ToolBar1->addWidget(Edit_ID);
    ToolBar1->addWidget(new QLabel(QStringLiteral("日期："), ToolBar1));
    DateTimePicker_RQ = new QDateEdit(ToolBar1);
    DateTimePicker_RQ->setObjectName(QStringLiteral("DateTimePicker_RQ"));
    DateTimePicker_RQ->setDisplayFormat(DateFormat());
    DateTimePicker_RQ->setCalendarPopup(true);
    ToolBar1->addWidget(DateTimePicker_RQ);

    Panel_Header = new QWidget(this);
    Panel_Header->setObjectName(QStringLiteral("Panel_Header"));
    m_headerLayout = new QGridLayout(Panel_Header);
    buildHeaderSection();

    ToolBar2 = new QToolBar(this);
    tbSZBL = toolButton(ToolBar2, QStringLiteral("表栏[&B]"), QStringLiteral("tbSZBL"));
    tbHotKey = toolButton(ToolBar2, QStringLiteral("热键[&H]"), QStringLiteral("tbHotKey"));
    tbImport = toolButton(ToolBar2, QStringLiteral("导入[&I]"), QStringLiteral("tbImport"));
    tbCK = toolButton(ToolBar2, QStringLiteral("参考[&K]"), QStringLiteral("tbCK"));
    PopupMenu1 = new QMenu(tbCK);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    tbCK->setMenu(PopupMenu1);
    // With InstantPopup a click opens the menu directly, which is why tbCK has no clicked handler
    // below. The menu is still empty at this point; FormCreate calls buildReferenceMenu later.
    tbCK->setPopupMode(QToolButton::InstantPopup);
    tbCK->setEnabled(false);
    ShowToolButton(tbImport, m_window.importLines);
    ToolBar2->addSeparator();
    btFirst = toolButton(ToolBar2, QStringLiteral("|<"), QStringLiteral("btFirst"));
    btPrior = toolButton(ToolBar2, QStringLiteral("<"), QStringLiteral("btPrior"));
    btNext = toolButton(ToolBar2, QStringLiteral(">"), QStringLiteral("btNext"));
    btLast = toolButton(ToolBar2, QStringLiteral(">|"), QStringLiteral("btLast"));
    btInsert = toolButton(ToolBar2, QStringLiteral("+"), QStringLiteral("btInsert"));
    btDeleteLine = toolButton(ToolBar2, QStringLiteral("-"), QStringLiteral("btDeleteLine"));
    btFirst->setToolTip(QStringLiteral("首行"));
    btPrior->setToolTip(QStringLiteral("上行"));
    btNext->setToolTip(QStringLiteral("下行"));
    btLast->setToolTip(QStringLiteral("尾行"));
    btInsert->setToolTip(QStringLiteral("增加"));
    btDeleteLine->setToolTip(QStringLiteral("删除"));
    // The buttons follow the kind's flags. Ordinary lines show both + and -; generated lines hide
    // +, and show - only with generatedLinesDeletable, the flag SQL_MX.BeforeDelete also tests.
    ShowToolButton(btInsert, !m_kind.generatedLines);
    ShowToolButton(btDeleteLine, !m_kind.generatedLines || m_kind.generatedLinesDeletable);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_MX);
    DBGridEh1->setToolTip(QStringLiteral("双击－显示药品图例（片） 、库存数量"));

    Edit_Codebar = new QLineEdit(this);
    Edit_Codebar->setObjectName(QStringLiteral("Edit_Codebar"));
    SetControlTag(Edit_Codebar, kBarcodeTag);
    Label_YPMC = new QLabel(this);
    Label_YPMC->setObjectName(QStringLiteral("Label_YPMC"));

    Panel_Footer = new QWidget(this);
    Panel_Footer->setObjectName(QStringLiteral("Panel_Footer"));
    m_footerLayout = new QGridLayout(Panel_Footer);
    Label_ZSL = new QLabel(Panel_Footer);
    Label_ZJE = new QLabel(Panel_Footer);
    Label_ZHJ = new QLabel(Panel_Footer);
    auto *quantityCaption = new QLabel(QStringLiteral("总数量："), Panel_Footer);
    m_footerLayout->addWidget(quantityCaption, 0, 0);
    m_footerLayout->addWidget(Label_ZSL, 0, 1);
    auto *amountCaption = new QLabel(QStringLiteral("总金额："), Panel_Footer);
    m_footerLayout->addWidget(amountCaption, 0, 2);
    m_footerLayout->addWidget(Label_ZJE, 0, 3);
    auto *totalCaption = new QLabel(QStringLiteral("总合计："), Panel_Footer);
    m_footerLayout->addWidget(totalCaption, 0, 4);
    m_footerLayout->addWidget(Label_ZHJ, 0, 5);
    // A kind whose header keeps no amount with tax (a request for goods) shows none.
    const schema::Table *declaredHeader = schema::catalog().find(m_kind.headerTable());
    // Totals are hidden only when the catalog knows the header table; for an undeclared table all
    // three stay visible. The labels exist even when hidden, so refreshHeaderLabels can fill them
    // without a test.
    if (declaredHeader && !declaredHeader->column(QStringLiteral("ZHJ"))) {
        totalCaption->hide();
        Label_ZHJ->hide();
    }
    // Money documents count no quantity; a header alone (the fund transfer) totals nothing.
    const schema::Table *declaredLines = schema::catalog().find(m_kind.lineTable());
    if (declaredHeader && (!declaredLines || !declaredLines->column(QStringLiteral("SL")))) {
        quantityCaption->hide();
        Label_ZSL->hide();
    }
    // A kind without a declared line table loses the amount even if its header has ZJE. With
    // lines, the header's ZJE decides. So a declared header without lines ends up with neither
    // quantity nor amount.
    if (declaredHeader && (!declaredLines || !declaredHeader->column(QStringLiteral("ZJE")))) {
        amountCaption->hide();
        Label_ZJE->hide();
    }
    // For other kinds DBLookupComboboxEh_JSFS has to stay null, because bindList and the hot key
    // registration below test the pointer.
    if (m_kind.settlementRows) {
        DBLookupComboboxEh_JSFS = new QComboBox(Panel_Footer);
        DBLookupComboboxEh_JSFS->setObjectName(QStringLiteral("DBLookupComboboxEh_JSFS"));
        SetControlTag(DBLookupComboboxEh_JSFS, kHeaderTag);
        m_footerLayout->addWidget(new QLabel(QStringLiteral("结算方式："), Panel_Footer), 1, 0);
        m_footerLayout->addWidget(DBLookupComboboxEh_JSFS, 1, 1);
    }
    btOK = new QPushButton(QStringLiteral("审核通过(&T)"), Panel_Footer);
    btNotOK = new QPushButton(QStringLiteral("取消审核(&Q)"), Panel_Footer);
    btJSLC = new QPushButton(QStringLiteral("结算历程(&H)"), Panel_Footer);
    btDYPZ = new QPushButton(QStringLiteral("调阅凭证(&L)"), Panel_Footer);
    btOK->setObjectName(QStringLiteral("btOK"));
    btNotOK->setObjectName(QStringLiteral("btNotOK"));
    btJSLC->setObjectName(QStringLiteral("btJSLC"));
    btDYPZ->setObjectName(QStringLiteral("btDYPZ"));
    btJSLC->setVisible(m_window.settlementHistory);
    btDYPZ->setVisible(HasVoucherNumber());
    btNotOK->setVisible(m_kind.cancelAudit);
    Label_ZDR = new QLabel(Panel_Footer);
    Label_SHR = new QLabel(Panel_Footer);
    auto *buttons = new QHBoxLayout;
    // The casts give the braced list a single element type; pointers to different widget classes
    // would not compile as one list.
    for (QWidget *w : {static_cast<QWidget *>(btOK), static_cast<QWidget *>(btNotOK), static_cast<QWidget *>(btJSLC),
                       static_cast<QWidget *>(btDYPZ)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("制单人："), Panel_Footer));
    buttons->addWidget(Label_ZDR);
    buttons->addWidget(new QLabel(QStringLiteral("审核人："), Panel_Footer));
    buttons->addWidget(Label_SHR);
    m_footerLayout->addLayout(buttons, 2, 0, 1, 8);

    auto *barcode = new QHBoxLayout;
    auto *barcodeLabel = new QLabel(m_window.barcodeCaption, this);
    barcode->addWidget(barcodeLabel);
    barcode->addWidget(Edit_Codebar);
    barcode->addWidget(Label_YPMC, 1);
    // A kind without the box keeps the control hidden, so that forms and hot keys may name it.
    if (!m_window.barcodeBox)
        for (QWidget *w : {static_cast<QWidget *>(barcodeLabel), static_cast<QWidget *>(Edit_Codebar),
                           static_cast<QWidget *>(Label_YPMC)})
            w->setVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel_Header);
    layout->addWidget(ToolBar2);
    // The grid alone has a stretch factor among these widgets, so it takes the spare height when
    // the window grows.
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(barcode);
    layout->addWidget(Panel_Footer);

    connect(tbSave, &QToolButton::clicked, this, &TDocumentForm::tbSaveClick);
    connect(tbADD, &QToolButton::clicked, this, &TDocumentForm::tbADDClick);
    connect(tbDelete, &QToolButton::clicked, this, &TDocumentForm::tbDeleteClick);
    connect(tbDC, &QToolButton::clicked, this, &TDocumentForm::tbDCClick);
    connect(tbPrint, &QToolButton::clicked, this, &TDocumentForm::tbPrintClick);
    connect(tbExit, &QToolButton::clicked, this, &TDocumentForm::tbExitClick);
    connect(tbSZBL, &QToolButton::clicked, this, &TDocumentForm::tbSZBLClick);
    connect(tbHotKey, &QToolButton::clicked, this, &TDocumentForm::tbHotKeyClick);
    connect(tbImport, &QToolButton::clicked, this, &TDocumentForm::tbImportClick);
    connect(btOK, &QPushButton::clicked, this, &TDocumentForm::btOKClick);
    connect(btNotOK, &QPushButton::clicked, this, &TDocumentForm::btNotOKClick);
    connect(btJSLC, &QPushButton::clicked, this, &TDocumentForm::btJSLCClick);
    connect(btDYPZ, &QPushButton::clicked, this, &TDocumentForm::btDYPZClick);
    connect(btTS, &QToolButton::clicked, this, &TDocumentForm::btTSClick);
    // textChanged fires on each change, also on setText from code, while editingFinished,
    // connected below, comes only when the user presses Enter or leaves the box.
    connect(Edit_ID, &QLineEdit::textChanged, this, [this] { Edit_IDChange(); });
    // The date belongs to the header as soon as it is chosen, so the close question sees it.
    connect(DateTimePicker_RQ, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (!HeaderOpen() || Audited())
            return;
        db::Field &rq = SQL_ZB.FieldByName(QStringLiteral("RQ"));
        // Only the day is compared. An RQ of 14:30 on the chosen day keeps its time and the row
        // stays unmodified; another day is written at 00:00. This also keeps the picker from
        // dirtying the document when it is set to the date the row already has.
        if (rq.AsDateTime().date() != date)
            rq.SetAsDateTime(QDateTime(date, QTime(0, 0)));
    });
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TDocumentForm::Edit_IDExit);
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TDocumentForm::Edit_CodebarKeyPress);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        const QString field = DBGridEh1->column(column).fieldName();
        RunGuarded(this, [&] {
            // The drug column is matched in any letter case and has its own handler. Other names
            // are passed in upper case, so GridEditButtonClicked can compare them with upper-case
            // literals.
            if (field.compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0)
                DBGridEh1Columns1EditButtonClick();
            else
                GridEditButtonClicked(field.toUpper());
        });
    });
    // Enter past the last line opens a new one when the last line has its drug (or, on lines
    // that are not drug lines, its key: the account or the partner).
    connect(DBGridEh1, &ui::DataGrid::enterPastLastRow, this, [this] {
        // The key test stops repeated Enter from piling up blank lines: while the current line's
        // key is empty, no further line is appended.
        if (HeaderOpen() && !Audited() && !LineText(m_kind.lineKeyColumn).isEmpty())
            SQL_MX.Append();
    });
    connect(btFirst, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.First(); });
    connect(btPrior, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Next(); });
    connect(btLast, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Last(); });
    connect(btInsert, &QToolButton::clicked, this, [this] {
        if (HeaderOpen())
            SQL_MX.Insert();
    });
    connect(btDeleteLine, &QToolButton::clicked, this, &TDocumentForm::DeleteLine);

    // The frame enables its controls itself (ApplyAuditLocks); decimal fields show as the grid does.
    m_header.ManageEnabled = false;
    m_header.FormattedNumbers = true;
    m_header.WriteRefused = [this](const QString &reason) { WarnUser(this, reason); };
    // The labels for maker, auditor and totals are not bound controls, so they are filled again
    // whenever the bound ones have been refreshed.
    m_header.AfterRefresh = [this] { refreshHeaderLabels(); };

    // A Partner header without a partnerKind binds the name but not the code, and partnerShown()
    // keeps both hidden. A Transfer header binds neither, even with a partnerKind set.
    if (m_kind.header == HeaderSection::Partner || partnerShown()) {
        if (!m_kind.partnerKind.isEmpty())
            BindHeaderEdit(Edit_DWBM, QStringLiteral("DWBM"));
        BindHeaderEdit(Edit_DWMC, QStringLiteral("DWMC"));
    }
    // buildHeaderSection creates only the boxes of the kind's section, so null is normal here and
    // is skipped. The lists bound this way all store the BM column and show MC.
    const auto bindList = [this](QComboBox *combo, const char *field, db::Dataset *list) {
        if (combo)
            BindHeaderCombo(combo, QLatin1String(field), list, QStringLiteral("BM"), QStringLiteral("MC"));
    };
    bindList(DBLookupComboboxEh_BM, "BMBM", &SQL_BM_BM);
    bindList(DBLookupComboboxEh_CK, "CKBM", &SQL_BM_CK);
    bindList(DBLookupComboboxEh_DCBM, "DCBMBM", &SQL_BM_BM);
    bindList(DBLookupComboboxEh_DCCK, "DCCKBM", &SQL_BM_CK);
    bindList(DBLookupComboboxEh_DRBM, "DRBMBM", &SQL_BM_BM);
    // The receiving warehouse has a list of its own, while the issuing one uses SQL_BM_CK, so the
    // two boxes of a transfer can offer different warehouses at the same time. The department
    // boxes share SQL_BM_BM.
    bindList(DBLookupComboboxEh_DRCK, "DRCKBM", &SQL_BM_DRCK);
    bindList(DBLookupComboboxEh_JBR, "JBRBM", &SQL_BM_YG);
    BindHeaderEdit(Edit_BZ, QStringLiteral("BZ"));
    bindList(DBLookupComboboxEh_JSFS, "JSFSBM", &SQL_BM_JSFS);

    RegisterHotKeyControl(HotKey::FocusNumber, Edit_ID);
    RegisterHotKeyControl(HotKey::FocusDate, DateTimePicker_RQ);
    // A transfer has no plain department box, so the key goes to the issuing department. A section
    // with neither box stores null for this command, and whoever reads m_hotKeyControls has to
    // allow for that.
    RegisterHotKeyControl(HotKey::FocusDepartment, DBLookupComboboxEh_BM ? DBLookupComboboxEh_BM : DBLookupComboboxEh_DCBM);
    if (partnerShown())
        RegisterHotKeyControl(HotKey::FocusPartner, Edit_DWBM);
    RegisterHotKeyControl(HotKey::FocusPerson, DBLookupComboboxEh_JBR);
    RegisterHotKeyControl(HotKey::FocusBarcode, Edit_Codebar);
    if (DBLookupComboboxEh_JSFS)
        RegisterHotKeyControl(HotKey::FocusSettlement, DBLookupComboboxEh_JSFS);
    RegisterHotKeyControl(HotKey::FocusRemark, Edit_BZ);
}

// Both conditions are needed: a Transfer header fills its two rows with departments and
// warehouses, leaving the partner no cell even if the kind names a partnerKind.
bool TDocumentForm::partnerShown() const
{
    return !m_kind.partnerKind.isEmpty() && m_kind.header != HeaderSection::Transfer;
}

void TDocumentForm::buildHeaderSection()
{
    // The partner's controls exist on every form (hidden where the kind has none), so that forms
    // and hot keys may name them.
    Label_DW = new QLabel((m_kind.partnerLabel.isEmpty() ? QStringLiteral("往来单位") : m_kind.partnerLabel)
                              + QStringLiteral("："),
                          Panel_Header);
    Edit_DWBM = new QLineEdit(Panel_Header);
    Edit_DWBM->setObjectName(QStringLiteral("Edit_DWBM"));
    btTS = new QToolButton(Panel_Header);
    btTS->setText(QStringLiteral("…"));
    btTS->setObjectName(QStringLiteral("btTS"));
    Edit_DWMC = new QLineEdit(Panel_Header);
    Edit_DWMC->setObjectName(QStringLiteral("Edit_DWMC"));
    Edit_DWMC->setReadOnly(true);
    // The name is for display: read-only stops typing and NoFocus takes it out of the Tab order,
    // while the binding to DWMC still fills it.
    Edit_DWMC->setFocusPolicy(Qt::NoFocus);
    const bool partner = partnerShown();
    // Only the Partner and DepartmentWarehouse sections place these four in the grid layout.
    // Elsewhere they are hidden and have no cell, so showing one would also mean giving it a
    // place.
    for (QWidget *w : {static_cast<QWidget *>(Label_DW), static_cast<QWidget *>(Edit_DWBM),
                       static_cast<QWidget *>(btTS), static_cast<QWidget *>(Edit_DWMC)})
        w->setVisible(partner);

    const auto combo = [this](const char *name) {
        auto *box = new QComboBox(Panel_Header);
        box->setObjectName(QLatin1String(name));
        SetControlTag(box, kHeaderTag);
        return box;
    };
    const auto label = [this](const QString &text) { return new QLabel(text + QStringLiteral("："), Panel_Header); };
    // Created outside the switch because the person box is laid out, bound and given a hot key
    // whatever the section is.
    DBLookupComboboxEh_JBR = combo("DBLookupComboboxEh_JBR");
    // Each case creates just the boxes it lays out and leaves the other pointers alone; they have
    // to be null for the tests in buildLayout. The sections use columns 0 to 5 of rows 0 and 1,
    // and the person takes columns 6 and 7.
    switch (m_kind.header) {
    case HeaderSection::Partner:
        DBLookupComboboxEh_BM = combo("DBLookupComboboxEh_BM");
        m_headerLayout->addWidget(Label_DW, 0, 0);
        m_headerLayout->addWidget(Edit_DWBM, 0, 1);
        m_headerLayout->addWidget(btTS, 0, 2);
        m_headerLayout->addWidget(Edit_DWMC, 0, 3);
        m_headerLayout->addWidget(label(QStringLiteral("部    门")), 0, 4);
        m_headerLayout->addWidget(DBLookupComboboxEh_BM, 0, 5);
        break;
    case HeaderSection::DepartmentWarehouse:
        DBLookupComboboxEh_BM = combo("DBLookupComboboxEh_BM");
        DBLookupComboboxEh_CK = combo("DBLookupComboboxEh_CK");
        // A partner beside the department and warehouse (the borrowing and lending documents).
        if (partner) {
            m_headerLayout->addWidget(Label_DW, 1, 0);
            m_headerLayout->addWidget(Edit_DWBM, 1, 1);
            m_headerLayout->addWidget(btTS, 1, 2);
            m_headerLayout->addWidget(Edit_DWMC, 1, 3);
        }
        m_headerLayout->addWidget(label(QStringLiteral("部    门")), 0, 0);
        // Spans columns 1 to 3, which the partner row below uses for code, button and name, so
        // that the warehouse in column 4 lines up in both cases.
        m_headerLayout->addWidget(DBLookupComboboxEh_BM, 0, 1, 1, 3);
        m_headerLayout->addWidget(label(QStringLiteral("仓    库")), 0, 4);
        m_headerLayout->addWidget(DBLookupComboboxEh_CK, 0, 5);
        break;
    case HeaderSection::Transfer:
        DBLookupComboboxEh_DCBM = combo("DBLookupComboboxEh_DCBM");
        DBLookupComboboxEh_DCCK = combo("DBLookupComboboxEh_DCCK");
        DBLookupComboboxEh_DRBM = combo("DBLookupComboboxEh_DRBM");
        DBLookupComboboxEh_DRCK = combo("DBLookupComboboxEh_DRCK");
        m_headerLayout->addWidget(label(QStringLiteral("调出部门")), 0, 0);
        m_headerLayout->addWidget(DBLookupComboboxEh_DCBM, 0, 1, 1, 3);
        m_headerLayout->addWidget(label(QStringLiteral("调出仓库")), 0, 4);
        m_headerLayout->addWidget(DBLookupComboboxEh_DCCK, 0, 5);
        m_headerLayout->addWidget(label(QStringLiteral("调入部门")), 1, 0);
        m_headerLayout->addWidget(DBLookupComboboxEh_DRBM, 1, 1, 1, 3);
        m_headerLayout->addWidget(label(QStringLiteral("调入仓库")), 1, 4);
        m_headerLayout->addWidget(DBLookupComboboxEh_DRCK, 1, 5);
        break;
    case HeaderSection::Department:
        DBLookupComboboxEh_BM = combo("DBLookupComboboxEh_BM");
        m_headerLayout->addWidget(label(QStringLiteral("部    门")), 0, 0);
        m_headerLayout->addWidget(DBLookupComboboxEh_BM, 0, 1, 1, 3);
        break;
    case HeaderSection::None:
        break;
    }
    QLabel *personLabel = label(m_kind.personLabel);
    m_headerLayout->addWidget(personLabel, 0, 6);
    m_headerLayout->addWidget(DBLookupComboboxEh_JBR, 0, 7);
    // A kind without a person (the GSP plans) shows neither the box nor a bare "：".
    if (m_kind.personLabel.isEmpty()) {
        personLabel->hide();
        DBLookupComboboxEh_JBR->hide();
    }
    Edit_BZ = new QLineEdit(Panel_Header);
    Edit_BZ->setObjectName(QStringLiteral("Edit_BZ"));
    Edit_BZ->setMaxLength(250);
    // Row 9 keeps the remark at the bottom. Rows 2 to 8 stay free here, and empty rows of a
    // QGridLayout take no height.
    m_headerLayout->addWidget(label(QStringLiteral("备    注")), 9, 0);
    m_headerLayout->addWidget(Edit_BZ, 9, 1, 1, 7);
    // These do not come from the combo lambda, so they get the header tag here. Edit_DWMC gets
    // none, as it is read-only anyway.
    for (QWidget *w : {static_cast<QWidget *>(Edit_DWBM), static_cast<QWidget *>(btTS), static_cast<QWidget *>(Edit_BZ)})
        SetControlTag(w, kHeaderTag);
}

// The second stage of setting up, run after the constructor: window place and tab, grid layout,
// settings, lists, then the locks. m_created makes repeated calls harmless.
void TDocumentForm::FormCreate()
{
    if (m_created)
        return;
    // Set before the work, so a nested call returns at once; a run that fails half way is not
    // repeated either.
    m_created = true;
    if (m_window.logEntryExit)
        WriteSystemLog(QStringLiteral("进入[") + windowTitle() + QLatin1Char(']'));
    // m_review counts here only if BeginReview ran before FormCreate. A form switched to review
    // later has already been placed and given its tab.
    if (!m_window.modal && !m_review) {
        PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
        // A negative result means the form has no tab yet; without the test it could get a second
        // one.
        if (FindFormTab(this) < 0)
            AddFormTab(this);
    }
    {
        // The column is looked up and tested because the grid of a kind without drug lines need
        // not have one.
        ui::DataGridColumn *drug = DBGridEh1->columnByField(QStringLiteral("YPBM"));
        if (drug)
            drug->setAlwaysShowEditButton(true);
        clearScratchQuery();
        ApplyGridLayout(*DBGridEh1, m_kind.kind, ExtraCostColumns());
        DBGridEh1->setFooterVisible(true);
    }
    // Until this is on, the AfterDelete handler of SQL_MX leaves the totals alone.
    SetLineEvents(true);
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    readSettlementSettings();
    ReadSettings();
    loadPrintTemplate();
    LoadHotKeys(m_window.hotKeyRange(m_kind.kind), SQL_KEY_HOT);
    OpenDepartmentList(SQL_BM_BM, m_window.departmentsWithoutClinics, true, QString());
    RefreshHeaderControls();
    if (m_kind.settlementRows) {
        SQL_BM_JSFS.Close();
        SQL_BM_JSFS.SetSQL(SettlementMethodSql());
        SQL_BM_JSFS.Open();
    }
    buildReferenceMenu();
    // The filter sits on the application, so it sees the events of other windows too and not just
    // this form's. That is why FormClose and the destructor must take it off.
    qApp->installEventFilter(this);
    // Comes last, when controls, settings and lists are in place. m_header.ManageEnabled is off,
    // so the enabled state of the header controls is decided here and not by the binding.
    ApplyAuditLocks();
}

QString TDocumentForm::SettlementMethodSql() const
{
    // The short list needs both settings: cashAndBankOnly on a window without the settlement
    // footer still gives the full one. Both queries keep to rows with QY_FLAG='T' and sort by BM.
    if (m_window.settlement.footer && m_window.settlement.cashAndBankOnly)
        return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1,9) order by BM");
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM");
}

QString TDocumentForm::ExtraCostColumns() const
{
    // Each name has its own brackets, so a search for [YJ] does not also hit [YJ_HS]. Names added
    // to the list should keep that form.
    return QStringLiteral("[YJ][YJ_HS][ZK][DJ][DJ_HS][JE][HJ]");
}

// The form and the engine each hold a flag, and both must be set together. m_review decides the
// placing in FormCreate and the way FormCloseQuery ends.
void TDocumentForm::BeginReview()
{
    m_review = true;
    m_engine->setReviewMode(true);
}

// Loads one document by its number and turns the form into a viewer for the audit. Loading comes
// before the locking, since Edit_IDExit works from the number box and the controls it fills.
void TDocumentForm::PrepareReview(const QString &number)
{
    BeginReview();
    setWindowTitle(m_kind.caption + m_window.reviewWord + QStringLiteral(" ( 单号: ") + number + QStringLiteral(" )"));
    // setText raises textChanged but not editingFinished, so Edit_IDExit has to be called by hand.
    // The tag is set between the two and is in place when it runs.
    Edit_ID->setText(number);
    Edit_ID->setProperty("tag", 1);
    Edit_IDExit();
    // A viewer with the audit buttons: the header and footer locked, nothing that edits or adds.
    SetControlTag(Panel_Header, 222);
    SetControlTag(Panel_Footer, 333);
    SetControlTag(ToolBar2, 111);
    for (QToolButton *b : {tbSave, tbADD, tbDelete, tbImport})
        ShowToolButton(b, false);
    Edit_ID->setReadOnly(true);
    MakeFormReadOnly(this);
    // Qt applies a changed modality when the window is next shown, so this method has to run
    // before the form is made visible.
    setWindowModality(Qt::ApplicationModal);
    btDYPZ->setText(QStringLiteral("打印凭证(&D)"));
    // Shown for every kind under review, overriding the HasVoucherNumber() choice made in
    // buildLayout.
    btDYPZ->setVisible(true);
    if (Panel_FH)
        Panel_FH->setVisible(true);
    // Runs after MakeFormReadOnly, so the lock state it works out is the one that stands.
    ApplyAuditLocks();
}

db::Dataset &TDocumentForm::RegisterDocumentDataset(const QString &table, const QString &numberColumn,
                                                    const QString &kindColumn)
{
    return m_engine->addDocumentDataset(table, numberColumn, kindColumn);
}

db::Connection &TDocumentForm::Connection() const
{
    return *FormDM->MainConnection;
}

bool TDocumentForm::IsNewDocument() const
{
    return m_engine->isNew();
}

bool TDocumentForm::LineEvents() const
{
    return m_engine->lineEvents();
}

void TDocumentForm::SetLineEvents(bool on)
{
    m_engine->setLineEvents(on);
}

// ---- bound header controls --------------------------------------------------------------------

void TDocumentForm::BindHeaderEdit(QLineEdit *edit, const QString &field)
{
    m_header.bind(edit, field);
    // The map is keyed by the field name in upper case, so dwbm and DWBM meet in one entry and a
    // lookup has to use upper case. Binding a field again replaces its control in the map.
    m_headerControls.insert(field.toUpper(), edit);
}

void TDocumentForm::BindHeaderCombo(QComboBox *combo, const QString &field, db::Dataset *list, const QString &keyField,
                                    const QString &displayField)
{
    // The list is dereferenced, so it must not be null; a box without a list dataset goes through
    // BindHeaderChoice.
    m_header.bind(combo, field, *list, keyField, displayField);
    m_headerControls.insert(field.toUpper(), combo);
}

void TDocumentForm::BindHeaderChoice(QComboBox *combo, const QString &field)
{
    // No list dataset is passed, so the choices have to be the box's own items.
    m_header.bind(combo, field);
    m_headerControls.insert(field.toUpper(), combo);
}

void TDocumentForm::RefreshHeaderControls()
{
    m_header.refresh();
}

void TDocumentForm::refreshHeaderLabels()
{
    Label_ZDR->setText(HeaderText(m_kind.makerColumn));
    Label_SHR->setText(HeaderText(QStringLiteral("SHR")));
    const bool costs = !Settings().CostHidden;
    Label_ZSL->setText(HeaderOpen() ? FormatNumber(12, Settings().QtyDecimals, false, FieldNumber(SQL_ZB, "ZSL"))
                                    : QString());
    Label_ZJE->setText(HeaderOpen() && costs ? FormatNumber(12, 2, false, FieldNumber(SQL_ZB, "ZJE")) : QString());
    Label_ZHJ->setText(HeaderOpen() && costs ? FormatNumber(12, 2, false, FieldNumber(SQL_ZB, "ZHJ")) : QString());
}

QString TDocumentForm::HeaderText(const QString &field) const
{
    return FieldText(SQL_ZB, field);
}

QString TDocumentForm::LineText(const QString &field) const
{
    return FieldText(SQL_MX, field);
}

bool TDocumentForm::rightRefused(const QString &action) const
{
    // A true from CheckDocumentRight is taken as a refusal, so true here means the action must not
    // go on. Windows without documentRights refuse nothing and skip the check.
    return m_window.documentRights && CheckDocumentRight(m_kind.kind, action);
}

bool TDocumentForm::HeaderOpen() const
{
    // Needs an open dataset with a row in it; opened but empty counts as no document.
    return SQL_ZB.Active() && !SQL_ZB.IsEmpty();
}

bool TDocumentForm::Audited() const
{
    // No document, or a header without an SH column, reads as not audited. False therefore does
    // not prove that there is a document to edit, and callers that write test HeaderOpen() as
    // well.
    const db::Field *f = HeaderOpen() ? SQL_ZB.FindField(QStringLiteral("SH")) : nullptr;
    return f && f->AsBoolean();
}

void TDocumentForm::SetLastWarehouse(const QString &code, const QString &name)
{
    m_lastWhCode = code;
    m_lastWhName = name;
}

void TDocumentForm::RegisterHotKeyControl(int command, QWidget *control)
{
    // A later registration for the same command replaces the earlier one, so a form can point a
    // hot key at another control after the layout is built.
    m_hotKeyControls.insert(command, control);
}

void TDocumentForm::AddLineColumns(std::initializer_list<LineColumn> columns)
{
    // Field names are read as Latin-1 and must be plain ASCII; titles are read as UTF-8 and may
    // hold Chinese text.
    for (const LineColumn &c : columns)
        AddLineColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width, c.editable).setVisible(c.shown);
}

ui::DataGridColumn &TDocumentForm::AddLineColumn(const QString &field, const QString &title, int width, bool editable)
{
    ui::DataGridColumn &column = DBGridEh1->addColumn(field, title, width);
    // A blue title marks a column the user may edit; the others are made read-only and keep the
    // normal colour.
    if (editable)
        column.setTitleColor(Qt::blue);
    else
        column.setReadOnly(true);
    return column;
}

// ---- close ------------------------------------------------------------------------------------

void TDocumentForm::FormActivate()
{
    ActivateFormTab(this);
}

// True lets the window close. With no document or an audited one there is nothing to lose, so it
// closes without a question; otherwise pending changes lead to a save in review and to a question
// elsewhere.
bool TDocumentForm::FormCloseQuery()
{
    if (!HeaderOpen() || Audited())
        return true;
    bool pending = false;
    try {
        pending = m_engine->hasPendingChanges();
    } catch (const std::exception &) {
        // A row that cannot be posted is an unsaved change too.
        pending = true;
    }
    if (!pending)
        return true;
    // The review form keeps the reviewer's checks without asking; a failed save keeps it open.
    if (m_review)
        return Save(SaveMode::OnClose);
    // The second button, No, is the default, so a hasty Enter keeps the form and its unsaved data.
    // Any answer but IDYES keeps it open.
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

// Tears down what FormCreate set up, once, guarded by m_closed. It saves no document:
// FormCloseQuery has settled that, so a caller that skips the query gives up unsaved changes.
void TDocumentForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_window.logEntryExit)
        WriteSystemLog(QStringLiteral("退出[") + windowTitle() + QLatin1Char(']'));
    // The settings are written first, while the datasets are still open and the controls hold
    // their values.
    writeSettlementSettings();
    WriteSettings();
    // Taken off before the datasets close, so that no key press reaches the form's filter while
    // its data is going away.
    qApp->removeEventFilter(this);
    m_engine->close();
    for (db::Dataset *d : {&SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS, &SQL_BM_WLDW, &SQL_KEY_HOT, &SQL_BM_CK, &SQL_BM_DRCK})
        d->Close();
    RemoveFormTab(this);
}

void TDocumentForm::closeEvent(QCloseEvent *event)
{
    // The query may save or ask; FormClose must not run unless it agrees, because it closes the
    // datasets the form would go on using.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TDocumentForm::tbExitClick()
{
    // Inside an MDI area the frame around the form has to be closed, or it would stay behind
    // empty. QMdiSubWindow closes its inner widget first and stays open if that refuses, so
    // closeEvent decides in both branches.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

} // namespace lumora::documents
