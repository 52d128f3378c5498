/*
 * Offers the insurance drug list for choosing one code. The dialog gives the shared picker its
 * result fields, filter and read-only columns, opens the list and then applies the caller's text.
 * ChooseInsuranceCode runs the dialog and passes the chosen code back through its reference
 * parameter.
 */
#include "masterdata/drugs/insurance_code_picker.h"

#include "platform/ui/data_grid.h"

#include <memory>

namespace lumora::masterdata {

TFormChoiceYbCode::TFormChoiceYbCode(QWidget *owner, const QString &filter) : core::PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormChoiceYbCode"));
    setWindowTitle(QStringLiteral("<<医保药品信息>>选择窗口"));
    setResultFields(QStringLiteral("YbCode"), QStringLiteral("YbName"));
    // The code from its start, name and maker anywhere.
    addLocalFilter({{QStringLiteral("全部"),
                     {{QStringLiteral("YbCode"), true}, {QStringLiteral("YbName"), false}, {QStringLiteral("YbFactory"), false}}}},
                   false);

    const struct
    {
        const char *field;
        const char *title;
    } columns[] = {{"YbCode", "药品编码"}, {"YbName", "药品名称"},  {"YbPackage", "规格"}, {"YbForm", "剂型"},
                   {"YbContent", "含量"},  {"YbFactory", "生产厂家"}, {"YbUnit", "单位"},    {"YbPrice", "国标价"},
                   {"YbType", "药品分类"}, {"YbSpell", "助记码"}};
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        for (const auto &c : columns)
            Grid()->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.title));
    }
    Grid()->setReadOnly(true);
    openList(QStringLiteral("select * from YB_YPXX order by YbCode"));
    // Comes after the filter fields and the list are in place. Blanks around the name would spoil
    // the match, and an empty text leaves the whole list showing.
    setInitialFilter(filter.trimmed());
}

bool ChooseInsuranceCode(const QString &filter, QString &code)
{
    // Cleared before the dialog runs, so a cancelled choice cannot leave the caller's earlier code
    // standing.
    code.clear();
    return core::RunPicker<TFormChoiceYbCode>(std::make_unique<TFormChoiceYbCode>(core::PickerOwner(), filter),
                                              [&code](TFormChoiceYbCode &d) { code = d.ChosenCode(); });
}

} // namespace lumora::masterdata
