#include "forms/documents/frame.h"
#include "forms/documents/frame_private.h"
#include "forms/documents/settlement_amounts.h"

#include "core/dm.h"
#include "core/printing/receipts.h"
#include "core/session/date_format.h"
#include "core/trade/supervision.h"
#include "core/forms/form_routines.h"
#include "core/pickers/picker.h"
#include "forms/documents/fields.h"
#include "forms/lists/settlement_history.h"
#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "forms/documents/supervision_code_dialogs.h"
#include "forms/documents/supervision_codes.h"
#include "schema/catalog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace lumora::documents {

using namespace lumora::core;

// A button placed on a tool bar is shown and hidden through the bar's action that holds it; the
// button's own visibility is the bar's to set.
void TDocumentForm::ShowToolButton(QToolButton *button, bool shown)
{
    auto *bar = button ? qobject_cast<QToolBar *>(button->parentWidget()) : nullptr;
    if (!bar)
        return;
    for (QAction *action : bar->actions())
        if (bar->widgetForAction(action) == button)
            action->setVisible(shown);
}

namespace {

QToolButton *toolButton(QToolBar *bar, const QString &text, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

// Line fields whose change runs the line arithmetic.
const QStringList &arithmeticFields()
{
    static const QStringList fields = QStringLiteral("SL,JS,SS,YJ,YJ_HS,ZK,DJ,DJ_HS,RT,JE,SE,HJ,SCRQ,YXQZ")
                                          .split(QLatin1Char(','));
    return fields;
}

void applyDecimals(db::Dataset &dataset, int unlistedDecimals = -1)
{
    clearScratchQuery();
    ApplyFieldDecimals(dataset, unlistedDecimals);
}

constexpr int kBarcodeTag = 8;

} // namespace

// ---- construction ---------------------------------------------------------------------------

TDocumentForm::TDocumentForm(const DocumentKind &kind, QWidget *parent, std::unique_ptr<DocumentHooks> hooks)
    : QWidget(parent), m_kind(kind),
      m_engine(std::make_unique<DocumentEngine>(m_kind, *FormDM->MainConnection, std::move(hooks))),
      SQL_ZB(m_engine->header()), SQL_MX(m_engine->lines()), SQL_JS(m_engine->settlement()),
      SQL_JG_JGDTB(m_engine->codes())
{
    db::Connection *c = FormDM->MainConnection.get();
    for (db::Dataset *d : {&SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS, &SQL_BM_WLDW, &SQL_KEY_HOT, &SQL_BM_CK, &SQL_BM_DRCK})
        d->SetConnection(c);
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
        if (Audited() || lineChangeRefused())
            throw db::Abort();
    };
    SQL_MX.BeforeDelete = [this](db::Dataset &) {
        if (Audited() || (lineChangeRefused() && !m_kind.generatedLinesDeletable))
            throw db::Abort();
        if (m_hasCodes && SQL_JG_JGDTB.Active())
            DeleteLineSupervisionCodes(SQL_MX, SQL_JG_JGDTB);
        LineDeleting();
    };
    SQL_MX.AfterInsert = [this](db::Dataset &) { lineAfterInsert(); };
    SQL_MX.AfterDelete = [this](db::Dataset &) {
        if (LineEvents())
            RecalcTotals();
    };
    SQL_MX.AfterScroll = [this](db::Dataset &) { refreshLineName(); };

    buildLayout();
    if (m_kind.settlement.footer)
        buildSettlementFooter();
    if (m_kind.lineReview)
        buildReviewPanel();
}

TDocumentForm::~TDocumentForm()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The engine, a member, would outlive the form's other members and the grid bound to its lines:
    // it goes first, and nothing of it calls back.
    DBGridEh1->setDataset(nullptr);
    for (db::Dataset *d : m_engine->documentDatasets()) {
        QObject::disconnect(d, nullptr, this, nullptr);
        d->AfterOpen = d->BeforeInsert = d->BeforeDelete = d->AfterInsert = d->AfterDelete = d->AfterScroll = nullptr;
    }
    m_engine.reset();
}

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
    tbCK->setPopupMode(QToolButton::InstantPopup);
    tbCK->setEnabled(false);
    ShowToolButton(tbImport, m_kind.importLines);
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
    if (declaredHeader && (!declaredLines || !declaredHeader->column(QStringLiteral("ZJE")))) {
        amountCaption->hide();
        Label_ZJE->hide();
    }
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
    btDYPZ->setToolTip(UnavailableFeatureText(QStringLiteral("调阅凭证")));
    btJSLC->setVisible(m_kind.settlementHistory);
    btDYPZ->setVisible(m_kind.settlementHistory);
    btNotOK->setVisible(m_kind.cancelAudit);
    Label_ZDR = new QLabel(Panel_Footer);
    Label_SHR = new QLabel(Panel_Footer);
    auto *buttons = new QHBoxLayout;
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
    auto *barcodeLabel = new QLabel(m_kind.barcodeCaption, this);
    barcode->addWidget(barcodeLabel);
    barcode->addWidget(Edit_Codebar);
    barcode->addWidget(Label_YPMC, 1);
    // A kind without the box keeps the control hidden, so that forms and hot keys may name it.
    if (!m_kind.barcodeBox)
        for (QWidget *w : {static_cast<QWidget *>(barcodeLabel), static_cast<QWidget *>(Edit_Codebar),
                           static_cast<QWidget *>(Label_YPMC)})
            w->setVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel_Header);
    layout->addWidget(ToolBar2);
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
    connect(Edit_ID, &QLineEdit::textChanged, this, [this] { Edit_IDChange(); });
    // The date belongs to the header as soon as it is chosen, so the close question sees it.
    connect(DateTimePicker_RQ, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (!HeaderOpen() || Audited())
            return;
        db::Field &rq = SQL_ZB.FieldByName(QStringLiteral("RQ"));
        if (rq.AsDateTime().date() != date)
            rq.SetAsDateTime(QDateTime(date, QTime(0, 0)));
    });
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TDocumentForm::Edit_IDExit);
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TDocumentForm::Edit_CodebarKeyPress);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        const QString field = DBGridEh1->column(column).fieldName();
        RunGuarded(this, [&] {
            if (field.compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0)
                DBGridEh1Columns1EditButtonClick();
            else
                GridEditButtonClicked(field.toUpper());
        });
    });
    // Enter past the last line opens a new one when the last line has its drug (or, on lines
    // that are not drug lines, its key: the account or the partner).
    connect(DBGridEh1, &ui::DataGrid::enterPastLastRow, this, [this] {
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
    m_header.AfterRefresh = [this] { refreshHeaderLabels(); };

    if (m_kind.header == HeaderSection::Partner || partnerShown()) {
        if (!m_kind.partnerKind.isEmpty())
            BindHeaderEdit(Edit_DWBM, QStringLiteral("DWBM"));
        BindHeaderEdit(Edit_DWMC, QStringLiteral("DWMC"));
    }
    const auto bindList = [this](QComboBox *combo, const char *field, db::Dataset *list) {
        if (combo)
            BindHeaderCombo(combo, QLatin1String(field), list, QStringLiteral("BM"), QStringLiteral("MC"));
    };
    bindList(DBLookupComboboxEh_BM, "BMBM", &SQL_BM_BM);
    bindList(DBLookupComboboxEh_CK, "CKBM", &SQL_BM_CK);
    bindList(DBLookupComboboxEh_DCBM, "DCBMBM", &SQL_BM_BM);
    bindList(DBLookupComboboxEh_DCCK, "DCCKBM", &SQL_BM_CK);
    bindList(DBLookupComboboxEh_DRBM, "DRBMBM", &SQL_BM_BM);
    bindList(DBLookupComboboxEh_DRCK, "DRCKBM", &SQL_BM_DRCK);
    bindList(DBLookupComboboxEh_JBR, "JBRBM", &SQL_BM_YG);
    BindHeaderEdit(Edit_BZ, QStringLiteral("BZ"));
    bindList(DBLookupComboboxEh_JSFS, "JSFSBM", &SQL_BM_JSFS);

    RegisterHotKeyControl(HotKey::FocusNumber, Edit_ID);
    RegisterHotKeyControl(HotKey::FocusDate, DateTimePicker_RQ);
    RegisterHotKeyControl(HotKey::FocusDepartment, DBLookupComboboxEh_BM ? DBLookupComboboxEh_BM : DBLookupComboboxEh_DCBM);
    if (partnerShown())
        RegisterHotKeyControl(HotKey::FocusPartner, Edit_DWBM);
    RegisterHotKeyControl(HotKey::FocusPerson, DBLookupComboboxEh_JBR);
    RegisterHotKeyControl(HotKey::FocusBarcode, Edit_Codebar);
    if (DBLookupComboboxEh_JSFS)
        RegisterHotKeyControl(HotKey::FocusSettlement, DBLookupComboboxEh_JSFS);
    RegisterHotKeyControl(HotKey::FocusRemark, Edit_BZ);
}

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
    Edit_DWMC->setFocusPolicy(Qt::NoFocus);
    const bool partner = partnerShown();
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
    DBLookupComboboxEh_JBR = combo("DBLookupComboboxEh_JBR");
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
    m_headerLayout->addWidget(label(m_kind.personLabel), 0, 6);
    m_headerLayout->addWidget(DBLookupComboboxEh_JBR, 0, 7);
    Edit_BZ = new QLineEdit(Panel_Header);
    Edit_BZ->setObjectName(QStringLiteral("Edit_BZ"));
    Edit_BZ->setMaxLength(250);
    m_headerLayout->addWidget(label(QStringLiteral("备    注")), 9, 0);
    m_headerLayout->addWidget(Edit_BZ, 9, 1, 1, 7);
    for (QWidget *w : {static_cast<QWidget *>(Edit_DWBM), static_cast<QWidget *>(btTS), static_cast<QWidget *>(Edit_BZ)})
        SetControlTag(w, kHeaderTag);
}

void TDocumentForm::FormCreate()
{
    if (m_created)
        return;
    m_created = true;
    if (m_kind.logEntryExit)
        WriteSystemLog(QStringLiteral("进入[") + windowTitle() + QLatin1Char(']'));
    if (!m_kind.modal && !m_review) {
        PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
        if (FindFormTab(this) < 0)
            AddFormTab(this);
    }
    {
        ui::DataGridColumn *drug = DBGridEh1->columnByField(QStringLiteral("YPBM"));
        if (drug)
            drug->setAlwaysShowEditButton(true);
        clearScratchQuery();
        ApplyGridLayout(*DBGridEh1, m_kind.kind, ExtraCostColumns());
        DBGridEh1->setFooterVisible(true);
    }
    SetLineEvents(true);
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    readSettlementSettings();
    ReadSettings();
    loadPrintTemplate();
    LoadHotKeys(m_kind.hotKeyRange(), SQL_KEY_HOT);
    OpenDepartmentList(SQL_BM_BM, m_kind.departmentsWithoutClinics, true, QString());
    RefreshHeaderControls();
    if (m_kind.settlementRows) {
        SQL_BM_JSFS.Close();
        SQL_BM_JSFS.SetSQL(SettlementMethodSql());
        SQL_BM_JSFS.Open();
    }
    buildReferenceMenu();
    qApp->installEventFilter(this);
    ApplyAuditLocks();
}

QString TDocumentForm::SettlementMethodSql() const
{
    if (m_kind.settlement.footer && m_kind.settlement.cashAndBankOnly)
        return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' and LX in (0,1,9) order by BM");
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM");
}

QString TDocumentForm::ExtraCostColumns() const
{
    return QStringLiteral("[YJ][YJ_HS][ZK][DJ][DJ_HS][JE][HJ]");
}

void TDocumentForm::BeginReview()
{
    m_review = true;
    m_engine->setReviewMode(true);
}

void TDocumentForm::PrepareReview(const QString &number)
{
    BeginReview();
    setWindowTitle(m_kind.caption + m_kind.reviewWord + QStringLiteral(" ( 单号: ") + number + QStringLiteral(" )"));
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
    setWindowModality(Qt::ApplicationModal);
    btDYPZ->setText(QStringLiteral("打印凭证(&D)"));
    btDYPZ->setToolTip(QString());
    btDYPZ->setVisible(true);
    if (Panel_FH)
        Panel_FH->setVisible(true);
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

// ---- field handlers -------------------------------------------------------------------------

void TDocumentForm::InstallHeaderFieldHandlers()
{
    // The header's amounts are money: two decimals where no value kind says otherwise.
    applyDecimals(SQL_ZB, 2);
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DWBM")))
        f->OnSetText = [this](db::Field &, const QString &text) { PartnerEntered(text.trimmed(), true); };
    if (db::Field *f = SQL_ZB.FindField(m_kind.departmentColumn()))
        f->OnChange = [this](db::Field &) { DepartmentChanged(true); };
    if (m_kind.header == HeaderSection::Transfer)
        if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DRBMBM")))
            f->OnChange = [this](db::Field &) { ReceivingDepartmentChanged(true); };
    const struct
    {
        const char *code, *name;
        db::Dataset *list;
    } warehouses[] = {{"CKBM", "CKMC", &SQL_BM_CK}, {"DCCKBM", "DCCKMC", &SQL_BM_CK}, {"DRCKBM", "DRCKMC", &SQL_BM_DRCK}};
    if (m_kind.header != HeaderSection::Partner)
        for (const auto &w : warehouses)
            if (db::Field *f = SQL_ZB.FindField(QLatin1String(w.code))) {
                const QString code = QLatin1String(w.code), name = QLatin1String(w.name);
                db::Dataset *list = w.list;
                f->OnChange = [this, code, name, list](db::Field &) { warehouseChanged(code, name, *list); };
            }
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JBRBM")))
        f->OnChange = [this](db::Field &) { PersonChanged(); };
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JSFSBM")))
        f->OnChange = [this](db::Field &) {
            if (!Audited())
                SettlementMethodChanged();
        };
    if (db::Field *f = m_kind.advanceLabel.isEmpty() ? nullptr : SQL_ZB.FindField(QStringLiteral("YJS"))) {
        f->OnSetText = [label = m_kind.advanceLabel](db::Field &field, const QString &t) {
            SetDecimalFieldText(field, t, label);
        };
        f->OnChange = [this](db::Field &) {
            if (!Audited() && SQL_JS.Active() && !SQL_JS.IsEmpty())
                ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS);
        };
    }
    installSettlementHandlers();
}

void TDocumentForm::InstallLineFieldHandlers()
{
    applyDecimals(SQL_MX);
    AttachBcdSetText(SQL_MX);
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        ui::DataGridColumn &column = DBGridEh1->column(i);
        const db::Field *f = column.field();
        if (f && f->DataType() == db::FieldType::DateTime && column.displayFormat().isEmpty())
            column.setDisplayFormat(DateFormat());
    }
    for (const QString &name : arithmeticFields())
        if (db::Field *f = SQL_MX.FindField(name))
            f->OnChange = [this, name](db::Field &) { lineChanged(name); };
    // Whole packs only for a drug with a pack size, checked as decimal text first.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("JS")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            if (FieldNumber(SQL_MX, "MJSL") <= 0 || CheckDecimalText(field, text))
                return;
            SetDecimalFieldText(field, text);
        };
    // An expiry only for a drug with a shelf life.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YXQZ")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            if (FieldNumber(SQL_MX, "YXQX") <= 0)
                return;
            field.SetAsString(text);
        };
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YPBM")))
        f->OnSetText = [this](db::Field &, const QString &text) {
            const QString code = text.trimmed();
            if (code.isEmpty())
                return;
            if (m_hasCodes && SQL_JG_JGDTB.Active() && CheckLineDrugLocked(this, SQL_MX, SQL_JG_JGDTB))
                return;
            if ((m_hasCodes || m_kind.codeLookup) && IsSupervisionCode(code)) {
                if (!m_hasCodes || !CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, code))
                    SupervisionCodeEntered(code);
                return;
            }
            DrugCodeTyped(code);
        };
}

void TDocumentForm::lineChanged(const QString &field)
{
    if (field == QLatin1String("SCRQ") || field == QLatin1String("YXQZ")) {
        if (LineEvents())
            CompleteShelfLifeDates(SQL_MX, field);
        return;
    }
    // Lines without list prices and discounts (the inventory documents') only take the amount
    // from the quantity and the price.
    const bool plain = !SQL_MX.FindField(QStringLiteral("ZK"));
    auto recalc = [&] {
        if (!plain) {
            RecalcEditedLine(field, SQL_MX, m_engine->lineEventsFlag());
            return;
        }
        if (!LineEvents() || (field != QLatin1String("SL") && field != QLatin1String("DJ")))
            return;
        LineEventsPaused quiet(*m_engine);
        SQL_MX.FieldByName(QStringLiteral("JE"))
            .SetAsFloat(RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "SL") * FieldNumber(SQL_MX, "DJ")));
    };
    if (field == QLatin1String("SL")) {
        recalc();
        SyncPackQuantities(field, SQL_MX);
    } else if (field == QLatin1String("JS") || field == QLatin1String("SS")) {
        SyncPackQuantities(field, SQL_MX);
    } else {
        recalc();
    }
    if (LineEvents()) {
        lineZkje();
        RecalcTotals();
    }
}

void TDocumentForm::lineZkje()
{
    LineEventsPaused off(*m_engine);
    ApplyLineDiscount(SQL_MX);
}

void TDocumentForm::GenerateLines(const std::function<void()> &generate)
{
    const bool was = m_generatingLines;
    m_generatingLines = true;
    try {
        generate();
    } catch (...) {
        m_generatingLines = was;
        throw;
    }
    m_generatingLines = was;
}

bool TDocumentForm::lineChangeRefused() const
{
    return m_kind.generatedLines && !m_generatingLines;
}

void TDocumentForm::lineAfterInsert()
{
    m_engine->numberNewLine(m_wholeDiscount);
    LineEventsPaused quiet(*m_engine);
    reviewLineDefaults();
    LineAdded();
}

void TDocumentForm::refreshLineName()
{
    Label_YPMC->setText(LineText(QStringLiteral("YPMC")));
    refreshReviewPanel();
}

// ---- bound header controls --------------------------------------------------------------------

void TDocumentForm::BindHeaderEdit(QLineEdit *edit, const QString &field)
{
    m_header.bind(edit, field);
    m_headerControls.insert(field.toUpper(), edit);
}

void TDocumentForm::BindHeaderCombo(QComboBox *combo, const QString &field, db::Dataset *list, const QString &keyField,
                                    const QString &displayField)
{
    m_header.bind(combo, field, *list, keyField, displayField);
    m_headerControls.insert(field.toUpper(), combo);
}

void TDocumentForm::BindHeaderChoice(QComboBox *combo, const QString &field)
{
    m_header.bind(combo, field);
    m_headerControls.insert(field.toUpper(), combo);
}

void TDocumentForm::RefreshHeaderControls()
{
    m_header.refresh();
}

void TDocumentForm::refreshHeaderLabels()
{
    Label_ZDR->setText(HeaderText(QStringLiteral("ZDR")));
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

bool TDocumentForm::HeaderOpen() const
{
    return SQL_ZB.Active() && !SQL_ZB.IsEmpty();
}

bool TDocumentForm::Audited() const
{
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
    m_hotKeyControls.insert(command, control);
}

void TDocumentForm::AddLineColumns(std::initializer_list<LineColumn> columns)
{
    for (const LineColumn &c : columns)
        AddLineColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width, c.editable).setVisible(c.shown);
}

ui::DataGridColumn &TDocumentForm::AddLineColumn(const QString &field, const QString &title, int width, bool editable)
{
    ui::DataGridColumn &column = DBGridEh1->addColumn(field, title, width);
    if (editable)
        column.setTitleColor(Qt::blue);
    else
        column.setReadOnly(true);
    return column;
}

// ---- load or new ----------------------------------------------------------------------------

void TDocumentForm::Edit_IDChange()
{
    closeDocument();
    Edit_ID->setProperty("tag", 1);
}

void TDocumentForm::closeDocument()
{
    m_referenceUsed = false;
    m_engine->close();
    SQL_BM_WLDW.Close();
    m_partnerScope.clear();
    for (int i = 0; i < DBGridEh1->columnCount(); ++i)
        if (m_frameFooters.contains(DBGridEh1->column(i).fieldName().toUpper()))
            DBGridEh1->column(i).setFooter(ui::FooterKind::None);
    Label_YPMC->clear();
    settlementDocumentClosed();
    DocumentClosed();
    RefreshHeaderControls();
    ApplyAuditLocks();
}

void TDocumentForm::Edit_IDExit()
{
    if (Edit_ID->property("tag").toInt() != 1)
        return;
    Edit_ID->setProperty("tag", 0);
    const QString number = Edit_ID->text().trimmed();
    if (number.isEmpty() || CheckDocumentRight(m_kind.kind, QStringLiteral("See")))
        return;
    try {
        openDocument(number);
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
        Edit_ID->clear();
    }
}

void TDocumentForm::openDocument(const QString &number)
{
    const bool stored = m_engine->open(number);
    if (stored) {
        if (HeaderText(QStringLiteral("ZDR")) != Session().OperatorName
            && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
            Edit_ID->clear();
            return;
        }
    } else if (CheckDocumentRight(m_kind.kind, QStringLiteral("Add"))) {
        Edit_ID->clear();
        return;
    }

    if (!stored) {
        newDocument(number);
        documentShown();
        return;
    }
    storedDocumentShown();
}

bool TDocumentForm::OpenStored(const QString &number)
{
    if (CheckDocumentRight(m_kind.kind, QStringLiteral("See")))
        return false;
    // Typing a number closes the document shown, so the box is set first.
    Edit_ID->setText(number);
    Edit_ID->setProperty("tag", 0);
    if (!m_engine->open(number)) {
        m_engine->close();
        WarnUser(this, QStringLiteral("没有找到单据[") + number + QStringLiteral("]！"));
        return false;
    }
    if (HeaderText(QStringLiteral("ZDR")) != Session().OperatorName
        && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
        m_engine->close();
        return false;
    }
    storedDocumentShown();
    return true;
}

void TDocumentForm::storedDocumentShown()
{
    DateTimePicker_RQ->setDate(SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
    const db::Field *discount = fieldOf(SQL_ZB, "ZDZK");
    m_wholeDiscount = discount && !discount->IsNull() ? discount->AsFloat() : 100;
    reopenHeaderPartner();
    m_partnerScope = SQL_BM_WLDW.IsEmpty() ? QString() : SQL_BM_WLDW.FieldByName(QStringLiteral("JYFW")).AsString();
    DepartmentChanged(false);
    if (m_kind.header == HeaderSection::Transfer)
        ReceivingDepartmentChanged(false);
    if (!SQL_MX.IsEmpty())
        RecalcTotals();
    SQL_MX.First();
    documentShown();
}

void TDocumentForm::documentShown()
{
    settlementDocumentLoaded();
    DocumentLoaded();
    RefreshHeaderControls();
    refreshLineName();
    ApplyAuditLocks();
}

void TDocumentForm::newDocument(const QString &number)
{
    m_wholeDiscount = 100;
    m_engine->create(number);
    EnterDefaultPartner();
    if (m_kind.newDocumentLine)
        SQL_MX.Append();
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    // Typing goes straight into the first line's drug code.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

void TDocumentForm::focusLineColumn(const QString &field)
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        if (DBGridEh1->column(i).fieldName().compare(field, Qt::CaseInsensitive) != 0)
            continue;
        const QModelIndex index = DBGridEh1->model()->index(SQL_MX.RecNo() - 1, i);
        if (index.isValid()) {
            DBGridEh1->setCurrentIndex(index);
            DBGridEh1->scrollTo(index);
        }
        return;
    }
}

void TDocumentForm::EnterDefaultPartner()
{
    if (m_kind.partnerKind == QLatin1String("GHS"))
        PartnerEntered(Settings().DefaultSupplier, false);
    else if (m_kind.partnerKind == QLatin1String("KH"))
        PartnerEntered(Settings().DefaultCustomer, false);
}

void TDocumentForm::PartnerEntered(const QString &code, bool typed)
{
    const PartnerEntry &entry = m_kind.partnerEntry;
    if (code.isEmpty() && typed && entry.emptyClears && HeaderOpen() && !Audited()) {
        m_partnerScope.clear();
        SQL_BM_WLDW.Close();
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), QString());
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), QString());
        ShowPartnerBalances();
        RefreshHeaderControls();
        PartnerCleared();
        return;
    }
    if (code.isEmpty() || !HeaderOpen() || Audited() || m_kind.partnerKind.isEmpty())
        return;
    db::Dataset &p = SQL_BM_WLDW;
    OpenPartnerRows(p, code, typed);
    if (p.IsEmpty()) {
        if (typed) {
            // A kind whose partner is not required names none of its own.
            const QString label = m_kind.partnerLabel.isEmpty() ? QStringLiteral("往来单位") : m_kind.partnerLabel;
            WarnUser(this, QStringLiteral("无符合条件的") + label + QStringLiteral("！"));
            Edit_DWBM->setFocus();
            if (entry.keepOnNoMatch)
                reopenHeaderPartner();
            else
                clearPartner();
            return;
        }
        if (!entry.fallbackSupplier) {
            reopenHeaderPartner();
            return;
        }
        if (!OpenFallbackPartner(1, QStringLiteral("10001"), QStringLiteral("我的供货商"), QStringLiteral("WDGHS"))) {
            reopenHeaderPartner();
            return;
        }
    } else if (PickPartnerRow(p)) {
        Edit_DWBM->setFocus();
        // The choice was cancelled: the header keeps its partner, and its row, unless the kind
        // takes the row the list stood on.
        if (!entry.cancelTakesCurrentRow || p.IsEmpty()) {
            reopenHeaderPartner();
            return;
        }
    }
    const db::Field *type = p.FindField(QStringLiteral("DWLX"));
    if (partnerApprovalRefused(p.FieldByName(QStringLiteral("BM")).AsString(), type ? type->AsInteger() : 0)) {
        reopenHeaderPartner();
        return;
    }
    applyPartner();
}

void TDocumentForm::OpenPartnerRows(db::Dataset &p, const QString &code, bool typed)
{
    p.Close();
    if (typed) {
        const SqlCondition q = TypedPartnerQuery(Connection().dialect(), code,
                                                 TypedCode | TypedInitials | TypedPhone | TypedMobile, true);
        p.SetSQL(q.sql);
        p.SetParams(q.params);
    } else {
        p.SetSQL(QStringLiteral("select * from BM_WLDW where BM=? and QY_FLAG=?"));
        p.SetParams({code, QStringLiteral("T")});
    }
    p.Open();
}

bool TDocumentForm::partnerApprovalRefused(const QString &code, int partnerType)
{
    const PartnerEntry &entry = m_kind.partnerEntry;
    const QDate date = SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    // A customer is checked by its own type (a member or walk-in customer needs no qualification).
    if (entry.approvalType == 2)
        return CheckCustomerApproval(code, partnerType, date);
    if (entry.approvalType != 0)
        return CheckSupplierApproval(code, entry.approvalType, date);
    return false;
}

bool TDocumentForm::OpenFallbackPartner(int type, const QString &code, const QString &name, const QString &initials)
{
    db::Dataset &p = SQL_BM_WLDW;
    p.Close();
    p.SetSQL(QStringLiteral("select * from BM_WLDW where DWLX=? order by BM") + Connection().dialect().limit(1));
    p.SetParams({type});
    p.Open();
    if (p.IsEmpty()) {
        // An account set without such partners gets one, outside any document; a second window
        // doing the same at once leaves the one row.
        try {
            const QStringList columns{QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("JP"),
                                      QStringLiteral("LLBM"), QStringLiteral("DWLX"), QStringLiteral("QY_FLAG")};
            Connection().execute(Connection().dialect().insertOrIgnore(QStringLiteral("BM_WLDW"), columns,
                                                                       {QStringLiteral("BM")}),
                                 {code, name, initials, Session().OperatorDept, type, QStringLiteral("T")});
        } catch (const db::DbError &) {
            return false;
        }
        p.Requery();
    }
    return !p.IsEmpty();
}

void TDocumentForm::applyPartner()
{
    const db::Dataset &p = SQL_BM_WLDW;
    auto column = [&p](const char *name) {
        const db::Field *f = p.FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    const PartnerEntry &entry = m_kind.partnerEntry;
    m_partnerScope = column("JYFW");
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), column("BM"));
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), column("MC"));
    if (entry.fillsDepartmentAndPerson) {
        // The department first: choosing it clears the person.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"),
                           column("LLBM").isEmpty() ? Session().OperatorDept : column("LLBM"));
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"),
                           column("LLR").isEmpty() ? Session().OperatorCode : column("LLR"));
    }
    if (entry.paymentTerm > 0)
        if (db::Field *f = fieldOf(SQL_ZB, "FKQX"))
            f->SetAsInteger(entry.paymentTerm);
    ShowPartnerBalances();
    PartnerApplied();
    RefreshHeaderControls();
}

void TDocumentForm::clearPartner()
{
    const PartnerEntry &entry = m_kind.partnerEntry;
    // Under strict GSP a supplier's approval check refuses the empty partner and the header keeps
    // its own; a customer's checks the empty row's type, which needs no qualification.
    if (Settings().StrictGspFlow && entry.approvalType != 0 && partnerApprovalRefused(QString(), 0)) {
        reopenHeaderPartner();
        return;
    }
    m_partnerScope.clear();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), QString());
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), QString());
    if (entry.fillsDepartmentAndPerson) {
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), Session().OperatorDept);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    }
    if (entry.paymentTerm > 0)
        if (db::Field *f = fieldOf(SQL_ZB, "FKQX"))
            f->SetAsInteger(entry.paymentTerm);
    ShowPartnerBalances();
    RefreshHeaderControls();
    PartnerCleared();
}

void TDocumentForm::reopenHeaderPartner()
{
    // The partner row stays the header's, so its balances and scope are not another one's.
    SQL_BM_WLDW.Close();
    SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    SQL_BM_WLDW.SetParams({HeaderText(QStringLiteral("DWBM"))});
    SQL_BM_WLDW.Open();
    ShowPartnerBalances();
}

void TDocumentForm::tbADDClick()
{
    try {
        Edit_ID->setText(NewDocumentNumber(m_kind.numberKind()));
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
        return;
    }
    Edit_IDExit();
}

// ---- department and person --------------------------------------------------------------------

void TDocumentForm::DepartmentChanged(bool valueChanged)
{
    if (!HeaderOpen())
        return;
    const QString column = m_kind.departmentColumn();
    const QString code = HeaderText(column);
    if (code.isEmpty())
        return;
    const bool audited = Audited();
    const bool located = SQL_BM_BM.Active() && SQL_BM_BM.Locate(QStringLiteral("BM"), {code});
    // Only a department chosen now renames it: loading a document leaves it as it was stored.
    if (valueChanged && !audited && located)
        for (const HeaderPlace &place : m_kind.headerPlaces())
            if (place.column == column)
                SetTextIfDifferent(SQL_ZB, place.nameColumn, SQL_BM_BM.FieldByName(QStringLiteral("MZ")).AsString());
    m_owningDept = GetOwningDepartment(code, located ? &SQL_BM_BM : nullptr);
    m_owningDeptName = CodeToName(QStringLiteral("BM_BM"), m_owningDept);
    m_deptScope = db::convert::toText(
        LookupValue(QStringLiteral("BM_BM"), QStringLiteral("JYFW"), QStringLiteral("BM"), m_owningDept));
    m_defaultWhCode.clear();
    m_defaultWhName.clear();
    if (m_kind.warehouses)
        GetDefaultWarehouse(m_defaultWhCode, m_defaultWhName, m_owningDept);
    OpenEmployeeList(SQL_BM_YG, code, m_kind.personPost, QString());
    if (m_kind.header != HeaderSection::Partner)
        OpenWarehouseList(SQL_BM_CK, m_owningDept, QString());
    RefreshHeaderControls();
    if (m_kind.warehouses)
        ShowWarehouseColumns(*DBGridEh1, true);
    if (!valueChanged || audited)
        return;
    m_lastWhCode.clear();
    m_lastWhName.clear();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), QString());
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), QString());
    if (m_kind.warehouses && SQL_MX.Active()) {
        LineEventsPaused off(*m_engine);
        FillLineWarehouses(SQL_MX, m_owningDept, m_defaultWhCode, m_defaultWhName);
    }
}

void TDocumentForm::ReceivingDepartmentChanged(bool valueChanged)
{
    const QString code = HeaderText(QStringLiteral("DRBMBM"));
    if (code.isEmpty())
        return;
    const bool located = SQL_BM_BM.Active() && SQL_BM_BM.Locate(QStringLiteral("BM"), {code});
    if (valueChanged && !Audited() && located)
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DRBMMC"), SQL_BM_BM.FieldByName(QStringLiteral("MZ")).AsString());
    OpenWarehouseList(SQL_BM_DRCK, GetOwningDepartment(code, located ? &SQL_BM_BM : nullptr), QString());
    RefreshHeaderControls();
}

void TDocumentForm::warehouseChanged(const QString &field, const QString &nameField, db::Dataset &list)
{
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(field);
    const QVariant name =
        list.Active() && !code.isEmpty() ? list.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
    SetTextIfDifferent(SQL_ZB, nameField, name.toString().trimmed());
}

void TDocumentForm::PersonChanged()
{
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(QStringLiteral("JBRBM"));
    QString name;
    if (!code.isEmpty()) {
        const QVariant listed =
            SQL_BM_YG.Active() ? SQL_BM_YG.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
        name = listed.isNull() ? CodeToName(QStringLiteral("BM_YG"), code) : listed.toString().trimmed();
    }
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), name);
}

void TDocumentForm::SettlementMethodChanged()
{
    const QString code = HeaderText(QStringLiteral("JSFSBM"));
    const QVariant name = SQL_BM_JSFS.Active() ? SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC"))
                                               : QVariant();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JSFSMC"), name.toString());
    settlementRowsFollowMethod();
    if (!m_kind.advanceLabel.isEmpty() && HeaderOpen() && !Audited() && !code.isEmpty())
        ApplyOrderSettlement(Connection(), SQL_ZB, SQL_JS);
}

// ---- line entry -------------------------------------------------------------------------------

void TDocumentForm::DBGridEh1Columns1EditButtonClick()
{
    if (!HeaderOpen() || Audited() || DrugPickerRefused())
        return;
    QStringList list;
    if (m_kind.stockDrugPicker) {
        TChoiceYP_KC choice;
        choice.Department = DrugPickerDepartment();
        choice.Warehouse = DrugPickerWarehouse();
        choice.DocumentKind = m_kind.kind;
        choice.PriceColumn = DrugPriceColumn();
        if (!ChooseStockDrugs(choice, list))
            return;
    } else {
        list = {m_kind.partnerKind == QLatin1String("GHS") ? HeaderText(QStringLiteral("DWBM")) : QString(),
                QStringLiteral("1")};
        if (!ChooseDrugs(list))
            return;
    }
    bool first = true;
    for (const QString &code : std::as_const(list)) {
        if (code.isEmpty())
            continue;
        SetLineDrug(code, !first);
        first = false;
    }
    RecalcTotals();
    // Back to the line being entered, in view.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

bool TDocumentForm::InsertLineAfterCurrent()
{
    if (!SQL_MX.Active())
        return false;
    if (SQL_MX.IsEmpty() || SQL_MX.RecNo() == SQL_MX.RecordCount())
        return SQL_MX.Append();
    SQL_MX.Next();
    return SQL_MX.Insert();
}

void TDocumentForm::DrugCodeTyped(const QString &text)
{
    AddDrugLine(text, DrugLookup::Typed);
}

SqlCondition TDocumentForm::DrugLookupStatement(DrugLookup mode, const QString &text) const
{
    const db::Dialect &dialect = Connection().dialect();
    switch (mode) {
    case DrugLookup::Chosen:
    case DrugLookup::AlternativeBarcode:
    case DrugLookup::SupervisionCodeInStock:
        return TypedDrugQuery(dialect, text, TypedCode, true);
    case DrugLookup::SupervisionCode:
        return SqlCondition(QStringLiteral("select * from BM_YP where %1 and QY_FLAG=? order by LB,BM")
                                .arg(dialect.likeTest(QStringLiteral("ID"))),
                            {QLatin1Char('%') + LikeEscaped(text.left(7)) + QLatin1Char('%'), QStringLiteral("T")});
    case DrugLookup::Typed:
    case DrugLookup::Scanned:
        break;
    }
    return TypedDrugQuery(dialect, text, TypedCode | TypedBarcode | TypedInitials | TypedApproval, true);
}

bool TDocumentForm::findDrug(const QString &text, DrugLookup mode, db::Dataset &drug)
{
    drug.SetConnection(&Connection());
    const SqlCondition q = DrugLookupStatement(mode, text);
    drug.SetSQL(q.sql);
    drug.SetParams(q.params);
    drug.Open();
    DrugLookupOpened(drug);
    if (drug.IsEmpty() && !m_kind.offerNewDrug) {
        ShowMsgBox(this,
                   m_kind.noDrugNamesText ? QStringLiteral("无符合条件的药品(") + ShownTypedText(text) + QStringLiteral(")！")
                                          : QStringLiteral("无符合条件的药品！"),
                   kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (drug.IsEmpty()) {
        if (ShowMsgBox(this, QStringLiteral("无符合条件的药品,您打算现在添加吗?"), QStringLiteral("提示"),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
        QStringList list{kAddNewDrugMarker, QStringLiteral("0")};
        if (!ChooseDrugs(list) || list.value(0).isEmpty())
            return false;
        // The added drug is looked up again by its code.
        drug.Close();
        const SqlCondition added = DrugLookupStatement(DrugLookup::Chosen, list.value(0));
        drug.SetSQL(added.sql);
        drug.SetParams(added.params);
        drug.Open();
        return !drug.IsEmpty();
    }
    return !PickDrugRow(drug, DrugPriceColumn());
}

bool TDocumentForm::gspDrugRefused(const db::Dataset &drug)
{
    const db::Field *category = drug.FindField(QStringLiteral("JYFL"));
    const QString scope = category ? category->AsString() : QString();
    if (!scope.isEmpty()) {
        if (!m_deptScope.isEmpty() && !m_deptScope.contains(scope)) {
            WarnUser(this, QStringLiteral("该药品不属于本企业的经营范围！"));
            return true;
        }
        if (!m_partnerScope.isEmpty() && !m_partnerScope.contains(scope)) {
            WarnUser(this, QStringLiteral("该药品不属于当前供货商的经营范围！"));
            return true;
        }
    }
    // A date that cannot be read restricts nothing.
    if (const db::Field *valid = drug.FindField(QStringLiteral("PWXQ"))) {
        const QDate until = db::convert::toDateTime(valid->Value()).date();
        if (until.isValid() && until < Session().CurrentRQ) {
            WarnUser(this, QStringLiteral("该药品批准文件的效期已过！"));
            return true;
        }
    }
    const db::Field *enforce = drug.FindField(QStringLiteral("SY_FLAG"));
    return CheckDrugApproval(drug.FieldByName(QStringLiteral("BM")).AsString(),
                             enforce && enforce->AsString() == QLatin1String("T"));
}

bool TDocumentForm::placeDrug(const db::Dataset &drug, bool newLine)
{
    // Checked before any line is added, so that a refused drug leaves the lines as they were.
    if (m_kind.gspDrugChecks && gspDrugRefused(drug))
        return false;
    if (DrugRefused(drug))
        return false;
    if (newLine && !LineText(QStringLiteral("YPBM")).isEmpty() && !InsertLineAfterCurrent())
        return false;
    FillLineFromDrug(drug);
    return true;
}

bool TDocumentForm::AddDrugLine(const QString &text, DrugLookup mode, bool appendLine)
{
    auto refused = [&] {
        if (mode == DrugLookup::Typed)
            SendKeyChord(0x10, 0x09); // Shift+Tab: back to the code cell
        return false;
    };
    if (!HeaderOpen() || Audited() || LineEntryRefused())
        return refused();
    db::Dataset drug;
    if (!findDrug(text, mode, drug))
        return refused();
    const bool newLine = appendLine || (mode != DrugLookup::Chosen && mode != DrugLookup::Typed);
    if (!placeDrug(drug, newLine))
        return refused();
    if ((mode == DrugLookup::SupervisionCode || mode == DrugLookup::SupervisionCodeInStock) && m_hasCodes)
        AddSupervisionCode(SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), HeaderText(QStringLiteral("ID")),
                           HeaderText(m_kind.departmentColumn()), text, m_kind.codeDirection);
    return true;
}

QString TDocumentForm::ChooseReferenceDocument(const QString &headerTable, const QString &caption, int mode,
                                              bool anyPartner)
{
    db::Dataset list;
    forms::TFormCX_CKDJ picker(this, m_owningDept, anyPartner ? QString() : HeaderText(QStringLiteral("DWBM")),
                               headerTable, caption, list, mode);
    ui::runModal(picker);
    return picker.ChosenNumber();
}

void TDocumentForm::EnterInboundCode(const QString &code, const QString &dataType)
{
    if (!AddDrugLine(code, DrugLookup::SupervisionCode))
        return;
    QString batch, made, expires;
    bool answered = false;
    try {
        answered = QuerySupervisionBatch(code, dataType, batch, made, expires);
    } catch (const HttpError &e) {
        WarnUser(this, e.message());
    }
    if (answered) {
        LineEventsPaused quiet(*m_engine);
        SetFieldText(SQL_MX, "SCPH", batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(expires);
        if (SQL_JG_JGDTB.Locate(QStringLiteral("CODE"), {code}))
            SetFieldText(SQL_JG_JGDTB, "SCPH", batch);
    }
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

bool TDocumentForm::DepartmentMissing()
{
    if (!CheckFilled(this, HeaderText(m_kind.departmentColumn()), QStringLiteral("部门")))
        return false;
    if (DBLookupComboboxEh_BM)
        DBLookupComboboxEh_BM->setFocus();
    return true;
}

SqlCondition StockDrugCondition(const db::Dialect &dialect, const QString &owningDepartment, DrugLookup mode,
                                const QString &typed, bool unreservedOnly, const QString &scannedDrug, bool codesOnly,
                                const QString &warehouse)
{
    const bool negative = Settings().AllowNegativeStock;
    // The stock sum per found drug through the stock rows' drug index, so that a scan never
    // groups the department's whole stock.
    QString sql = QStringLiteral("select * from (select Y.*,(select sum(K.KYSL) from KC_KCDTB K where K.YPBM=Y.BM"
                                 " and K.BMBM=?");
    QVariantList params{owningDepartment};
    if (!warehouse.isEmpty()) {
        sql += QStringLiteral(" and K.CKBM=?");
        params << warehouse;
    }
    if (!negative)
        sql += unreservedOnly ? QStringLiteral(" and K.KYSL>0 and (K.YDSL=0 or K.YDSL is null)")
                              : QStringLiteral(" and K.KYSL>0");
    sql += QStringLiteral(") as SL from BM_YP Y where ");
    switch (mode) {
    case DrugLookup::Chosen:
    case DrugLookup::AlternativeBarcode:
        sql += QStringLiteral("Y.BM=?");
        params << typed;
        break;
    case DrugLookup::SupervisionCodeInStock:
        sql += QStringLiteral("Y.BM=?");
        params << scannedDrug;
        break;
    case DrugLookup::SupervisionCode:
        sql += dialect.likeTest(QStringLiteral("Y.ID"));
        params << QLatin1Char('%') + LikeEscaped(typed.left(7)) + QLatin1Char('%');
        break;
    case DrugLookup::Typed:
    case DrugLookup::Scanned: {
        // The shared typed look-up, which also finds nothing for a text longer than the columns.
        const unsigned columns = codesOnly ? unsigned(TypedCode | TypedBarcode)
                                           : unsigned(TypedCode | TypedBarcode | TypedInitials | TypedApproval);
        const SqlCondition found = TypedTextCondition(dialect, typed, columns, QStringLiteral("Y."));
        sql += found.sql;
        params << found.params;
        break;
    }
    }
    sql += QStringLiteral(" and Y.QY_FLAG=?) Y");
    params << QStringLiteral("T");
    if (!negative) {
        sql += QStringLiteral(" where (Y.SL>0 or Y.CB_FLAG=?)");
        params << QStringLiteral("N");
    }
    sql += QStringLiteral(" order by Y.LB,Y.BM");
    return SqlCondition(sql, params);
}

SqlCondition TDocumentForm::StockDrugStatement(DrugLookup mode, const QString &typed, bool unreservedOnly) const
{
    return StockDrugCondition(Connection().dialect(), m_owningDept, mode, typed, unreservedOnly, m_scanDrug);
}

void TDocumentForm::EnterStockCode(const QString &code, const QString &dataType)
{
    QSqlQuery q = Connection().query(QStringLiteral("select YPBM,SCPH from JG_JGDTB where CODE=? and ZT=1 and SH=?")
                                         + Connection().dialect().limit(1),
                                     {code, QStringLiteral("T")});
    DrugLookup mode = DrugLookup::SupervisionCode;
    if (q.next()) {
        mode = DrugLookup::SupervisionCodeInStock;
        m_scanDrug = q.value(0).toString();
        m_scanBatch = q.value(1).toString();
    } else {
        QString batch, made, expires;
        try {
            if (QuerySupervisionBatch(code, dataType, batch, made, expires))
                m_scanBatch = batch;
        } catch (const HttpError &e) {
            WarnUser(this, e.message());
        }
    }
    q.finish();
    const bool added = AddDrugLine(code, mode);
    m_scanDrug.clear();
    m_scanBatch.clear();
    if (!added)
        return;
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    RecalcTotals();
}

bool TDocumentForm::SetLineDrug(const QString &code, bool newLine)
{
    return AddDrugLine(code, DrugLookup::Chosen, newLine);
}

void TDocumentForm::FillLineFromDrug(const db::Dataset &drug)
{
    if (!SQL_MX.Active())
        return;
    LineEventsPaused off(*m_engine);
    CopyDrugColumns(drug);
    double rate = drug.FindField(QStringLiteral("RT")) ? drug.FieldByName(QStringLiteral("RT")).AsFloat() : 0;
    if (sameValue(rate, 0) && Settings().DefaultTaxRate > 0)
        rate = Settings().DefaultTaxRate;
    if (db::Field *f = fieldOf(SQL_MX, "RT"))
        f->SetAsFloat(rate);
    if (db::Field *f = fieldOf(SQL_MX, "SL"))
        f->SetAsFloat(1);
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    if (m_kind.warehouses && fieldOf(SQL_MX, "CKBM")) {
        QString code = m_defaultWhCode, name = m_defaultWhName;
        if (code.isEmpty()) {
            const db::Field *condition = drug.FindField(QStringLiteral("CCTJ"));
            GetDefaultWarehouse(code, name, m_owningDept, condition ? condition->AsString() : QString());
        }
        if (code.isEmpty()) {
            code = m_lastWhCode;
            name = m_lastWhName;
        }
        SQL_MX.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
        if (db::Field *f = fieldOf(SQL_MX, "CKMC"))
            f->SetAsString(name);
    }
    refreshLineName();
}

void TDocumentForm::SetLineWarehouse(const QString &code, const QString &name)
{
    SetFieldText(SQL_MX, "CKBM", code);
    SetFieldText(SQL_MX, "CKMC", name);
}

void TDocumentForm::LineWarehouseTyped(const QString &typed)
{
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    QString code, name;
    if (FindEnabledWarehouse(m_owningDept, typed, code, name) || ChooseWarehouse(code, name, m_owningDept))
        SetLineWarehouse(code, name);
}

void TDocumentForm::ImportDocumentLines(const std::function<void()> &runImport, double discount)
{
    if (!HeaderOpen() || Audited())
        return;
    const int before = SQL_MX.RecordCount();
    {
        LineEventsPaused quiet(*m_engine);
        try {
            runImport();
        } catch (const std::exception &e) {
            WarnUser(this, QString::fromUtf8(e.what()));
        }
        if (SQL_MX.RecordCount() == before) {
            RecalcTotals();
            return;
        }
        BusyCursor wait;
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (!FieldText(SQL_MX, "YPBM").isEmpty() || !FieldText(SQL_MX, "YPTM").isEmpty())
                completeImportedLine(discount);
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void TDocumentForm::completeImportedLine(double discount)
{
    db::Dataset drug(&Connection());
    const bool byCode = !FieldText(SQL_MX, "YPBM").isEmpty();
    drug.SetSQL(byCode ? QStringLiteral("select * from BM_YP where BM=?") : QStringLiteral("select * from BM_YP where TM=?"));
    drug.SetParams({byCode ? FieldText(SQL_MX, "YPBM") : FieldText(SQL_MX, "YPTM")});
    drug.Open();
    bool packSizeTaken = false;
    if (!drug.IsEmpty()) {
        const struct
        {
            const char *line;
            const char *column;
        } copied[] = {{"YPBM", "BM"}, {"YPTM", "TM"},   {"YPMC", "MC"},   {"YPGG", "GG"},   {"JXMC", "JXMC"},
                      {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"PZWH", "PZWH"}, {"YXFL", "YXFL"}, {"YXQX", "YXQX"},
                      {"JLDW", "JLDW"}, {"MJSL", "MJSL"}, {"CB", "CB_FLAG"}, {"JG", "JG_FLAG"}};
        for (const auto &c : copied) {
            db::Field *target = fieldOf(SQL_MX, c.line);
            // A figure the import left at 0 (a pack size, a shelf life) is as missing as an empty text.
            const bool missing = target && (target->IsNull() || target->AsString().isEmpty()
                                            || (target->DataType() != db::FieldType::String && isZero(target->AsFloat(), 4)));
            if (missing) {
                target->SetValue(drug.FieldByName(QLatin1String(c.column)).Value());
                packSizeTaken = packSizeTaken || qstrcmp(c.line, "MJSL") == 0;
            }
        }
    }
    CompleteImportedLine(drug, packSizeTaken, discount);
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

void TDocumentForm::CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount)
{
    if (m_kind.warehouses && fieldOf(SQL_MX, "CKBM")) {
        if (FieldText(SQL_MX, "CKBM").isEmpty()) {
            QString code = m_defaultWhCode, name = m_defaultWhName;
            if (code.isEmpty())
                GetDefaultWarehouse(code, name, m_owningDept, FieldText(drug, "CCTJ"));
            if (code.isEmpty()) {
                code = m_lastWhCode;
                name = m_lastWhName;
            }
            SetFieldText(SQL_MX, "CKBM", code);
            if (fieldOf(SQL_MX, "CKMC"))
                SetFieldText(SQL_MX, "CKMC", name);
        }
        if (fieldOf(SQL_MX, "HWBH") && FieldText(SQL_MX, "HWBH").isEmpty())
            SetFieldText(SQL_MX, "HWBH",
                         GetGoodsLocation(m_owningDept, FieldText(SQL_MX, "CKBM"), FieldText(SQL_MX, "YPBM"), QString(),
                                          FieldText(drug, "HWBH"), 1));
    }
    // Packs follow the quantity when none came or the pack size came only now; the quantity
    // follows the packs when only they came.
    const double packs = FieldNumber(SQL_MX, "JS") + FieldNumber(SQL_MX, "SS");
    if (FieldNumber(SQL_MX, "SL") > 0 && (isZero(packs, 4) || packSizeTaken))
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    else if (isZero(FieldNumber(SQL_MX, "SL"), 4) && packs > 0)
        SyncPackQuantities(QStringLiteral("SS"), SQL_MX);
    const auto reprice = [&] {
        RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, true, discount, Settings().DefaultTaxRate);
    };
    if (isZero(SQL_MX.FieldByName(TrackedPriceColumn()).AsFloat(), 4)) {
        double price = FieldNumber(drug, "GZJ");
        if (isZero(price, 4))
            price = FieldNumber(drug, "JJ");
        SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(price);
        reprice();
    }
    if (!isZero(FieldNumber(SQL_MX, "JE"), 4) && isZero(FieldNumber(SQL_MX, "HJ"), 4))
        SQL_MX.FieldByName(QStringLiteral("HJ"))
            .SetAsFloat(RoundMoney(QStringLiteral("价税合计"), FieldNumber(SQL_MX, "JE") + FieldNumber(SQL_MX, "SE")));
    else if (isZero(FieldNumber(SQL_MX, "JE"), 4))
        reprice();
}

void TDocumentForm::CopyDrugColumns(const db::Dataset &drug)
{
    LineEventsPaused off(*m_engine);
    auto copy = [&](const char *line, const char *column) {
        db::Field *target = fieldOf(SQL_MX, line);
        const db::Field *source = drug.FindField(QLatin1String(column));
        if (target && source)
            target->SetValue(source->Value());
    };
    copy("YPBM", "BM");
    copy("YPTM", "TM");
    copy("YPMC", "MC");
    copy("YPGG", "GG");
    for (const char *same : {"JXMC", "CDMC", "SCCJ", "PZWH", "YXFL", "YXQX", "JLDW", "MJSL"})
        copy(same, same);
    copy("CB", "CB_FLAG");
    copy("JG", "JG_FLAG");
    for (const char *cleared : {"SCPH", "SCRQ", "YXQZ"})
        if (db::Field *f = fieldOf(SQL_MX, cleared))
            f->Clear();
}

void TDocumentForm::Edit_CodebarKeyPress()
{
    if (!m_kind.barcodeBox || !HeaderOpen())
        return;
    const QString text = Edit_Codebar->text().trimmed();
    if (text.isEmpty()) {
        focusNextChild();
        return;
    }
    Edit_Codebar->clear();
    // A price only where the operator may type one; elsewhere a decimal is scanned as a barcode.
    const ui::DataGridColumn *price = DBGridEh1->columnByField(QStringLiteral("DJ"));
    const bool priceTyped = IsDecimalText(text) && !(price && price->isReadOnly());
    try {
        if (IsPlusNumber(text)) {
            if (!SQL_MX.IsEmpty())
                PlusQuantityEntered(text.mid(1));
        } else if (priceTyped) {
            if (!SQL_MX.IsEmpty())
                SQL_MX.FieldByName(QStringLiteral("DJ")).SetText(text);
        } else if (m_kind.settlementRows && SQL_BM_JSFS.Active() && LocateShortCode(text, SQL_BM_JSFS)) {
            SQL_ZB.FieldByName(QStringLiteral("JSFSBM"))
                .SetAsString(SQL_BM_JSFS.FieldByName(QStringLiteral("BM")).AsString());
        } else if ((m_hasCodes || m_kind.codeLookup) && IsSupervisionCode(text)) {
            if (!m_hasCodes || !CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, text)) {
                const QScopedValueRollback<bool> box(m_codeFromBarcodeBox, true);
                SupervisionCodeEntered(text);
            }
        } else {
            // The drug is found first: a scan that finds none, or a drug refused, adds no line.
            const QVariant alternative =
                Connection().scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {text});
            if (!alternative.isNull() && !alternative.toString().isEmpty())
                AddDrugLine(alternative.toString(), DrugLookup::AlternativeBarcode);
            else
                AddDrugLine(text, DrugLookup::Scanned);
            RecalcTotals();
        }
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::PlusQuantityEntered(const QString &quantity)
{
    SQL_MX.FieldByName(m_kind.typedQuantity).SetText(quantity);
}

void TDocumentForm::DeleteLine()
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    try {
        SQL_MX.Delete();
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::DBGridEh1DblClick()
{
    if (HeaderOpen())
        ShowDrugPicture(LineText(QStringLiteral("YPBM")), m_owningDept);
}

void TDocumentForm::EditLineCodes()
{
    if (!m_hasCodes || !SQL_JG_JGDTB.Active() || SQL_MX.IsEmpty() || LineText(QStringLiteral("YPBM")).isEmpty())
        return;
    if (m_kind.codeDirection == QLatin1String("2")) {
        const db::Field *supervised = fieldOf(SQL_MX, "JG");
        if (!supervised || !supervised->AsBoolean())
            return;
        if (LineText(QStringLiteral("CB")) == QLatin1String("A") && LineText(QStringLiteral("SCPH")).isEmpty()) {
            WarnUser(this, QStringLiteral("请先输入[生产批号]！"));
            return;
        }
    }
    if (m_kind.codeDirection == QLatin1String("1")) {
        TFormInputJGBM1 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), m_kind.codeDataType);
        ui::runModal(dialog);
    } else {
        TFormInputJGBM2 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind());
        ui::runModal(dialog);
    }
    RecalcTotals();
}

void TDocumentForm::ApplyWholeDiscount(double discount)
{
    if (!SQL_MX.Active())
        return;
    {
        LineEventsPaused off(*m_engine);
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (LineText(QStringLiteral("YPBM")).isEmpty())
                continue;
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
            RecalcLinePrices(QStringLiteral("ZK"), SQL_MX, false, 0, 0);
            lineZkje();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

// ---- references ---------------------------------------------------------------------------------

void TDocumentForm::buildReferenceMenu()
{
    m_references = ReferenceSources();
    PopupMenu1->clear();
    for (const ReferenceSource &source : std::as_const(m_references)) {
        QAction *action = PopupMenu1->addAction(source.caption);
        action->setObjectName(source.name);
        const std::function<void()> run = source.run;
        connect(action, &QAction::triggered, this, [this, run] {
            if (run && HeaderOpen() && !Audited())
                RunGuarded(this, run);
        });
    }
    // Kinds that offer several sources may name them with one letter.
    MakeMnemonicsDistinct(PopupMenu1);
    // The items' own rules may change while the form is open (a setting, the header).
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TDocumentForm::refreshReferenceMenu);
}

void TDocumentForm::refreshReferenceMenu()
{
    const bool live = HeaderOpen() && !Audited();
    tbCK->setEnabled(live && !m_references.isEmpty());
    const QList<QAction *> actions = PopupMenu1->actions();
    for (int i = 0; i < actions.size() && i < m_references.size(); ++i) {
        const std::function<bool()> &enabled = m_references[i].enabled;
        actions[i]->setEnabled(live && (!enabled || enabled()));
    }
}

void TDocumentForm::SetPartnerAsIs(const QString &code, const QString &name)
{
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWBM"), code);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DWMC"), name);
    reopenHeaderPartner();
    m_partnerScope = SQL_BM_WLDW.IsEmpty() ? QString() : SQL_BM_WLDW.FieldByName(QStringLiteral("JYFW")).AsString();
    RefreshHeaderControls();
}

bool TDocumentForm::ReferenceRefused()
{
    if (!HeaderOpen() || Audited())
        return true;
    const QString column = m_kind.departmentColumn();
    if (CheckFilled(this, HeaderText(column), QStringLiteral("部门"))) {
        FocusHeaderField(column);
        return true;
    }
    return false;
}

void TDocumentForm::FillLinesFrom(int count, const std::function<void(int index)> &fillLine)
{
    if (!SQL_MX.Active())
        return;
    {
        LineEventsPaused off(*m_engine);
        LineFillNumbering numbering(*m_engine);
        for (int i = 0; i < count; ++i) {
            if (!SQL_MX.IsEmpty() && !LineText(QStringLiteral("YPBM")).isEmpty() && !InsertLineAfterCurrent())
                throw db::Abort();
            if (SQL_MX.IsEmpty() && !SQL_MX.Append())
                throw db::Abort();
            fillLine(i);
            if (SQL_MX.State() != db::DatasetState::Browse)
                SQL_MX.Post();
        }
        SQL_MX.First();
    }
    refreshLineName();
    RecalcTotals();
}

void TDocumentForm::FillLinesFrom(db::Dataset &rows, const std::function<void(const db::Dataset &row)> &fillLine)
{
    if (!rows.Active())
        return;
    rows.First();
    FillLinesFrom(rows.RecordCount(), [&](int index) {
        rows.SetRecNo(index + 1);
        fillLine(rows);
    });
}

namespace {

// A date of a bill as text into a date column; an empty one leaves the column empty.
void setDateText(db::Dataset &lines, const char *column, const QString &text)
{
    if (db::Field *f = fieldOf(lines, column); f && !text.trimmed().isEmpty())
        f->SetAsString(text.trimmed());
}

QString member(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString();
}

std::optional<QJsonArray> jsonArray(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

std::unique_ptr<db::Dataset> openDrug(db::Connection &connection, const QString &sql, const QVariant &value)
{
    auto drug = std::make_unique<db::Dataset>(&connection);
    drug->SetSQL(sql);
    drug->SetParams({value});
    drug->Open();
    if (drug->IsEmpty())
        return nullptr;
    return drug;
}

} // namespace

void TDocumentForm::CompleteUpstreamLine(const db::Dataset &drug)
{
    for (const char *price : {"PFJ", "LSJ", "HYJ"})
        if (db::Field *f = fieldOf(SQL_MX, price); f && drug.FindField(QLatin1String(price)))
            f->SetValue(drug.FieldByName(QLatin1String(price)).Value());
}

void TDocumentForm::RepriceByLastPurchase(double discount, bool postRows)
{
    const int current = SQL_MX.RecNo();
    {
        LineEventsPaused quiet(Engine());
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            const QString drug = FieldText(SQL_MX, "YPBM");
            if (drug.isEmpty())
                continue;
            if (GetLastPurchasePrice(SQL_ZB, SQL_MX) > 0) {
                bool on = true;
                RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
            } else {
                SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
                SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(GetDrugColumn(QStringLiteral("JJ"), drug));
                RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
            }
            if (postRows && SQL_MX.State() != db::DatasetState::Browse)
                SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void TDocumentForm::PriceNewLine(const db::Dataset &drug, bool lastPrice, double discount)
{
    if (lastPrice && TakeLastPurchasePrice())
        return;
    {
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
    }
    WriteLinePrice(TrackedPriceColumn(), PurchasePriceOf(drug));
}

bool TDocumentForm::TakeLastPurchasePrice()
{
    double last = 0;
    {
        LineEventsPaused quiet(Engine());
        last = GetLastPurchasePrice(SQL_ZB, SQL_MX);
    }
    if (last <= 0)
        return false;
    bool on = true;
    RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
    RecalcTotals();
    return true;
}

double TDocumentForm::PurchasePriceOf(const db::Dataset &drug)
{
    const double price = FieldNumber(drug, "GZJ");
    return isZero(price, 4) ? FieldNumber(drug, "JJ") : price;
}

void TDocumentForm::WriteLinePrice(const QString &column, double value)
{
    db::Field &field = SQL_MX.FieldByName(column);
    // The same price again still recomputes the line: a drug entered anew over a line has its
    // quantity back at 1 while the old amounts stand.
    if (!field.IsNull() && sameValue(field.AsFloat(), value, 4)) {
        SetLineEvents(false);
        field.Clear();
    }
    SetLineEvents(true);
    field.SetAsFloat(value);
}

bool TDocumentForm::FillDistributorBill(const QString &reply, const UpstreamBillOptions &options)
{
    const std::optional<QJsonArray> elements = jsonArray(reply);
    if (!elements || !HeaderOpen() || Audited())
        return false;
    struct Found
    {
        QJsonObject line;
        std::unique_ptr<db::Dataset> drug;
    };
    std::vector<Found> found;
    for (const QJsonValue &element : *elements) {
        const QJsonObject line = element.toObject();
        // A drug the distributor has and we do not map is passed over without a word.
        auto drug = openDrug(Connection(), QStringLiteral("select * from BM_YP where SKBM=?"), member(line, "spid"));
        if (drug)
            found.push_back({line, std::move(drug)});
    }
    FillLinesFrom(int(found.size()), [&](int index) {
        const QJsonObject &line = found[index].line;
        const db::Dataset &drug = *found[index].drug;
        CopyDrugColumns(drug);
        if (LineText(QStringLiteral("CB")) == QLatin1String("A"))
            SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(member(line, "pihao"));
        if (FieldNumber(SQL_MX, "YXQX") > 0) {
            setDateText(SQL_MX, "SCRQ", member(line, "baozhiqi"));
            setDateText(SQL_MX, "YXQZ", member(line, "sxrq"));
        }
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(member(line, "shl").toDouble());
        SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(100);
        SQL_MX.FieldByName(TrackedPriceColumn()).SetAsFloat(member(line, "dj").toDouble());
        RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
        if (options.arrivalDate)
            if (db::Field *f = fieldOf(SQL_MX, "DHRQ"))
                f->SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
        CompleteUpstreamLine(drug);
    });
    return true;
}

bool TDocumentForm::FillUpstreamCodes(const QString &codes, const QString &sender, const UpstreamBillOptions &options)
{
    const std::optional<QJsonArray> elements = jsonArray(codes);
    if (!elements || !HeaderOpen() || Audited())
        return false;
    const bool keepCodes = options.keepCodes && m_hasCodes && SQL_JG_JGDTB.Active();
    // A run of codes of one drug is one line.
    struct Run
    {
        std::unique_ptr<db::Dataset> drug;
        QJsonObject first;
        int position = 0;
        QStringList codes;
    };
    std::vector<Run> runs;
    QStringList carried;
    if (keepCodes)
        for (int row = 0; row < SQL_JG_JGDTB.RecordCount(); ++row)
            carried << SQL_JG_JGDTB.ValueAt(row, SQL_JG_JGDTB.FieldByName(QStringLiteral("CODE"))).toString().trimmed();
    QString notFound;
    const QString byCode = QStringLiteral("select * from BM_YP where %1").arg(Connection().dialect().likeTest(QStringLiteral("ID")));
    for (int position = 0; position < elements->size(); ++position) {
        const QJsonObject element = elements->at(position).toObject();
        const QString code = member(element, "code").trimmed();
        auto drug = openDrug(Connection(), byCode, QLatin1Char('%') + LikeEscaped(code.left(7)) + QLatin1Char('%'));
        if (!drug) {
            notFound += QStringLiteral("电子监管码：") + code + QLatin1Char('\n') + QStringLiteral("药品信息：")
                        + member(element, "prodName") + QLatin1Char('\n');
            continue;
        }
        // Past the first unknown code the rest is only checked.
        if (!notFound.isEmpty())
            continue;
        // A code the document already carries is not taken twice.
        if (keepCodes && carried.contains(code))
            continue;
        carried << code;
        const QString drugCode = drug->FieldByName(QStringLiteral("BM")).AsString();
        if (runs.empty() || runs.back().drug->FieldByName(QStringLiteral("BM")).AsString() != drugCode)
            runs.push_back({std::move(drug), element, position, {}});
        runs.back().codes << code;
    }

    // The link of a line and its codes: the time and the run's position, moved on to the next
    // value the document does not use yet.
    QSet<QString> links;
    if (keepCodes) {
        for (db::Dataset *d : {&SQL_MX, &SQL_JG_JGDTB})
            if (const db::Field *uid = d->FindField(QStringLiteral("UID")))
                for (int row = 0; row < d->RecordCount(); ++row)
                    links.insert(d->ValueAt(row, *uid).toString().trimmed());
    }
    const QString now = QTime::currentTime().toString(QStringLiteral("hhmmss"));
    const auto freeLink = [&](int position) {
        qlonglong value = (now + QStringLiteral("%1").arg(position, 4, 10, QLatin1Char('0'))).toLongLong();
        QString link;
        do
            link = QStringLiteral("%1").arg(value++, 10, 10, QLatin1Char('0'));
        while (links.contains(link));
        links.insert(link);
        return link;
    };

    const QString number = HeaderText(QStringLiteral("ID"));
    const QString department = HeaderText(QStringLiteral("BMBM"));
    FillLinesFrom(int(runs.size()), [&](int index) {
        const Run &run = runs[index];
        const db::Dataset &drug = *run.drug;
        CopyDrugColumns(drug);
        if (options.drugTaxRate) {
            double rate = FieldNumber(drug, "RT");
            if (isZero(rate, 4) && Settings().DefaultTaxRate > 0)
                rate = Settings().DefaultTaxRate;
            SQL_MX.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
        }
        if (keepCodes)
            SQL_MX.FieldByName(QStringLiteral("UID")).SetAsString(freeLink(run.position));
        if (LineText(QStringLiteral("CB")) == QLatin1String("A"))
            SQL_MX.FieldByName(QStringLiteral("SCPH")).SetAsString(member(run.first, "produceBatchNo"));
        if (FieldNumber(SQL_MX, "YXQX") > 0) {
            setDateText(SQL_MX, "SCRQ", member(run.first, "produceDate"));
            setDateText(SQL_MX, "YXQZ", member(run.first, "validEndDate"));
        }
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(run.codes.size());
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
        const QString tracked = TrackedPriceColumn();
        if (options.price == UpstreamPrice::LastPurchase && GetLastPurchasePrice(SQL_ZB, SQL_MX) > 0) {
            bool on = true;
            RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
        } else {
            double price = FieldNumber(drug, "JJ");
            double discount = m_wholeDiscount;
            if (options.price == UpstreamPrice::DrugPrice) {
                discount = 100;
                if (!isZero(FieldNumber(drug, "GZJ"), 4))
                    price = FieldNumber(drug, "GZJ");
                for (const char *cleared : {"YJ", "YJ_HS"})
                    if (db::Field *f = fieldOf(SQL_MX, cleared))
                        f->Clear();
            }
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
            SQL_MX.FieldByName(tracked).SetAsFloat(price);
            RecalcLinePrices(QStringLiteral("JJ"), SQL_MX, false, 0, 0);
        }
        if (options.arrivalDate)
            if (db::Field *f = fieldOf(SQL_MX, "DHRQ"))
                f->SetValue(SQL_ZB.FieldByName(QStringLiteral("RQ")).Value());
        CompleteUpstreamLine(drug);
        if (keepCodes) {
            SQL_MX.Post();
            for (const QString &code : run.codes)
                AddSupervisionCode(SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.codesKind(), number, department, code,
                                   m_kind.codeDirection);
        }
    });

    QSqlQuery partner = Connection().query(QStringLiteral("select BM,MC from BM_WLDW where DWBH=?"), {sender});
    if (!sender.isEmpty() && partner.next())
        SetPartnerAsIs(partner.value(0).toString(), partner.value(1).toString());
    if (!notFound.isEmpty())
        ShowLongMessage(kCaption, QStringLiteral("未在[药品资料]中找到以下电子监管码对应的药品信息："), notFound);
    return true;
}

// ---- totals and locks ---------------------------------------------------------------------------

void TDocumentForm::WriteHeaderTotals(const DocumentLineSums &sums)
{
    WriteDocumentTotals(SQL_ZB, sums);
}

void TDocumentForm::RecalcTotals()
{
    if (!HeaderOpen() || !SQL_MX.Active())
        return;
    const DocumentLineSums lineSums = SumDocumentLines(SQL_MX);
    WriteHeaderTotals(lineSums);
    refreshFooters(lineSums);
    RefreshHeaderControls();
}

void TDocumentForm::refreshFooters(const DocumentLineSums &lineSums)
{
    for (int i = 0; i < 3; ++i)
        m_saleValues[i] = lineSums.sales[i];
    const char *summed[] = {"SL", "JS", "SS", "JE", "SE", "HJ"};
    const double sums[] = {lineSums.sl, lineSums.js, lineSums.ss, lineSums.je, lineSums.se, lineSums.hj};
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    for (int c = 0; c < DBGridEh1->columnCount(); ++c) {
        ui::DataGridColumn &column = DBGridEh1->column(c);
        const QString name = column.fieldName().toUpper();
        if (name == QLatin1String("YPBM")) {
            column.setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
            m_frameFooters.insert(name);
            continue;
        }
        double value = 0;
        bool shown = false;
        for (int i = 0; i < 6; ++i)
            if (name == QLatin1String(summed[i]))
                value = sums[i], shown = true;
        if (name == QLatin1String("ZKJE"))
            value = lineSums.discount, shown = true;
        // An order's arrived or delivered and open quantities, a sale's quantity per dose, cost
        // and margin.
        static const QStringList byColumn{QStringLiteral("YDSL"), QStringLiteral("WDSL"), QStringLiteral("YFSL"),
                                          QStringLiteral("WFSL"), QStringLiteral("XS"), QStringLiteral("XSCB"),
                                          QStringLiteral("XSML")};
        if (byColumn.contains(name)) {
            if (const db::Field *f = column.field())
                for (int row = 0; row < SQL_MX.RecordCount(); ++row)
                    value += SQL_MX.ValueAt(row, *f).toDouble();
            shown = true;
        }
        if (!shown)
            continue;
        static const QStringList quantities{QStringLiteral("SL"), QStringLiteral("YDSL"), QStringLiteral("WDSL"),
                                            QStringLiteral("YFSL"), QStringLiteral("WFSL"), QStringLiteral("XS")};
        const bool quantity = quantities.contains(name);
        const int decimals = quantity ? Settings().QtyDecimals : 2;
        column.setFooter(ui::FooterKind::Text, FormatNumber(12, decimals, false, value));
        m_frameFooters.insert(name);
    }
}

void TDocumentForm::ApplyAuditLocks()
{
    const bool open = HeaderOpen();
    const bool audited = Audited();
    // Under strict GSP operation such a kind is audited only from the approval centre.
    const bool reviewOnly = m_kind.auditsOnlyInReview() && !m_review;
    btOK->setEnabled(open && !audited && !reviewOnly);
    btNotOK->setEnabled(open && audited && m_kind.cancelAudit);
    btJSLC->setEnabled(m_kind.settlementHistory && (m_kind.historyAlwaysEnabled || (open && audited)));
    btDYPZ->setEnabled(m_review ? open : open && audited && m_kind.settlementHistory);
    // The review form stays a viewer whatever the document's state.
    EnableEditControls(this, !audited && !m_review, 5);
    SetBlueColumnsReadOnly(*DBGridEh1, audited || m_review);
    DateTimePicker_RQ->setEnabled(!audited && !(m_kind.honoursDateLock && Settings().BillDateLocked));
    refreshReferenceMenu();
    refreshReviewPanel();
}

// ---- save -------------------------------------------------------------------------------------

bool TDocumentForm::FocusHeaderField(const QString &field)
{
    QWidget *control = m_headerControls.value(field.toUpper());
    if (!control)
        return false;
    control->setFocus();
    return true;
}

bool TDocumentForm::PartnerOrDepartmentMissing()
{
    for (const HeaderPlace &place : m_kind.headerPlaces()) {
        if (CheckFilled(this, HeaderText(place.column), place.label)) {
            FocusHeaderField(place.column);
            return true;
        }
        // Only the partner and the department stand before a line.
        if (place.column == m_kind.departmentColumn())
            break;
    }
    return false;
}

void TDocumentForm::syncNumber()
{
    const QString number = m_engine->number();
    if (!number.isEmpty() && Edit_ID->text().trimmed() != number) {
        const QSignalBlocker blocker(Edit_ID);
        Edit_ID->setText(number);
    }
}

void TDocumentForm::showOutcome(const Outcome &outcome, const QString &failure)
{
    switch (outcome.status) {
    case Outcome::Status::Done:
    case Outcome::Status::Aborted:
        break;
    case Outcome::Status::Refused:
        WarnUser(this, outcome.text);
        if (!outcome.field.isEmpty())
            FocusHeaderField(outcome.field);
        break;
    case Outcome::Status::StateChanged:
        WarnUser(this, outcome.text);
        break;
    case Outcome::Status::Failed:
        ShowMsgBoxWithReason(this, failure, outcome.text, kCaption, MB_OK | MB_ICONWARNING);
        break;
    }
}

bool TDocumentForm::Save(SaveMode mode)
{
    if (!HeaderOpen())
        return false;
    Outcome outcome;
    try {
        const QDate date = DateTimePicker_RQ->date();
        if (SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date() != date)
            SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(date, QTime(0, 0)));
        settlementPrepareHeader();
        PrepareHeader(mode);
        outcome = SaveDocument(mode);
    } catch (const db::Abort &) {
        outcome = Outcome::aborted();
    } catch (const std::exception &e) {
        outcome = Outcome::failed(ReasonOf(e));
    }
    FlushDeferredMessages();
    syncNumber();
    refreshLineName();
    if (SQL_MX.Active())
        refreshFooters(SumDocumentLines(SQL_MX));
    if (!outcome.done()) {
        showOutcome(outcome, QStringLiteral("保存失败！"));
        return false;
    }
    AfterSave(mode);
    if (mode == SaveMode::Button)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    RefreshHeaderControls();
    ApplyAuditLocks();
    return true;
}

Outcome TDocumentForm::SaveDocument(SaveMode mode)
{
    return m_engine->save(mode);
}

Outcome TDocumentForm::PostDocument(AuditDirection direction)
{
    return m_engine->post(direction);
}

void TDocumentForm::tbSaveClick()
{
    Save(SaveMode::Button);
}

// ---- delete -----------------------------------------------------------------------------------

void TDocumentForm::tbDeleteClick()
{
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Delete")))
        return;
    const Outcome check = m_engine->checkDelete();
    if (!check.done()) {
        showOutcome(check, QStringLiteral("删除失败！"));
        return;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要删除该单吗?"), QStringLiteral("提示"),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    const Outcome removed = m_engine->remove();
    FlushDeferredMessages();
    if (!removed.done()) {
        showOutcome(removed, QStringLiteral("删除失败！"));
        return;
    }
    Edit_ID->clear();
    ShowMsgBox(this, QStringLiteral("删除成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

// ---- audit and cancel ---------------------------------------------------------------------------

void TDocumentForm::btOKClick()
{
    if (!HeaderOpen())
        return;
    // A kind that saves first checks the right after its save, in AuditWorker.
    if (!m_kind.savesBeforeApprovalRight && CheckDocumentRight(m_kind.kind, QStringLiteral("OK")))
        return;
    AuditWorker(AuditDirection::Audit);
}

void TDocumentForm::btNotOKClick()
{
    if (!HeaderOpen() || !m_kind.cancelAudit || CheckDocumentRight(m_kind.kind, QStringLiteral("Not OK")))
        return;
    AuditWorker(AuditDirection::Cancel);
}

bool TDocumentForm::AuditWorker(AuditDirection direction)
{
    if (!HeaderOpen())
        return false;
    const bool audit = direction == AuditDirection::Audit;
    if (audit) {
        if (!Save(SaveMode::BeforeAudit))
            return false;
        if (m_kind.savesBeforeApprovalRight && CheckDocumentRight(m_kind.kind, QStringLiteral("OK")))
            return false;
    } else if (const Outcome check = m_engine->checkCancel(); !check.done()) {
        showOutcome(check, AuditActionName(direction) + QStringLiteral("失败！"));
        return false;
    }
    if (!BeforeAudit(direction))
        return false;

    Outcome outcome;
    {
        BusyCursor wait;
        DBGridEh1->setEnabled(false);
        outcome = PostDocument(direction);
        DBGridEh1->setEnabled(true);
    }
    AfterAudit(direction, outcome.done());
    FlushDeferredMessages();

    if (SQL_BM_WLDW.Active())
        SQL_BM_WLDW.Requery();
    ShowPartnerBalances();
    RefreshHeaderControls();
    ApplyAuditLocks();
    if (outcome.status == Outcome::Status::Aborted)
        outcome = Outcome::failed(QStringLiteral("操作被取消"));
    if (!outcome.done()) {
        showOutcome(outcome, AuditActionName(direction) + QStringLiteral("失败！"));
        return false;
    }
    for (const QString &warning : std::as_const(outcome.warnings))
        WarnUser(this, warning);
    if (Settings().ShowSuccessPrompt || m_kind.reportsAuditAlways)
        ShowMsgBox(this, AuditActionName(direction) + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TDocumentForm::btJSLCClick()
{
    if (!HeaderOpen() || !m_kind.settlementHistory)
        return;
    try {
        forms::TFormCX_JSLC dialog(this, m_kind.kind, SQL_ZB);
        ui::runModal(dialog);
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::btDYPZClick()
{
    // The review form prints the document from this button.
    if (m_review) {
        tbPrintClick();
        return;
    }
    // The voucher viewer belongs to accounting, which is not built yet.
    ShowMsgBox(this, UnavailableFeatureText(QStringLiteral("调阅凭证")), QStringLiteral("提示"),
               MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::btTSClick()
{
    if (!HeaderOpen() || Audited() || m_kind.partnerKind.isEmpty())
        return;
    QString code, name;
    if (ChoosePartner(code, name, m_kind.partnerKind))
        PartnerEntered(code, false);
}

// ---- print and export ---------------------------------------------------------------------------

void TDocumentForm::loadPrintTemplate()
{
    try {
        ResolveDocPrintFormat(m_printFile, m_printPreview, m_kind.kind);
        m_printRows = DocPrintRows();
        m_printCopies = DocPrintCopies();
    } catch (const std::exception &) {
        // A template that cannot be made ready is reported when the user prints.
        m_printFile.clear();
    }
    if (m_printRows <= 0)
        m_printRows = 7;
}

double TDocumentForm::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "YJS");
}

QString TDocumentForm::PrintTitle() const
{
    return m_kind.caption;
}

report::LaidOutReport TDocumentForm::LayOutPrint()
{
    if (m_printFile.isEmpty())
        loadPrintTemplate();
    if (m_printFile.isEmpty())
        throw BusinessError(QStringLiteral("没有找到[") + m_kind.caption + QStringLiteral("]的打印格式文件！"));
    return LayOutPrint(report::ReportTemplate::fromFile(m_printFile));
}

report::LaidOutReport TDocumentForm::LayOutPrint(report::ReportTemplate tpl)
{
    report::ReportEngine engine(std::move(tpl));
    engine.registerDataset(QStringLiteral("SQL_ZB"), &SQL_ZB);
    engine.registerDataset(QStringLiteral("SQL_MX"), &SQL_MX);
    if (m_engine->hasSettlementRows() && SQL_JS.Active())
        engine.registerDataset(QStringLiteral("SQL_JS"), &SQL_JS);
    const int rows = m_printRows > 0 ? m_printRows : 7;
    engine.setRowsPerPage(rows);
    engine.setCopies(std::max(1, m_printCopies));
    m_pageSubtotal = PageSubtotal(rows, SQL_MX.RecordCount());
    // The page subtotal of HJ; of JE on lines without tax (a transfer's).
    const char *subtotal = SQL_MX.FindField(QStringLiteral("HJ")) ? "HJ" : "JE";
    engine.setBeforeMasterRow([this, subtotal](int lineNo, bool first) {
        m_pageSubtotal.addLine(lineNo, first, FieldNumber(SQL_MX, subtotal));
    });
    report::VariableResolver own = [this, rows](const QString &name) -> std::optional<QString> {
        if (name.compare(QLatin1String("AllRows"), Qt::CaseInsensitive) == 0)
            return QString::number(rows);
        if (name.compare(QLatin1String("CurrentXJ"), Qt::CaseInsensitive) == 0)
            return m_pageSubtotal.text();
        return std::nullopt;
    };
    report::VariableResolver kinds = [this](const QString &name) { return PrintVariable(name); };
    engine.setVariableResolver(
        report::chainResolvers({own, kinds, PrintVariableResolver(&SQL_ZB, &SQL_MX, PrintTitle(), PrintAmount())}));
    report::LaidOutReport laidOut = engine.layout();
    SQL_MX.First();
    return laidOut;
}

bool TDocumentForm::ReceiptTemplate() const
{
    const QString suffix = QFileInfo(m_printFile).suffix();
    return suffix.compare(QLatin1String("frf"), Qt::CaseInsensitive) != 0
        && suffix.compare(QLatin1String("rmf"), Qt::CaseInsensitive) != 0;
}

void TDocumentForm::PrintLaidOut(bool announce)
{
    showPrinted(LayOutPrint(), announce);
}

void TDocumentForm::printReceipt()
{
    // A port that cannot be opened has been reported.
    if (!PrintTicket(&SQL_ZB, &SQL_MX, TicketTemplate(m_printFile), this, PrintCopies()))
        return;
    ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::showPrinted(const report::LaidOutReport &report, bool announce)
{
    if (ShowOrPrintReport(report, m_printPreview, this) == ReportOutput::Printed && announce)
        ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::tbPrintClick()
{
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Print")) || !Save(SaveMode::Silent))
        return;
    try {
        if (m_printFile.isEmpty())
            loadPrintTemplate();
        if (m_printFile.isEmpty())
            throw BusinessError(QStringLiteral("没有找到[") + m_kind.caption + QStringLiteral("]的打印格式文件！"));
        if (PrintOwnWay())
            return;
        if (ReceiptTemplate())
            printReceipt();
        else
            showPrinted(LayOutPrint());
    } catch (const std::exception &e) {
        WarnUser(this, ReasonOf(e));
    }
}

void TDocumentForm::tbDCClick()
{
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Export")) || !Save(SaveMode::Silent))
        return;
    QString title = windowTitle();
    if (m_kind.exportTitle == ExportTitle::CaptionAndPartner)
        title = m_kind.caption + QStringLiteral("-") + SQL_ZB.FieldByName(QStringLiteral("DWMC")).AsString();
    ExportToExcel(*DBGridEh1, Settings().CompanyName + title, QStringLiteral("黑体"), 18, this);
}

// ---- tool bar of the grid -----------------------------------------------------------------------

void TDocumentForm::tbHotKeyClick()
{
    EditHotKeys(m_kind.hotKeyRange(), &SQL_KEY_HOT);
}

void TDocumentForm::tbSZBLClick()
{
    clearScratchQuery();
    EditGridColumns(*DBGridEh1, m_kind.kind, ExtraCostColumns());
}

void TDocumentForm::tbImportClick()
{
    if (m_kind.importLines)
        ImportLines();
}

// ---- hot keys -----------------------------------------------------------------------------------

void TDocumentForm::FindDrugInLines()
{
    ShowDrugSearch(SQL_MX, 0);
}

bool TDocumentForm::HotKey(int command)
{
    if (m_review || !m_kind.answersHotKey(command))
        return false;
    switch (command) {
    case HotKey::FocusNumber:
        Edit_ID->setFocus();
        Edit_ID->selectAll();
        return true;
    case HotKey::PrintFormatSetup:
        OpenPrintFormatSetup(QStringLiteral("DJ"), m_kind.kind, this);
        loadPrintTemplate();
        return true;
    case HotKey::PriorDocument:
    case HotKey::NextDocument: {
        const QString current = Edit_ID->text().trimmed();
        const QString next = AdjacentDocumentId(m_kind.kind, current,
                                                command == HotKey::PriorDocument ? QStringLiteral("prior") : QStringLiteral("next"));
        if (!next.isEmpty() && next != current) {
            Edit_ID->setText(next);
            Edit_IDExit();
        }
        return true;
    }
    case HotKey::DrugPicture:
        if (!HeaderOpen())
            return false;
        DrugPictureHotKey();
        return true;
    case HotKey::FindDrug:
        if (!HeaderOpen())
            return false;
        FindDrugInLines();
        return true;
    case HotKey::CancelAudit:
        if (!Audited() || !btNotOK->isEnabled())
            return false;
        btNotOKClick();
        return true;
    default:
        break;
    }
    // Everything else changes the document: only while it is open and unaudited.
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case HotKey::FocusDrugColumn: {
        if (!m_kind.lineFocusColumn.isEmpty()) {
            DBGridEh1->setFocus();
            focusLineColumn(m_kind.lineFocusColumn);
            return true;
        }
        // Lines that are not drug lines focus their own column.
        if (!DBGridEh1->columnByField(QStringLiteral("YPBM")))
            return HandleHotKey(command);
        DBGridEh1->setFocus();
        // Lines that are not drug lines: their key column (the account, the partner).
        if (m_kind.lineKeyColumn.compare(QLatin1String("YPBM"), Qt::CaseInsensitive) != 0) {
            focusLineColumn(m_kind.lineKeyColumn);
            return true;
        }
        // The drug's name when the operator's layout hides its code.
        const ui::DataGridColumn *code = DBGridEh1->columnByField(QStringLiteral("YPBM"));
        focusLineColumn(code && !code->isShown() ? QStringLiteral("YPMC") : QStringLiteral("YPBM"));
        return true;
    }
    case HotKey::PickPartner:
        btTSClick();
        return true;
    case HotKey::PickDrug:
        PickDrugHotKey();
        return true;
    case HotKey::SupervisionCode:
        EditLineCodes();
        return true;
    case HotKey::WholeDiscount: {
        if (!m_kind.wholeDiscount)
            break;
        QString value = QString::number(m_wholeDiscount);
        if (!InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
            return true;
        const db::Field *column = fieldOf(SQL_ZB, "ZDZK");
        const TypedFigure typed = ReadWholeDiscount(value, column ? FieldFigureRange(*column) : FigureRange{});
        if (!typed.value) {
            WarnUser(this, typed.refusal);
            return true;
        }
        const double discount = *typed.value;
        m_wholeDiscount = discount;
        if (db::Field *f = fieldOf(SQL_ZB, "ZDZK"))
            f->SetAsFloat(discount);
        ApplyWholeDiscount(discount);
        return true;
    }
    case HotKey::Audit:
        if (!btOK->isEnabled())
            return false;
        btOKClick();
        return true;
    case HotKey::DeleteLine:
        DeleteLine();
        return true;
    default:
        break;
    }
    if (QWidget *control = m_hotKeyControls.value(command)) {
        control->setFocus();
        return true;
    }
    return HandleHotKey(command);
}

bool TDocumentForm::eventFilter(QObject *watched, QEvent *event)
{
    const QKeyEvent *previewed = PreviewedKey(*this, watched, event);
    if (!previewed)
        return QWidget::eventFilter(watched, event);
    const auto &key = *previewed;
    const int command = SQL_KEY_HOT.Active() ? FindHotKey(key, SQL_KEY_HOT) : 0;
    LastHotKey = command;
    if (command > 0) {
        RunGuarded(this, [&] { HotKey(command); });
        return true;
    }
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !(key.modifiers() & Qt::ControlModifier)
        && EnterToNextControl(this, key, 0))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TDocumentForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

// ---- close ------------------------------------------------------------------------------------

void TDocumentForm::FormActivate()
{
    ActivateFormTab(this);
}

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
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

void TDocumentForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_kind.logEntryExit)
        WriteSystemLog(QStringLiteral("退出[") + windowTitle() + QLatin1Char(']'));
    writeSettlementSettings();
    WriteSettings();
    qApp->removeEventFilter(this);
    m_engine->close();
    for (db::Dataset *d : {&SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS, &SQL_BM_WLDW, &SQL_KEY_HOT, &SQL_BM_CK, &SQL_BM_DRCK})
        d->Close();
    RemoveFormTab(this);
}

void TDocumentForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TDocumentForm::tbExitClick()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

} // namespace lumora::documents
