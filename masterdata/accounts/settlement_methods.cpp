/*
 * Edits the BM_JSFS rows in a grid where each settlement method can carry a default account from
 * BM_KM. A second, read-only dataset, m_accounts, feeds both the account column's pick list and
 * the look-up that turns an account code into an ID and full name. An account reaches a row in two
 * ways: a change of KMBM runs accountCodeChanged, and a double click runs the account picker.
 * m_settingAccount keeps the picker's write from starting the look-up as well.
 */
#include "masterdata/accounts/settlement_methods.h"

#include "core/trade/chart_rules.h"
#include "core/dm.h"
#include "core/pickers/pickers.h"
#include "platform/ui/data_grid.h"

namespace lumora::masterdata {

namespace {

// The kind without an account of its own: the payment is split over several methods.
constexpr int kSeveralAccounts = 9;

} // namespace

TFormZL_JSFS::TFormZL_JSFS(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_JSFS"), QStringLiteral("结算方式"), false, parent),
      m_accounts(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    // Every account below the classes, each name indented by its level.
    m_accounts.SetSQL(QStringLiteral("select ID,BM,MC,QC,CC from BM_KM where CC>=0 order by BM"));
    m_accounts.SetReadOnly(true);
    m_accounts.AddCalculatedField(QStringLiteral("XS"), db::FieldType::String, 80);
    // One space follows the code, then two more per level: code 1001001 at level 1 gets three
    // spaces before its name. qMax keeps the repeat count from going below zero.
    m_accounts.OnCalcFields = [](db::Dataset &ds) {
        const int level = qMax(0, ds.FieldByName(QStringLiteral("CC")).AsInteger());
        ds.FieldByName(QStringLiteral("XS"))
            .SetAsString(ds.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char(' ')
                         + QString(2 * level, QLatin1Char(' ')) + ds.FieldByName(QStringLiteral("MC")).AsString());
    };
    m_accounts.Open();

    setTable(QStringLiteral("BM_JSFS"));
    core::ListEditor &editor = Editor();
    editor.CodePattern = QStringLiteral("1");
    editor.CodeParent = [] { return QString(); };
    // A new row starts with kind 0, so the required check on LX only stops a row whose kind was
    // emptied afterwards.
    editor.NewRowDefaults = [](db::Dataset &ds) { ds.FieldByName(QStringLiteral("LX")).SetAsInteger(0); };
    editor.addRequired(QStringLiteral("LX"), QStringLiteral("结算方式类型"), core::kRowNotFilledShort);
    editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    // A row switched to kind 9 loses the account it was given earlier. The null test comes first
    // so that an empty kind is not read as a number.
    editor.CompleteRow = [](db::Dataset &ds) {
        if (!ds.FieldByName(QStringLiteral("LX")).IsNull()
            && ds.FieldByName(QStringLiteral("LX")).AsInteger() == kSeveralAccounts)
            core::ClearSettlementAccount(ds);
    };

    List().AddCalculatedField(QStringLiteral("LXMC"), db::FieldType::String, 20);
    List().OnCalcFields = [](db::Dataset &ds) {
        const db::Field &kind = ds.FieldByName(QStringLiteral("LX"));
        ds.FieldByName(QStringLiteral("LXMC"))
            .SetAsString(kind.IsNull() ? QString() : core::GetPaymentKindName(kind.AsString()));
    };

    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_LAYOUT | TB_EXIT);
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 40);
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 120);
        ui::DataGridColumn &account =
            Grid()->addColumn(QStringLiteral("KMBM"), QStringLiteral("默认结算帐户(会计科目)|科目编码"), 160);
        account.setPickList(&m_accounts, QStringLiteral("BM"), QStringLiteral("XS"));
        account.setVisible(false);
        ui::DataGridColumn &fullName =
            Grid()->addColumn(QStringLiteral("KMQC"), QStringLiteral("默认结算帐户(会计科目)|科目全称"), 200);
        fullName.setReadOnly(true);
        fullName.setVisible(false);
        Grid()->addColumn(QStringLiteral("LX"), QStringLiteral("结算方式类型|编码"), 60)
            .setPickItems(core::GetPaymentKindCodes().split(QLatin1Char(',')), true);
        Grid()->addColumn(QStringLiteral("LXMC"), QStringLiteral("结算方式类型|名称"), 90).setReadOnly(true);
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    applyGridLayout();
    connect(Grid(), &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });
    // Comes after the table, editor rules and columns are set. Called from this constructor, it
    // can reach this class's overrides, which a virtual call from the base constructor could not.
    start();
}

void TFormZL_JSFS::AfterLoad()
{
    // The handler is attached once. While the list is closed the flag stays unset, so a later load
    // can still attach it.
    if (m_fieldRules || !List().Active())
        return;
    m_fieldRules = true;
    List().FieldByName(QStringLiteral("KMBM")).OnChange = [this](db::Field &code) { accountCodeChanged(code); };
}

void TFormZL_JSFS::accountCodeChanged(db::Field &code)
{
    if (m_settingAccount)
        return;
    // A match yields two values, ID and QC. An empty code, or one without a match, clears the
    // account instead of keeping the old one.
    const QVariant found =
        m_accounts.Lookup(QStringLiteral("BM"), {code.AsString()}, QStringLiteral("ID;QC"));
    const QVariantList values = found.toList();
    if (code.IsNull() || values.size() != 2) {
        core::SetSettlementAccount(code.DataSet(), QString(), QString(), false);
        return;
    }
    core::SetSettlementAccount(code.DataSet(), values.at(0).toString(), values.at(1).toString(), false);
}

bool TFormZL_JSFS::GridDblClick()
{
    if (!List().Active() || List().IsEmpty())
        return false;
    try {
        QStringList path;
        QString fullName, auxKind;
        if (!core::ChooseAccountPath(QStringLiteral("1"), path, fullName, auxKind))
            return false;
        // The picker's account is taken whole; the code column's own look-up would repeat it.
        m_settingAccount = true;
        // Path parts 1002 and 1002001 become "1002,1002001".
        core::SetSettlementAccount(List(), path.join(QLatin1Char(',')), fullName, true);
        m_settingAccount = false;
    } catch (const std::exception &e) {
        // An exception skips the reset above. If the flag stayed set, accountCodeChanged would
        // ignore every later code.
        m_settingAccount = false;
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
        return false;
    }
    return true;
}

} // namespace lumora::masterdata
