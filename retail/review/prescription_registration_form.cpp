/*
 * Shows the sales found for a period above the lines of the current sale, with a button that
 * registers a prescription for it. The search fills Rows(), and each move to another row runs
 * saleChanged, which reloads m_lines and sets the button's caption and state. The button and
 * double clicks lead to btnCmdClick, which hands the work to RegisterPrescription, then searches
 * again and restores the position in the list.
 */
#include "retail/review/prescription_registration_form.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "retail/review/prescription_registration.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

// Captions are Chinese literals and are decoded as UTF-8; field names are plain ASCII, for which
// Latin-1 is enough.
forms::ListColumn column(const char *field, const char *caption, db::FieldType type = db::FieldType::String)
{
    forms::ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    c.type = type;
    return c;
}

forms::ListWindowDef registrationDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("TFormXS_CF_BDCF");
    d.caption = QStringLiteral("处方登记");
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.query = true;
    d.searchAtOnce = false;
    d.buttons = forms::ButtonSearch | forms::ButtonExit;
    // The same bracketed list goes to ApplyGridLayout in tbHZClick; the lines grid passes its own,
    // "[DJ][JE]".
    d.costColumns = QStringLiteral("[ZJE]");
    using T = db::FieldType;
    // These fields must stay in step with the select in OpenRegistrationSales, which also returns
    // BMBM, DWBM and NR without a column here.
    d.columns = {column("ID", "单据编号"),      column("RQ", "开单日期", T::DateTime), column("BMMC", "部门"),
                 column("DWMC", "客户"),        column("ZSL", "总数量", T::Float),     column("ZJE", "总金额", T::Float),
                 column("ID_CFD", "处方单号"),  column("ZDR", "制单人"),               column("SHR", "审核人"),
                 column("BZ", "备注")};
    return d;
}

const std::pair<const char *, const char *> kLineColumns[] = {
    {"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"},     {"JXMC", "剂型"}, {"CDMC", "产地"},
    {"SCCJ", "生产厂家"}, {"SCPH", "批号"},     {"SCRQ", "生产日期"}, {"YXQZ", "有效期至"}, {"JLDW", "单位"},
    {"SL", "数量"},       {"DJ", "单价"},       {"JE", "金额"},       {"JS", "件数"},   {"SS", "散数"},
};

} // namespace

forms::ListWindowDef PrescriptionRegistrationWindow()
{
    return registrationDef();
}

TFormXS_CF_BDCF::TFormXS_CF_BDCF(QWidget *owner, Chooser choose)
    : ListWindow(owner, PrescriptionRegistrationWindow()), m_choose(std::move(choose)), m_lines(&MainDb())
{
    CheckBox_WDJ = new QCheckBox(QStringLiteral("仅显示未登记单据"), Panel());
    CheckBox_WDJ->setChecked(true);
    btnCmd = new QPushButton(QStringLiteral("登记处方[&B]"), Panel());
    btnCmd->setAutoDefault(false);
    // Each insertion looks up its neighbour's index at that moment, so the check box lands just
    // before the search button and the command just before the exit button, whichever is inserted
    // first.
    PanelRow()->insertWidget(PanelRow()->indexOf(SearchButton()), CheckBox_WDJ);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), btnCmd);
    connect(btnCmd, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnCmdClick(); }); });

    DBGridEh_MX = new ui::DataGrid(this);
    DBGridEh_MX->setReadOnly(true);
    for (const auto &[field, caption] : kLineColumns)
        DBGridEh_MX->addColumn(QLatin1String(field), QString::fromUtf8(caption));
    DBGridEh_MX->setDataset(&m_lines);
    // The lines grid joins the base window's layout only if that is a vertical box; the stretch of
    // 1 gives it a share of the spare height.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->addWidget(DBGridEh_MX, 1);
    ApplyGridLayout(*DBGridEh_MX, QStringLiteral("TFormXS_CF_BDCF.MX"), QStringLiteral("[DJ][JE]"));
    connect(DBGridEh_MX, &QAbstractItemView::doubleClicked, this,
            [this] { RunGuarded(this, [this] { btnCmdClick(); }); });
    // Hooked up after btnCmd exists, since saleChanged writes to it.
    Rows().AfterScroll = [this](db::Dataset &) { saleChanged(); };
}

void TFormXS_CF_BDCF::tbHZClick()
{
    BusyCursor busy;
    RegistrationFilter filter;
    filter.from = Period()->from();
    filter.to = Period()->to();
    filter.department = Argument(QStringLiteral("department"));
    filter.unregisteredOnly = CheckBox_WDJ->isChecked();
    OpenRegistrationSales(Rows(), filter);
    ApplyGridLayout(*Grid(), QStringLiteral("TFormXS_CF_BDCF.ZB"), Def().costColumns);
    // Called directly because an empty result has no row to move to: the old sale's lines must
    // still be closed and the button disabled.
    saleChanged();
}

void TFormXS_CF_BDCF::saleChanged()
{
    // Fields are read only when there is a current row; without one, the lines are closed and the
    // caption falls back to the one for an unlinked sale.
    const bool shown = Rows().Active() && !Rows().IsEmpty();
    const QString sale = shown ? Rows().FieldByName(QStringLiteral("ID")).AsString() : QString();
    if (shown)
        OpenRegistrationLines(m_lines, sale);
    else
        m_lines.Close();
    btnCmd->setText(RegistrationCommand(shown ? Rows().FieldByName(QStringLiteral("ID_CFD")).AsString() : QString()));
    btnCmd->setEnabled(shown);
}

void TFormXS_CF_BDCF::DBGridEh1DblClick()
{
    btnCmdClick();
}

void TFormXS_CF_BDCF::btnCmdClick()
{
    // Disabling the button does not stop a double click on a grid, so the missing row is tested
    // here as well.
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // Copied out before the work starts, because the search after a success replaces the rows and
    // the number is needed to find the sale again.
    const QString sale = Rows().FieldByName(QStringLiteral("ID")).AsString();
    // The picker runs inside RegisterPrescription with this window as its owner. Without a chooser
    // the empty result ends as Cancelled, and the window stays as it was with no message.
    const RegistrationOutcome outcome = RegisterPrescription(MainDb(), sale, [this](const QString &customer) {
        return m_choose ? m_choose(this, customer) : QString();
    });
    switch (outcome.status) {
    case RegistrationOutcome::Status::Cancelled:
        return;
    case RegistrationOutcome::Status::Failed:
        ShowMsgBoxWithReason(this, QStringLiteral("操作失败！"), outcome.reason, kCaption, MB_OK | MB_ICONWARNING);
        return;
    case RegistrationOutcome::Status::Registered:
        break;
    }
    ShowMsgBox(this, QStringLiteral("操作成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    // The sale shown again with its new link; under "仅显示未登记单据" it leaves the list.
    const int row = Rows().RecNo();
    // The row number had to be read before this call, which reloads the list.
    tbHZClick();
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // If the sale has left the list, the cursor stays at the same position, capped at the new
    // count. Registering row 5 of 5 leaves 4 rows, so min(5, 4) selects row 4; after row 2 of 5,
    // row 2 is now the following sale.
    if (!Rows().Locate(QStringLiteral("ID"), {sale}))
        Rows().SetRecNo(std::min(row, Rows().RecordCount()));
    // Brings the lines and the caption in line with the row finally chosen, whether or not the
    // move above triggered the callback.
    saleChanged();
}

} // namespace lumora::retail
