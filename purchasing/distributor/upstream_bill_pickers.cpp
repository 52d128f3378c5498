/*
 * Lets the user pick an upstream outbound bill from a web service's list and fills the picked bill
 * into a document form. The shared base class builds the window, accepts a choice from the current
 * row and drops it when the dialog is not accepted; the two subclasses differ in how they fill the
 * list and which fields they remember. The Take functions run a picker modally, copy its choice
 * out before it is destroyed, fetch the bill's contents and hand them to the form. An empty bill
 * number means that nothing was chosen.
 */
#include "purchasing/distributor/upstream_bill_pickers.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/trade/supervision.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "purchasing/distributor/distributor_service.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPushButton>

namespace lumora::purchasing {

using forms::ListColumn;
using forms::ListWindowDef;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Date first, then number. The definition and the regulator picker's own SortList call share it,
// so both lists come out in the same order.
const QString kSort = QStringLiteral("RQ;ID");

ListWindowDef pickerDef(const char *formName, const char *caption, QList<ListColumn> columns)
{
    ListWindowDef w;
    w.formName = QLatin1String(formName);
    w.caption = u(caption);
    w.size = QSize(640, 420);
    w.period = forms::ListPeriod::Today;
    w.columns = std::move(columns);
    w.sort = kSort;
    w.buttons = forms::ButtonSearch | forms::ButtonExit;
    // Opening the window must not call the service: nothing is asked until the user has set the
    // period and searches.
    w.searchAtOnce = false;
    return w;
}

ListWindowDef distributorDef()
{
    return pickerDef("FormCX_SK_CKD", "参考时空软件上游企业出库单",
                      {{.field = QStringLiteral("RQ"), .caption = u("单据日期"), .size = 50},
                       {.field = QStringLiteral("ID"), .caption = u("单据号码"), .size = 50}});
}

// takeChoice reads LX, ID and EntId from the rows, so these columns have to stay in the definition
// even where the user does not need to see them.
ListWindowDef regulatorDef()
{
    return pickerDef("FormCX_UperBill", "参考中国药品电子监管网上游企业出库单",
                      {{.field = QStringLiteral("RQ"), .caption = u("单据日期"), .size = 15},
                       {.field = QStringLiteral("LX"), .caption = u("单据类型"), .size = 15},
                       {.field = QStringLiteral("ID"), .size = 30},
                       {.field = QStringLiteral("InoutId"), .caption = u("单据号码"), .size = 30},
                       {.field = QStringLiteral("EntName"), .caption = u("发货单位名称"), .size = 50},
                       {.field = QStringLiteral("EntId"), .caption = u("发货单位编码"), .size = 50}});
}

QString dateText(const QDateEdit *edit)
{
    return edit->date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

ListWindowDef DistributorBillWindow()
{
    return distributorDef();
}

ListWindowDef RegulatorBillWindow()
{
    return regulatorDef();
}

// ---- UpstreamBillPicker ---------------------------------------------------------------------

UpstreamBillPicker::UpstreamBillPicker(QWidget *owner, ListWindowDef def) : ListWindow(owner, std::move(def))
{
    btSearch = SearchButton();
    btExit = ExitButton();
    btOK = new QPushButton(u("选中[&O]"), Panel());
    // In a Qt dialog an auto-default button can be pressed by plain Enter, which would choose a
    // bill by accident.
    btOK->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(btExit), btOK);
    connect(btOK, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btOKClick(); }); });
    // The filter sees Ctrl+Enter before the grid handles the key itself.
    Grid()->installEventFilter(this);
    // The empty list, so the grid shows its columns before the first search.
    forms::RunList(core::MainDb(), Def(), Arguments(), CurrentRun(), Rows());
}

bool UpstreamBillPicker::btOKClick()
{
    db::Dataset &rows = Rows();
    // Without a row there is nothing to read, so the dialog simply stays open.
    if (!rows.Active() || rows.IsEmpty())
        return false;
    // takeChoice stores fields before it judges them. A row with LX and EntId but no ID would
    // leave half a choice behind, hence the clearing on refusal.
    if (!takeChoice(rows)) {
        clearChoice();
        return false;
    }
    accept();
    return true;
}

// Both accept and reject end here, so a choice from an earlier attempt cannot survive a cancelled
// dialog.
void UpstreamBillPicker::done(int result)
{
    if (result != QDialog::Accepted)
        clearChoice();
    ListWindow::done(result);
}

void UpstreamBillPicker::formatGrid()
{
    core::ApplyGridLayout(*Grid(), QString());
}

bool UpstreamBillPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The modifier is tested as a bit, so Ctrl+Shift+Enter counts too, and Key_Enter covers
        // the numeric keypad.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            core::RunGuarded(this, [this] { btOKClick(); });
            return true;
        }
    }
    return ListWindow::eventFilter(watched, event);
}

// ---- TFormCX_SK_CKD -------------------------------------------------------------------------

TFormCX_SK_CKD::TFormCX_SK_CKD(QWidget *owner, const QString &department)
    : UpstreamBillPicker(owner, distributorDef()), m_department(department)
{
}

TFormCX_SK_CKD::~TFormCX_SK_CKD() = default;

void TFormCX_SK_CKD::tbHZClick()
{
    core::BusyCursor busy;
    QString reply;
    SKGetOutboundBills(m_department, dateText(DateFrom()), dateText(DateTo()), reply);
    if (reply.isEmpty())
        return;
    // A reply that is no JSON array, such as an error text, ends here before the list is touched.
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    if (!document.isArray())
        return;
    // The rows go into a copy of the definition. Adding them to Def() itself would pile up the
    // bills of successive searches.
    ListWindowDef filled = Def();
    for (const QJsonValue &element : document.array()) {
        const QJsonObject bill = element.toObject();
        // Going through a variant also turns a numeric value into text, 42 into "42", where
        // QJsonValue::toString alone would give an empty string. A missing key gives empty text.
        filled.rows.append({{QStringLiteral("RQ"), bill.value(QLatin1String("rq")).toVariant().toString()},
                            {QStringLiteral("ID"), bill.value(QLatin1String("djbh")).toVariant().toString()}});
    }
    forms::RunList(core::MainDb(), filled, Arguments(), CurrentRun(), Rows());
    formatGrid();
}

bool TFormCX_SK_CKD::takeChoice(db::Dataset &rows)
{
    m_chosen = rows.FieldByName(QStringLiteral("ID")).AsString();
    return !m_chosen.isEmpty();
}

// ---- TFormCX_UperBill -----------------------------------------------------------------------

TFormCX_UperBill::TFormCX_UperBill(QWidget *owner, const QString &enterpriseNumber)
    : UpstreamBillPicker(owner, regulatorDef()), m_enterpriseNumber(enterpriseNumber)
{
    // Called here because the base constructor cannot reach this class's override while the base
    // is being built.
    formatGrid();
}

TFormCX_UperBill::~TFormCX_UperBill() = default;

void TFormCX_UperBill::tbHZClick()
{
    core::BusyCursor busy;
    db::Dataset &rows = Rows();
    // Emptied before the query, so a failed request leaves no bills of an earlier period to choose
    // from.
    forms::RunList(core::MainDb(), Def(), Arguments(), CurrentRun(), rows);
    try {
        core::QueryUpstreamOutbound(this, DateFrom()->date(), DateTo()->date(), m_enterpriseNumber, rows);
    } catch (const core::HttpError &e) {
        core::ShowMsgBoxWithReason(this, u("网络不通或<<中国药品电子监管网数据交换平台>>未启动！"), e.message(),
                                   u("提示："), core::MB_OK | core::MB_ICONWARNING);
    }
    // Outside the try block, so the list is also sorted and formatted after a failure was
    // reported. The query adds rows in the order it receives them.
    forms::SortList(rows, kSort);
    rows.First();
    formatGrid();
}

bool TFormCX_UperBill::takeChoice(db::Dataset &rows)
{
    m_type = rows.FieldByName(QStringLiteral("LX")).AsString();
    m_bill = rows.FieldByName(QStringLiteral("ID")).AsString();
    m_enterprise = rows.FieldByName(QStringLiteral("EntId")).AsString();
    return !m_bill.isEmpty();
}

void TFormCX_UperBill::clearChoice()
{
    m_type.clear();
    m_bill.clear();
    m_enterprise.clear();
}

void TFormCX_UperBill::formatGrid()
{
    UpstreamBillPicker::formatGrid();
    if (ui::DataGridColumn *number = Grid()->columnByField(QStringLiteral("InoutId")))
        number->setCharacters(15);
}

bool TakeDistributorBill(documents::TDocumentForm &form, const documents::UpstreamBillOptions &options)
{
    QString bill;
    {
        // The inner scope destroys the dialog before the form is filled, which is why the number
        // is copied out first.
        TFormCX_SK_CKD picker(&form, form.OwningDepartment());
        ui::runModal(picker);
        bill = picker.ChosenBill();
    }
    if (bill.isEmpty())
        return false;
    // Lets the closed dialog vanish from the screen before the service call.
    QCoreApplication::processEvents();
    QString reply;
    SKGetOutboundLines(bill, reply);
    if (reply.trimmed().isEmpty())
        return false;
    return form.FillDistributorBill(reply, options);
}

bool TakeUpstreamBill(documents::TDocumentForm &form, db::Connection &connection,
                      const documents::UpstreamBillOptions &options)
{
    // The exchange knows enterprises by DWBH, so the partner code in the header is translated
    // first.
    const QString enterprise = db::convert::toText(connection.scalar(
        QStringLiteral("select DWBH from BM_WLDW where BM=?"), {documents::FieldText(form.SQL_ZB, "DWBM")}));
    QString type, bill, sender;
    {
        TFormCX_UperBill picker(&form, enterprise);
        ui::runModal(picker);
        type = picker.ChosenType();
        bill = picker.ChosenBill();
        sender = picker.ChosenEnterprise();
    }
    // Testing the number alone is enough: a refused or cancelled choice clears the type and the
    // sender with it.
    if (bill.isEmpty())
        return false;
    QCoreApplication::processEvents();
    QString codes;
    try {
        // A query can also fail without an exception; then there are no codes to fill in and the
        // form stays as it is.
        if (!core::QueryOutboundCodes(type, bill, sender, codes))
            return false;
    } catch (const core::HttpError &e) {
        documents::WarnUser(&form, e.message());
        return false;
    }
    return form.FillUpstreamCodes(codes, sender, options);
}

} // namespace lumora::purchasing
