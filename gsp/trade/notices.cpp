/*
 * Handles two notices on a drug, one that stops its sale and one that releases it, with one set of
 * code steered by a NoticeKind. Both kinds are registered with the document engine, which calls
 * the hooks here to check the header, lock the stock rows and set their stop flag when a notice is
 * posted. One modal form enters either notice, taking drug and batch from the stock of the
 * department that owns the goods. The register lists the notices, opens the form and deletes those
 * not yet audited.
 */
#include "gsp/trade/notices.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/printing/print_format.h"
#include "core/session/checks.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>

namespace lumora::gsp {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Sets the names and texts of one notice; the behaviour is shared. The stops member keeps its
// default here and is turned off in releaseNotice().
NoticeKind stopNotice()
{
    NoticeKind n;
    n.kind = QStringLiteral("TSTZD");
    n.table = QStringLiteral("GSP_TSTZD");
    n.caption = QStringLiteral("药品停售通知");
    n.title = QStringLiteral("药品停售通知单");
    n.listClass = QStringLiteral("TFormGSP_TSTZ_List");
    n.formClass = QStringLiteral("TFormGSP_TSTZ_Add");
    n.drugLabel = QStringLiteral("停售药品");
    return n;
}

NoticeKind releaseNotice()
{
    NoticeKind n;
    n.kind = QStringLiteral("JTTZD");
    n.table = QStringLiteral("GSP_JTTZD");
    n.caption = QStringLiteral("药品解除停售通知");
    n.title = QStringLiteral("药品解除停售通知单");
    n.listClass = QStringLiteral("TFormGSP_JTTZ_List");
    n.formClass = QStringLiteral("TFormGSP_JTTZ_Add");
    n.drugLabel = QStringLiteral("解停药品");
    // This switch turns the shared code round: no reason is asked for, and the batches offered are
    // those with ZT=1 instead of those with 0 or null.
    n.stops = false;
    return n;
}

const NoticeKind &noticeOf(const DocumentKind &kind)
{
    return kind.kind.compare(StopNotice().kind, Qt::CaseInsensitive) == 0 ? StopNotice() : ReleaseNotice();
}

// CB is copied from the drug's CB_FLAG when the drug is entered. "A" makes the batch number
// compulsory at the save and opens the batch box in the form.
bool batchRequired(const db::Dataset &header)
{
    return FieldText(header, QStringLiteral("CB")).trimmed() == QLatin1String("A");
}

// The notice's rules: what the save checks, and the stop flag of the batch's stock rows, taken
// in the engine's lock order and written inside the audit.
class NoticeHooks : public DocumentHooks
{
public:
    // Keeps a reference, so the notice must outlive the hooks. That holds for the two static
    // notices that RegisterNoticeKinds passes.
    explicit NoticeHooks(const NoticeKind &notice) : m_notice(notice) {}

    // Stops at the first gap and names its field along with the message. The order is department,
    // drug, batch, reason; the batch is asked for when CB is "A", and the reason on a stop notice
    // alone. A release notice for a drug without "A" therefore passes with just department and
    // drug.
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        // These checks concern entry; an audited notice is let through without them.
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        if (FieldText(h, QStringLiteral("BMBM")).trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("请先填写[部门]！"), QStringLiteral("BMBM"));
        if (FieldText(h, QStringLiteral("YPBM")).trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("请先填写[") + m_notice.drugLabel + QStringLiteral("]！"),
                                    QStringLiteral("YPBM"));
        if (batchRequired(h) && FieldText(h, QStringLiteral("SCPH")).trimmed().isEmpty())
            return Outcome::refused(kNoticeBatchMissing, QStringLiteral("SCPH"));
        if (m_notice.stops && FieldText(h, QStringLiteral("TSYY")).trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("请先填写[停售原因]！"), QStringLiteral("TSYY"));
        return {};
    }
    // A notice is a header without lines, so there is nothing to total or to summarise.
    void applyTotals(DocumentEngine &) override {}
    QList<LineTotal> lineTotals(const DocumentKind &) const override { return {}; }
    QString summarySource(DocumentEngine &) const override { return {}; }

    // Every warehouse's row of the batch in the stock department, as stored now.
    void declareLocks(PostingContext &context) override
    {
        // Refilled at each call. postDocument works through this list, so it must run after this
        // method in the same posting.
        m_rows.clear();
        // Stock is searched under the owning department, which may differ from the department
        // written on the notice. The form uses the same one for its drug and batch lists.
        const QString department = context.owningDepartment();
        const QString drug = FieldText(context.header(), QStringLiteral("YPBM"));
        // An empty batch is the empty text in the stock key.
        const QString batch = FieldText(context.header(), QStringLiteral("SCPH"));
        // A null string would be bound as SQL NULL, and a comparison with NULL matches no row,
        // hence the replacement. One batch may lie in several warehouses, so several rows can come
        // back, ordered by warehouse code.
        context.connection().read(
            QStringLiteral("select CKBM,CKMC from KC_KCDTB where BMBM=? and YPBM=? and SCPH=? order by CKBM"),
            {department, drug, batch.isNull() ? QString::fromLatin1("") : batch}, [&](QSqlQuery &q) {
                while (q.next())
                    m_rows << StockLock{{department, db::convert::toText(q.value(0)), drug, batch},
                                        db::convert::toText(q.value(1))};
            });
        // Declares each row found, so the rows changed later in postDocument are exactly the ones
        // locked here.
        for (const StockLock &row : m_rows)
            context.locks().addStock(row.key, row.warehouseName);
    }

    void postDocument(PostingContext &context) override
    {
        // The flag depends on both the kind of notice and the direction of the posting, and is the
        // same for all warehouses of the batch. With no matching stock row the loop changes
        // nothing.
        const bool stopped = m_notice.stopsOn(context.auditing());
        for (const StockLock &row : m_rows)
            context.stock().setStopped(row.key, stopped);
    }

private:
    const NoticeKind &m_notice;
    QList<StockLock> m_rows;
};

// Opens a notice by its number without a list behind it, so walk() has no rows to step through and
// returns at once.
void openNotice(const NoticeKind &notice, QWidget *owner, const QString &number)
{
    NoticeForm form(notice, owner, nullptr, number);
    form.ShowModal();
}

} // namespace

// Built at first use and kept until the program ends. The hooks, the form and the lambdas below
// hold references or pointers to it, which a copy with a shorter life would break.
const NoticeKind &StopNotice()
{
    static const NoticeKind n = stopNotice();
    return n;
}

const NoticeKind &ReleaseNotice()
{
    static const NoticeKind n = releaseNotice();
    return n;
}

void RegisterNoticeKinds()
{
    // The initialiser of a local static runs once, so later calls do nothing and callers can call
    // this wherever they need a registered kind.
    static const bool registered = [] {
        for (const NoticeKind *notice : {&StopNotice(), &ReleaseNotice()}) {
            DocumentKind k;
            k.kind = notice->kind;
            k.table = notice->table;
            k.formClass = notice->formClass;
            k.caption = notice->title;
            k.header = HeaderSection::Department;
            // Two windows on one notice never audit it twice.
            k.stateRecheck = true;
            // A notice has no lines by design, so there is no text for refusing a document without
            // them.
            k.noLinesRefusal.clear();
            // Creates new hooks at each call, so the list of locked rows is not shared between two
            // users of the kind. The captured pointer leads to a static notice and stays valid
            // after the loop.
            k.hooks = [notice] { return std::make_unique<NoticeHooks>(*notice); };
            DocumentWindowKind w;
            w.modal = true;
            w.barcodeBox = false;
            w.newDocumentLine = false;
            w.reportsAuditAlways = true;
            w.gspPrintName = notice->kind;
            w.openModal = [notice](QWidget *owner, const QString &number) { openNotice(*notice, owner, number); };
            RegisterDocumentKind(k, w);
        }
        return true;
    }();
    (void)registered;
}

const DocumentKind &NoticeDocumentKind(const NoticeKind &notice)
{
    // Registering first is what allows the lookup result to be dereferenced without a test; it
    // holds for the two notices registered above.
    RegisterNoticeKinds();
    return *FindDocumentKind(notice.kind);
}

// Finds drugs by an exact code when one is given, otherwise by typed text. The setting for
// negative stock decides the join: for a drug with stock rows of 5 and -2 it gives an SL of 3 when
// allowed and 5 when not. A drug without stock rows stays in the list with a null SL when allowed
// and drops out when not. The department is the first parameter because its mark stands in the
// subquery, ahead of the others.
SqlCondition NoticeDrugStatement(const db::Dialect &dialect, const QString &stockDepartment, const QString &typed,
                                 const QString &code, bool allowNegativeStock)
{
    SqlCondition q(QStringLiteral("select Y.*,K.SL from BM_YP Y ")
                       + (allowNegativeStock ? QStringLiteral("left join") : QStringLiteral("inner join"))
                       + QStringLiteral(" (select YPBM,sum(KYSL) as SL from KC_KCDTB where BMBM=?")
                       + (allowNegativeStock ? QString() : QStringLiteral(" and KYSL>0"))
                       + QStringLiteral(" group by YPBM) K on Y.BM=K.YPBM where "),
                   {stockDepartment});
    if (!code.isEmpty()) {
        q.sql += QStringLiteral("Y.BM=?");
        q.params << code;
    } else {
        // Escaping makes a percent sign typed by the operator an ordinary character, while the two
        // added here mean "contains": abc becomes %abc%.
        const QString pattern = QLatin1Char('%') + db::LikeEscaped(typed) + QLatin1Char('%');
        // TM and BM must match in full, JP and PZWH may contain the text. The brackets keep the
        // alternatives together; without them the QY_FLAG test added below would bind to the last
        // one alone.
        q.sql += QStringLiteral("(Y.TM=? or Y.BM=? or ") + dialect.likeTest(QStringLiteral("Y.JP")) + QStringLiteral(" or ")
                 + dialect.likeTest(QStringLiteral("Y.PZWH")) + QLatin1Char(')');
        q.params << typed << typed << pattern << pattern;
    }
    q.sql += QStringLiteral(" and Y.QY_FLAG=? order by Y.LB,Y.BM");
    q.params << QStringLiteral("T");
    return q;
}

// Offers the batches that the notice can still act on: a stop notice those not stopped, with null
// counted like 0, and a release notice those with ZT=1. DrugEntered takes the first row as the
// proposed batch, so the order by warehouse and batch also decides the default.
SqlCondition NoticeBatchStatement(const NoticeKind &notice, const QString &stockDepartment, const QString &drug)
{
    return SqlCondition(QStringLiteral("select SCPH,SCRQ,YXQZ,DWMC,KCSL from KC_KCDTB where BMBM=? and YPBM=? and ")
                            + (notice.stops ? QStringLiteral("(ZT=0 or ZT is null)") : QStringLiteral("ZT=1"))
                            + QStringLiteral(" order by CKBM,SCPH"),
                        {stockDepartment, drug});
}

// Unlike the list of batches this does not look at ZT, so details are found for any batch in
// stock. With several warehouses the form uses the first row, the one with the lowest warehouse
// code.
SqlCondition BatchDetailsStatement(const QString &stockDepartment, const QString &drug, const QString &batch)
{
    return SqlCondition(
        QStringLiteral("select SCRQ,YXQZ,DWMC,KCSL from KC_KCDTB where BMBM=? and YPBM=? and SCPH=? order by CKBM"),
        {stockDepartment, drug, batch});
}

// Returns an empty text when the notice was deleted, otherwise the reason for the refusal. The
// register's remove callback passes that text on.
QString DeleteNotice(db::Connection &connection, const NoticeKind &notice, const QString &number)
{
    db::Transaction t(connection);
    // Read under the row's lock, so that an audit cannot slip in before the delete.
    const QVariant state = connection.scalar(QStringLiteral("select SH from ") + db::Dialect::quote(notice.table)
                                                 + QStringLiteral(" where ID=?") + connection.dialect().forUpdate(),
                                             {number});
    // Returns before the commit, so nothing is changed and the end of the transaction gives the
    // lock back.
    if (state.toString().trimmed() == QLatin1String("T"))
        return kAuditedNoticeRefusal;
    connection.execute(QStringLiteral("delete from ") + db::Dialect::quote(notice.table) + QStringLiteral(" where ID=?"),
                       {number});
    // The check and the delete share one transaction up to here; split in two, the state read
    // could be out of date when the row is removed.
    t.commit();
    return {};
}

RegisterDef NoticeRegister(const NoticeKind &notice)
{
    // The list can open the entry form, which needs its document kind, so the kinds are registered
    // before the window is described.
    RegisterNoticeKinds();
    const auto kDate = db::FieldType::DateTime;
    const QString day = QStringLiteral("YYYY-MM-DD");
    RegisterDef r;
    r.formName = notice.listClass;
    r.caption = notice.caption;
    r.table = notice.table;
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("通知日期：");
    r.sort = QStringLiteral("order by Z.RQ,Z.ID");
    r.conditionCode = QStringLiteral("GSP_BM_YP");
    r.joined = {QStringLiteral("BM_YP"), QStringLiteral("Z.YPBM=Y.BM"), {}};
    r.columns = {Column("ID", "通知单号"), Column("RQ", "通知日期", kDate, day), Column("BMMC", "部门")};
    forms::ListColumn code = Column("YPBM", "药品编码");
    code.hidden = true;
    r.columns << code << Column("YPMC", "药品名称") << Column("TYMC", "通用名称") << Column("YPGG", "规格")
              << Column("JXMC", "剂型") << Column("SCCJ", "生产厂家") << Column("PZWH", "批准文号")
              << Column("GHQY", "供货企业") << Column("SCPH", "生产批号") << Column("YXQZ", "有效期", kDate, day)
              << Column("JLDW", "单位") << Column("SL", "数量", db::FieldType::Float);
    // The release notice has no such column in its list, just as its form has no reason box.
    if (notice.stops)
        r.columns << Column("TSYY", "停售原因");
    r.columns << Column("ZDR", "制单人") << Column("SHR", "审核人");
    r.keyType = db::FieldType::String;
    r.doubleClickEdits = false;
    r.rightKind = notice.kind;
    // The lambdas outlive this call, so they hold a pointer to the notice and not a copy of it;
    // the caller has to pass one that stays alive, such as the two static ones.
    const NoticeKind *n = &notice;
    r.openEntry = [n](QWidget *owner, db::Dataset *rows) {
        NoticeForm form(*n, owner, rows);
        form.ShowModal();
    };
    r.remove = [n](const QVariant &key) { return DeleteNotice(MainDb(), *n, key.toString()); };
    return r;
}

// ---- the dialog ------------------------------------------------------------------------------

NoticeForm::NoticeForm(const NoticeKind &notice, QWidget *owner, db::Dataset *rows, const QString &number)
    : ModalHeaderForm(NoticeDocumentKind(notice), owner, QSize(820, 420)), m_notice(notice), m_rows(rows)
{
    // The base class is given the document kind, which also registers it. The controls and
    // connections are all made before FormCreate and OpenNumber, because loading a notice already
    // writes into them.
    setObjectName(notice.formClass);
    setWindowTitle(notice.title);
    Edit_ID->setMaxLength(16);
    btJSLC->hide();
    btDYPZ->hide();

    // Makes a box that shows a header field but cannot be entered. These values come from the
    // chosen drug or batch, so they change together with it and not by typing.
    const auto shown = [this](const char *name, const QString &field) {
        auto *e = new QLineEdit(Panel_Header);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        BindHeaderEdit(e, field);
        return e;
    };
    // Not bound to the header: what is typed here is a search text, and the drug code reaches the
    // header through DrugEntered.
    Edit_YPBM = new QLineEdit(Panel_Header);
    Edit_YPBM->setObjectName(QStringLiteral("Edit_YPBM"));
    Edit_YPBM->setMaxLength(50);
    btYP = new QToolButton(Panel_Header);
    btYP->setObjectName(QStringLiteral("btYP"));
    btYP->setText(QStringLiteral("..."));
    DBEdit_YPMC = shown("DBEdit_YPMC", QStringLiteral("YPMC"));
    DBEdit_TYMC = shown("DBEdit_TYMC", QStringLiteral("TYMC"));
    DBEdit_YPGG = shown("DBEdit_YPGG", QStringLiteral("YPGG"));
    DBEdit_JXMC = shown("DBEdit_JXMC", QStringLiteral("JXMC"));
    DBEdit_SCCJ = shown("DBEdit_SCCJ", QStringLiteral("SCCJ"));
    DBEdit_PZWH = shown("DBEdit_PZWH", QStringLiteral("PZWH"));
    DBEdit_JLDW = shown("DBEdit_JLDW", QStringLiteral("JLDW"));
    DBEdit_GHQY = shown("DBEdit_GHQY", QStringLiteral("GHQY"));
    DBEdit_SCRQ = shown("DBEdit_SCRQ", QStringLiteral("SCRQ"));
    DBEdit_YXQZ = shown("DBEdit_YXQZ", QStringLiteral("YXQZ"));
    DBEdit_SL = shown("DBEdit_SL", QStringLiteral("SL"));
    ComboBox_SCPH = new QComboBox(Panel_Header);
    ComboBox_SCPH->setObjectName(QStringLiteral("ComboBox_SCPH"));
    ComboBox_SCPH->setEditable(true);

    QGridLayout *g = HeaderLayout();
    const auto label = [this](const char *text) { return new QLabel(QString::fromUtf8(text), Panel_Header); };
    auto *drug = new QHBoxLayout;
    drug->addWidget(Edit_YPBM, 1);
    drug->addWidget(btYP);
    g->addWidget(label(notice.stops ? "停售药品：" : "解停药品："), 2, 0);
    g->addLayout(drug, 2, 1);
    g->addWidget(label("药品名称："), 2, 2);
    g->addWidget(DBEdit_YPMC, 2, 3);
    g->addWidget(label("通用名称："), 2, 4);
    g->addWidget(DBEdit_TYMC, 2, 5, 1, 3);
    g->addWidget(label("规    格："), 3, 0);
    g->addWidget(DBEdit_YPGG, 3, 1);
    g->addWidget(label("剂    型："), 3, 2);
    g->addWidget(DBEdit_JXMC, 3, 3);
    g->addWidget(label("生产厂家："), 3, 4);
    g->addWidget(DBEdit_SCCJ, 3, 5, 1, 3);
    g->addWidget(label("批准文号："), 4, 0);
    g->addWidget(DBEdit_PZWH, 4, 1);
    g->addWidget(label("单    位："), 4, 2);
    g->addWidget(DBEdit_JLDW, 4, 3);
    g->addWidget(label("供货企业："), 4, 4);
    g->addWidget(DBEdit_GHQY, 4, 5, 1, 3);
    g->addWidget(label("生产批号："), 5, 0);
    g->addWidget(ComboBox_SCPH, 5, 1);
    g->addWidget(label("生产日期："), 5, 2);
    g->addWidget(DBEdit_SCRQ, 5, 3);
    g->addWidget(label("有效期至："), 5, 4);
    g->addWidget(DBEdit_YXQZ, 5, 5);
    g->addWidget(label("数    量："), 5, 6);
    g->addWidget(DBEdit_SL, 5, 7);
    // A release notice gets no reason box, so code that uses it must test the pointer first, as
    // PrepareHeader does.
    if (notice.stops) {
        ComboBox_TSYY = new QComboBox(Panel_Header);
        ComboBox_TSYY->setObjectName(QStringLiteral("ComboBox_TSYY"));
        ComboBox_TSYY->setEditable(true);
        SetControlTag(ComboBox_TSYY, 9);
        // Earlier reasons are offered; any text may be typed.
        FillDistinctDBCombo(notice.table, QStringLiteral("TSYY"), ComboBox_TSYY);
        // Without this the first earlier reason could stand in the box as if it had been chosen.
        ComboBox_TSYY->setCurrentIndex(-1);
        BindHeaderChoice(ComboBox_TSYY, QStringLiteral("TSYY"));
        g->addWidget(label("停售原因："), 6, 0);
        g->addWidget(ComboBox_TSYY, 6, 1, 1, 7);
    }

    btUp = new QPushButton(QStringLiteral("上移(&U)"), this);
    btUp->setObjectName(QStringLiteral("btUp"));
    btDown = new QPushButton(QStringLiteral("下移(&D)"), this);
    btDown->setObjectName(QStringLiteral("btDown"));
    btFormat = new QPushButton(QStringLiteral("格式(&F)"), this);
    btFormat->setObjectName(QStringLiteral("btFormat"));
    auto *moves = new QHBoxLayout;
    moves->addWidget(btUp);
    moves->addWidget(btDown);
    moves->addWidget(btFormat);
    moves->addStretch();
    g->addLayout(moves, 7, 0, 1, 8);
    // A notice is added and deleted from its list only.
    ShowToolButton(tbADD, false);
    ShowToolButton(tbDelete, false);

    // editingFinished also comes when the focus leaves the box, so unchanged text is skipped and
    // no search runs. If the drug is refused or not found, the code from the header is put back,
    // and the box does not show a drug the notice lacks.
    connect(Edit_YPBM, &QLineEdit::editingFinished, this, [this] {
        RunGuarded(this, [this] {
            if (Edit_YPBM->text() != HeaderText(QStringLiteral("YPBM")) && !DrugEntered(Edit_YPBM->text(), false))
                Edit_YPBM->setText(HeaderText(QStringLiteral("YPBM")));
        });
    });
    connect(btYP, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { btYPClick(); }); });
    connect(ComboBox_SCPH, &QComboBox::textActivated, this,
            [this](const QString &text) { RunGuarded(this, [this, text] { BatchEntered(text); }); });
    // Covers a batch that is typed rather than picked. After a pick the header already holds the
    // same text, so the comparison avoids reading the details a second time.
    connect(ComboBox_SCPH->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        RunGuarded(this, [this] {
            if (ComboBox_SCPH->currentText() != HeaderText(QStringLiteral("SCPH")))
                BatchEntered(ComboBox_SCPH->currentText());
        });
    });
    connect(btFormat, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btFormatClick(); }); });
    connect(btUp, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btUpClick(); }); });
    connect(btDown, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDownClick(); }); });
    FormCreate();
    // A number given by the caller goes first. Without one the current row of the list is opened,
    // and with no usable row the empty number is passed on.
    if (!number.isEmpty() || !m_rows || !m_rows->Active() || m_rows->IsEmpty())
        OpenNumber(number);
    else
        OpenNumber(m_rows->FieldByName(QStringLiteral("ID")).AsString());
    NavigateRecord(btUp, btDown, m_rows, QString());
}

NoticeForm::~NoticeForm() = default;

// Puts a handler around the one the base class installed for the department. The earlier handler
// is kept and runs first; dropping it would lose the work on which departmentChosen() depends.
void NoticeForm::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("BMBM"))) {
        auto frame = f->OnChange;
        f->OnChange = [this, frame](db::Field &field) {
            if (frame)
                frame(field);
            departmentChosen();
        };
    }
}

// Runs when a header has been loaded. It fills in the defaults of a new notice, then brings the
// controls that are not bound to the header into line with it.
void NoticeForm::HeaderLoaded()
{
    if (IsNewDocument()) {
        const SessionVars &s = Session();
        // Fills the department just when none is there, while the operator fields below are set to
        // the current operator in any case.
        if (HeaderText(QStringLiteral("BMBM")).isEmpty())
            SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), s.OperatorDept);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), s.OperatorCode);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), s.OperatorName);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("ZDR"), s.OperatorName);
    }
    // Must come before fillBatches(), which searches stock under this department.
    m_stockDepartment = OwningDepartment();
    Edit_YPBM->setText(HeaderText(QStringLiteral("YPBM")));
    // The batch box offers what the drug may name now; the stored batch stays shown.
    if (!HeaderText(QStringLiteral("YPBM")).isEmpty() && !Audited())
        fillBatches();
    else
        ComboBox_SCPH->clear();
    // Comes after the filling, because the first item added to an empty combo box becomes its
    // current text. An audited notice has no items, but its stored batch is still shown this way.
    ComboBox_SCPH->setEditText(HeaderText(QStringLiteral("SCPH")));
    showState();
    NavigateRecord(btUp, btDown, m_rows, QString());
}

void NoticeForm::PrepareHeader(SaveMode)
{
    // What is typed in the reason box counts as entered.
    if (ComboBox_TSYY && !Audited())
        SetTextIfDifferent(SQL_ZB, QStringLiteral("TSYY"), ComboBox_TSYY->currentText().trimmed());
}

// Keeps the stock department in step with the header, so that the next drug or batch search looks
// in the right stock.
void NoticeForm::departmentChosen()
{
    if (!HeaderOpen())
        return;
    // The frame has renamed the department and found its owner.
    m_stockDepartment = OwningDepartment();
}

// Called after loading and after a new drug, since both can change the answer. The batch box needs
// more than an open, unaudited notice: the drug must also require a batch.
void NoticeForm::showState()
{
    const bool editable = HeaderOpen() && !Audited();
    Edit_YPBM->setReadOnly(!editable);
    btYP->setEnabled(editable);
    ComboBox_SCPH->setEnabled(editable && batchRequired(SQL_ZB));
}

// Takes a drug into the notice by code when picked, or by search text when typed, and proposes its
// first batch. Returns true once the drug stands in the header; each refusal before that leaves
// the header untouched, which lets the caller restore the old code.
bool NoticeForm::DrugEntered(const QString &text, bool picked)
{
    if (!HeaderOpen() || Audited())
        return false;
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return false;
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        if (DBLookupComboboxEh_BM)
            DBLookupComboboxEh_BM->setFocus();
        return false;
    }
    const SqlCondition q = NoticeDrugStatement(Connection().dialect(), m_stockDepartment, picked ? QString() : typed,
                                               picked ? typed : QString(), Settings().AllowNegativeStock);
    db::Dataset drugs(&Connection());
    drugs.SetSQL(q.sql);
    drugs.SetParams(q.params);
    drugs.Open();
    if (drugs.IsEmpty()) {
        ShowMsgBox(this, kNoNoticeDrug, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    // One match is taken without a question. With several, the operator picks a row and the drug
    // fields are then read from the current row of this dataset; a true result means that none was
    // picked.
    if (drugs.RecordCount() > 1 && PickDrugRow(drugs))
        return false;
    // Just a browsed header is opened; one already being edited or inserted keeps its state and
    // its values.
    if (SQL_ZB.State() == db::DatasetState::Browse)
        SQL_ZB.Edit();
    const struct
    {
        const char *notice, *drug;
    } copied[] = {{"YPBM", "BM"},   {"YPMC", "MC"},   {"TYMC", "TYMC"}, {"YPGG", "GG"},  {"JXMC", "JXMC"},
                  {"SCCJ", "SCCJ"}, {"PZWH", "PZWH"}, {"JLDW", "JLDW"}, {"CB", "CB_FLAG"}};
    // Copies the drug's real code, so a barcode or initials typed as a search never reach YPBM. CB
    // comes along because showState() and the save check read it from the header.
    for (const auto &c : copied)
        SetTextIfDifferent(SQL_ZB, QLatin1String(c.notice), drugs.FieldByName(QLatin1String(c.drug)).AsString());
    Edit_YPBM->setText(HeaderText(QStringLiteral("YPBM")));
    fillBatches();
    // The first batch the notice may name stands in the notice.
    db::Dataset batches(&Connection());
    const SqlCondition b = NoticeBatchStatement(m_notice, m_stockDepartment, HeaderText(QStringLiteral("YPBM")));
    batches.SetSQL(b.sql);
    batches.SetParams(b.params);
    batches.Open();
    // If the notice has no batch to act on, the number is emptied and applyBatchRow clears the
    // details, so no batch of the previous drug stays behind.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("SCPH"),
                       batches.IsEmpty() ? QString() : batches.FieldByName(QStringLiteral("SCPH")).AsString());
    applyBatchRow(batches);
    ComboBox_SCPH->setEditText(HeaderText(QStringLiteral("SCPH")));
    RefreshHeaderControls();
    showState();
    return true;
}

void NoticeForm::btYPClick()
{
    if (!HeaderOpen() || Audited())
        return;
    // No supplier; "0": one drug only.
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // The picker returns an exact code, so the second argument keeps it from being searched as
    // text.
    DrugEntered(list.first(), true);
}

void NoticeForm::fillBatches()
{
    m_filling = true;
    ComboBox_SCPH->clear();
    const SqlCondition b = NoticeBatchStatement(m_notice, m_stockDepartment, HeaderText(QStringLiteral("YPBM")));
    Connection().read(b.sql, b.params, [this](QSqlQuery &q) {
        while (q.next())
            if (const QString batch = db::convert::toText(q.value(0)); !batch.isEmpty())
                ComboBox_SCPH->addItem(batch);
    });
    m_filling = false;
}

// Copies the details from the current stock row. A closed or empty dataset clears them, since
// otherwise dates, supplier and quantity of an earlier batch would stand beside the new number.
// Fields that the header does not have are passed over.
void NoticeForm::applyBatchRow(const db::Dataset &row)
{
    const bool found = row.Active() && !row.IsEmpty();
    for (const auto &[notice, stock] : {std::pair{"SCRQ", "SCRQ"}, {"YXQZ", "YXQZ"}, {"GHQY", "DWMC"}, {"SL", "KCSL"}})
        if (db::Field *f = SQL_ZB.FindField(QLatin1String(notice))) {
            if (found)
                f->SetValue(row.FieldByName(QLatin1String(stock)).Value());
            else
                f->Clear();
        }
}

// Accepts a batch that is not in stock too: the number is kept and its details are left empty.
void NoticeForm::BatchEntered(const QString &batch)
{
    // The first test ignores signals that come from refilling the box, which are not an entry by
    // the operator.
    if (m_filling || !HeaderOpen() || Audited() || !batchRequired(SQL_ZB))
        return;
    const QString chosen = batch.trimmed();
    if (SQL_ZB.State() == db::DatasetState::Browse)
        SQL_ZB.Edit();
    SetTextIfDifferent(SQL_ZB, QStringLiteral("SCPH"), chosen);
    const SqlCondition q = BatchDetailsStatement(m_stockDepartment, HeaderText(QStringLiteral("YPBM")), chosen);
    db::Dataset rows(&Connection());
    rows.SetSQL(q.sql);
    rows.SetParams(q.params);
    rows.Open();
    applyBatchRow(rows);
    RefreshHeaderControls();
}

void NoticeForm::btFormatClick()
{
    // Uses the same name as the print setting in RegisterNoticeKinds, so each notice has its own
    // format.
    OpenPrintFormatSetup(QStringLiteral("GSP"), m_notice.kind, this);
}

// Steps to the previous notice of the list for a negative step and to the next one otherwise. The
// question about unsaved changes comes before anything moves, so declining leaves both the notice
// and the list position alone. The second button, No, is the default, so Enter does not discard
// work.
void NoticeForm::walk(int step)
{
    if (!m_rows)
        return;
    if (HeaderOpen() && !Audited() && Engine().hasPendingChanges()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要放弃修改吗？"), QStringLiteral("提示："),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    // Drops the edits while their own notice is still open; after this the list cursor moves and
    // the ID is read from the new row.
    Engine().cancelChanges();
    NavigateRecord(btUp, btDown, m_rows, step < 0 ? QStringLiteral("P") : QStringLiteral("N"));
    OpenNumber(m_rows->FieldByName(QStringLiteral("ID")).AsString());
}

} // namespace lumora::gsp
