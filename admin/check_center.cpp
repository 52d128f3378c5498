/*
 * Lists the unaudited documents of one kind and opens the chosen one for review. The kind code
 * drives everything: it selects the columns, the table and the department filter in
 * CheckCenterDef, whose result the window's constructor hands to ListWindow. CheckCenterCommands
 * ties menu commands to window factories, but just for kinds whose review is already registered,
 * so registration has to come first. A click on the check button reads the current row's number,
 * runs the kind's review form inside ReviewHost and then repeats the search.
 */
#include "admin/check_center.h"

#include "core/session/settings.h"
#include "forms/documents/frame.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/dataset.h"
#include "platform/ui/messages.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::admin {

namespace {

using forms::ListColumn;

const QString kMoney = QStringLiteral("0.00");
const QString kDateTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Field names are plain ASCII codes, but captions hold Chinese text, so they must be decoded as
// UTF-8; fromLatin1 would garble them.
ListColumn text(const char *field, const char *caption)
{
    ListColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.size = 100;
    return c;
}

// Starts from text(), so the width of 100 carries over and just the type and number format change.
// The total quantity ZSL goes through here too and also shows two decimals.
ListColumn money(const char *field, const char *caption)
{
    ListColumn c = text(field, caption);
    c.type = db::FieldType::Float;
    c.scale = 2;
    c.format = kMoney;
    return c;
}

ListColumn date()
{
    ListColumn c = text("RQ", "单据日期");
    c.type = db::FieldType::DateTime;
    c.format = kDateTime;
    return c;
}

// DHD, XDD and DBD return their own layouts; the rest fall through to the shared one below. An
// unknown code is not refused: it gets the same columns as XTD.
QList<ListColumn> columnsOf(const QString &kind)
{
    const ListColumn rq = date(), id = text("ID", "单据编号"), bm = text("BMMC", "部门");
    const ListColumn zsl = money("ZSL", "总数量"), zje = money("ZJE", "总金额"), zse = money("ZSE", "总税额"),
                     zhj = money("ZHJ", "总合计"), zdr = text("ZDR", "制单人"), bz = text("BZ", "备注");
    if (kind == QLatin1String("DHD"))
        return {rq, id, bm, text("DWMC", "供货商"), zsl, zje, zse, zhj, money("YJS", "预付款"),
                text("DHDD", "到货地点"), text("LXR", "联系人"), text("LXDH", "联系电话"), text("HTH", "合同号"),
                text("JBRMC", "采购人"), zdr, bz};
    if (kind == QLatin1String("XDD"))
        return {rq, id, bm, text("DWMC", "客户"), zsl, zje, money("YJS", "预收款"), text("JBRMC", "业务员"), zdr, bz};
    if (kind == QLatin1String("DBD"))
        return {id, rq, text("DCBMMC", "调出部门"), text("DCCKMC", "调出仓库"), text("DRBMMC", "调入部门"),
                text("DRCKMC", "调入仓库"), zsl, zje, text("JBRMC", "库管员"), zdr, text("SHR", "审核人"), bz};
    // The slip and the two returns.
    const bool slip = kind == QLatin1String("XSD");
    const bool fromSupplier = kind == QLatin1String("THD");
    // The same fields serve both directions and just the captions differ: DWMC reads 供货商 for THD
    // but 客户 for XSD and XTD.
    QList<ListColumn> c{rq, id, bm, text("DWMC", fromSupplier ? "供货商" : "客户"), zsl, zje, zse, zhj,
                        money("TJE", "调减额"), money("YJS", "应结算"), money("XJS", "本次现付"),
                        money("EJS", "已结算"), money("WJS", "未结算"), money("ZZK", "总折扣")};
    // Columns appear in the order they are appended, so cost and profit follow 总折扣. CheckCenterDef
    // names these two fields again in costColumns; keep both places in step.
    if (slip)
        c << money("ZCB", "总成本") << money("ZML", "总毛利");
    c << text("JSFSMC", "结算方式") << text("JBRMC", fromSupplier ? "退货人" : "业务员") << zdr;
    if (slip)
        c << text("SHR", "审核人") << text("PZH", "凭证号");
    c << bz;
    return c;
}

// The review form inside a modal dialog until the form closes.
class ReviewHost : public QDialog
{
public:
    // Borrows the form for the life of the dialog; ownership stays with the caller.
    ReviewHost(QWidget *owner, documents::TDocumentForm *form) : QDialog(owner), m_form(form)
    {
        setObjectName(form->Kind().formClass);
        setWindowTitle(form->windowTitle());
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Changing the parent hides a widget, which is why show() has to follow once the form is
        // in the layout.
        form->setParent(this);
        layout->addWidget(form);
        form->installEventFilter(this);
        form->show();
        resize(980, 620);
    }
    // Without the detach, QWidget's destructor would delete the form as a child and the caller's
    // unique_ptr would delete it a second time.
    ~ReviewHost() override
    {
        // The caller frees the form.
        if (m_form->parent() == this)
            m_form->setParent(nullptr);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form && event->type() == QEvent::Close && event->isAccepted())
            QDialog::done(QDialog::Accepted);
        return false;
    }
    void reject() override
    {
        // Escape and the title bar close the form, so that its close steps run.
        m_form->close();
        if (!m_form->isVisible())
            QDialog::reject();
    }

private:
    // Must outlive the dialog, since the destructor still reads its parent.
    documents::TDocumentForm *m_form;
};

} // namespace

bool IsCheckCenterKind(const QString &kind)
{
    // Matches whole codes, case-sensitively: "DHD" is accepted, "dhd" and an empty string are not.
    static const QStringList kinds = QStringLiteral("DHD,THD,XDD,XSD,XTD,DBD").split(QLatin1Char(','));
    return kinds.contains(kind);
}

forms::ListWindowDef CheckCenterDef(const QString &kind, const QString &caption)
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormCheckCenter");
    w.caption = caption;
    w.modal = false;
    w.period = forms::ListPeriod::YearStart;
    w.department = {.shown = true, .label = QStringLiteral("部门："), .noClinics = false, .scoped = true};
    w.columns = columnsOf(kind);
    // For XSD this yields "select * from XSD_ZB" with BMBM as the department field and SH fixed to
    // "F". DBD filters on DCBMBM instead, so a transfer is listed under the department it leaves.
    forms::ListQuery q;
    // The table is one of the fixed six, never the caller's text.
    q.select = QStringLiteral("select * from ") + kind + QStringLiteral("_ZB");
    // "%" is the operator's department scope; a code, it and its sub-departments.
    q.filters << forms::ListFilter::prefix(kind == QLatin1String("DBD") ? QStringLiteral("DCBMBM") : QStringLiteral("BMBM"),
                                           QStringLiteral("department"))
              << forms::ListFilter::fixed(QStringLiteral("SH=?"), {QStringLiteral("F")});
    q.period = QStringLiteral("RQ");
    // The number breaks ties between documents with the same date and time, which keeps their
    // order stable.
    q.tail = QStringLiteral("order by RQ,ID");
    w.queries = {q};
    w.sortByTitle = false;
    w.buttons = forms::ButtonSearch | forms::ButtonExit;
    // Fields are matched to columnsOf by name. DHD and THD share one list, so it also names
    // fields, such as TJE, that the DHD layout lacks. XDD, XTD and DBD set none.
    if (kind == QLatin1String("XSD"))
        w.costColumns = QStringLiteral("[ZCB][ZML]");
    else if (kind == QLatin1String("DHD") || kind == QLatin1String("THD"))
        w.costColumns = QStringLiteral("[ZJE][ZSE][ZHJ][TJE][YJS][XJS][EJS][WJS][ZCE][ZZK]");
    return w;
}

// The base is built first, from the definition and a department of "%", so its search button and
// panel row exist by the time the body uses them.
TFormCheckCenter::TFormCheckCenter(QWidget *owner, const QString &kind, const QString &caption,
                                   const QString &checkCaption)
    : ListWindow(owner, CheckCenterDef(kind, caption), {{QStringLiteral("department"), QStringLiteral("%")}}),
      m_kind(kind)
{
    setObjectName(QStringLiteral("FormCheckCenter"));
    SearchButton()->setText(QStringLiteral("汇总[&S]"));
    btCheck = new QPushButton(checkCaption, Panel());
    btCheck->setObjectName(QStringLiteral("btCheck"));
    PanelRow()->addWidget(btCheck);
    connect(btCheck, &QPushButton::clicked, this, &TFormCheckCenter::btCheckClick);
}

// Builds a new window on each call; finding one that is already open is left to the caller.
TFormCheckCenter *TFormCheckCenter::CreateForKind(QWidget *owner, const QString &kind, const QString &caption,
                                                  const QString &checkCaption)
{
    return new TFormCheckCenter(owner, kind, caption, checkCaption);
}

core::FormCommands CheckCenterCommands()
{
    struct Item
    {
        const char *command, *kind, *caption, *check;
    };
    static const Item items[] = {
        {"SP_DHD", "DHD", "采购订货审核", "审核[S]"}, {"SP_XDD", "XDD", "销售订货审核", "审核[S]"},
        {"SP_THD", "THD", "采购退货复核", "复核[F]"}, {"SP_XSD", "XSD", "销售出库复核", "复核[S]"},
        {"SP_DBD", "DBD", "调拨出库复核", "复核[S]"}, {"SP_XTD", "XTD", "销售退货验收", "验收[S]"},
    };
    core::FormCommands commands;
    for (const Item &i : items) {
        const QString kind = QString::fromLatin1(i.kind);
        // Tested once, while the command list is built: a kind registered later gets no command.
        const documents::DocumentWindowKind *k = documents::FindDocumentWindowKind(kind);
        // The transfer waits for its form.
        if (!k || !k->review)
            continue;
        const QString caption = QString::fromUtf8(i.caption), check = QString::fromUtf8(i.check);
        // The strings are captured by value because the loop's locals are gone when the command
        // runs. SP_XSD, for example, opens the XSD list titled 销售出库复核 with a 复核[S] button.
        commands.push_back({QString::fromLatin1(i.command),
                            [kind, caption, check](QWidget *owner) -> QWidget * {
                                return TFormCheckCenter::CreateForKind(owner, kind, caption, check);
                            },
                            {}});
    }
    return commands;
}

void TFormCheckCenter::btCheckClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.RecordCount() == 0)
        return;
    const QString number = rows.FieldByName(QStringLiteral("ID")).AsString();
    const documents::DocumentWindowKind *kind = documents::FindDocumentWindowKind(m_kind);
    if (!kind || !kind->review)
        return;
    {
        // Declared before the host, so it is destroyed after it, when the host has already let go
        // of the form.
        std::unique_ptr<documents::TDocumentForm> form = kind->review(nullptr, number);
        form->hide();
        ReviewHost host(window(), form.get());
        ui::runModal(host);
    }
    // Runs after the block has destroyed the form and its host, and whether or not anything was
    // audited.
    tbHZClick();
}

} // namespace lumora::admin
