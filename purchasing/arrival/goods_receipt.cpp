/*
 * Builds the goods receipt form: transport details in the header, three conclusions with remarks
 * in the footer, and two temperature boxes in the toolbar. Header and footer controls are bound to
 * fields of SQL_ZB, while the temperature boxes are bound to nothing and write their value into
 * every line of SQL_MX when editing ends. New documents start with favourable conclusions. A cited
 * purchase order reaches the lines through FillOrderLine, which the base class calls for each
 * order row.
 */
#include "purchasing/arrival/goods_receipt.h"

#include "core/dm.h"
#include "platform/ui/messages.h"
#include "purchasing/kinds.h"
#include "purchasing/arrival/rejection_report.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Controls with this tag close once the receipt is audited; tag 0 keeps a control open.
constexpr int kHeaderTag = 9;

// The width is the greatest number of characters the field accepts, not a size on screen.
QLineEdit *lineEdit(QWidget *parent, const char *name, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(width);
    return edit;
}

// With editable false the user can only pick one of the items; with true the items are suggestions
// and other text may be typed.
QComboBox *choice(QWidget *parent, const char *name, const QStringList &items, bool editable)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(editable);
    combo->addItems(items);
    return combo;
}

} // namespace

TFormCG_SHD::TFormCG_SHD(QWidget *parent)
    : ArrivalForm(PurchasingKind(QStringLiteral("SHD")),
                  QStringLiteral("根据GSP要求，必须先采购才能收货！\r正确的操作方法是：点击[参考]，选择相应的[采购订货单]。"),
                  parent)
{
    // The controls have to exist before any document event arrives, because DocumentClosed uses
    // the temperature boxes directly. FormCreate therefore comes last, after controls and columns.
    buildControls();
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, true},    {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},       {"SL", "数量", 70, true, true},
        {"YJ", "原价", 70, true, false},         {"YJ_HS", "含税原价", 70, true, false},
        {"ZK", "折扣(%)", 60, true, false},      {"DJ", "单价", 70, true, true},
        {"DJ_HS", "含税单价", 70, true, false},  {"JE", "金额", 80, true, true},
        {"RT", "税率(%)", 60, true, false},      {"SE", "税额", 70, true, false},
        {"HJ", "价税合计", 80, true, false},     {"JS", "整件数", 60, true, true},
        {"SS", "散装数", 60, true, true},        {"QYWD", "起运温度", 70, true, true},
        {"DHWD", "到货温度", 70, true, true},    {"PFJ", "批发价", 70, true, true},
        {"LSJ", "零售价", 70, true, true},       {"HYJ", "会员价", 70, true, true},
        {"BZ", "备注", 120, true, true},
    });
    FormCreate();
}

TFormCG_SHD::~TFormCG_SHD() = default;

void TFormCG_SHD::buildControls()
{
    QGridLayout *header = HeaderLayout();
    DBEdit_YSDW = lineEdit(Panel_Header, "DBEdit_YSDW", 50);
    DBEdit_FHDD = lineEdit(Panel_Header, "DBEdit_FHDD", 50);
    DBComboBox_YSGJ = choice(Panel_Header, "DBComboBox_YSGJ",
                             {QStringLiteral("厢式货车"), QStringLiteral("保温箱"), QStringLiteral("冷藏箱"),
                              QStringLiteral("冷藏车")},
                             true);
    DBEdit_QYSJ = lineEdit(Panel_Header, "DBEdit_QYSJ", 19);
    DBEdit_DHSJ = lineEdit(Panel_Header, "DBEdit_DHSJ", 19);
    const struct
    {
        const char *caption;
        QWidget *control;
        int row, column;
    } places[] = {{"运输单位：", DBEdit_YSDW, 1, 0}, {"发货地点：", DBEdit_FHDD, 1, 2},
                  {"运输工具：", DBComboBox_YSGJ, 1, 4}, {"起运时间：", DBEdit_QYSJ, 2, 0},
                  {"到货时间：", DBEdit_DHSJ, 2, 2}};
    // Each entry takes two grid cells, the label at its column and the control one to the right,
    // so entries in a row start at 0, 2 and 4. A new entry must keep that step or it will overlap
    // its neighbour.
    for (const auto &p : places) {
        header->addWidget(new QLabel(QString::fromUtf8(p.caption), Panel_Header), p.row, p.column);
        header->addWidget(p.control, p.row, p.column + 1);
        SetControlTag(p.control, kHeaderTag);
    }
    BindHeaderEdit(DBEdit_YSDW, QStringLiteral("YSDW"));
    BindHeaderEdit(DBEdit_FHDD, QStringLiteral("FHDD"));
    BindHeaderChoice(DBComboBox_YSGJ, QStringLiteral("YSGJ"));
    BindHeaderEdit(DBEdit_QYSJ, QStringLiteral("QYSJ"));
    BindHeaderEdit(DBEdit_DHSJ, QStringLiteral("DHSJ"));

    const QStringList matches{QStringLiteral("相符"), QStringLiteral("不相符")};
    const QStringList passes{QStringLiteral("合格"), QStringLiteral("不合格")};
    DBComboBox_SHTX_JL = choice(Panel_Footer, "DBComboBox_SHTX_JL", matches, false);
    DBComboBox_YSGJ_JL = choice(Panel_Footer, "DBComboBox_YSGJ_JL", passes, false);
    DBComboBox_DHYP_JL = choice(Panel_Footer, "DBComboBox_DHYP_JL", passes, false);
    DBEdit_SHTX_BZ = lineEdit(Panel_Footer, "DBEdit_SHTX_BZ", 50);
    DBEdit_YSGJ_BZ = lineEdit(Panel_Footer, "DBEdit_YSGJ_BZ", 50);
    DBEdit_DHYP_BZ = lineEdit(Panel_Footer, "DBEdit_DHYP_BZ", 50);
    QGridLayout *footer = FooterLayout();
    const struct
    {
        const char *caption, *conclusion, *remark;
        QComboBox *list;
        QLineEdit *edit;
    } conclusions[] = {{"随货同行：", "SHTX_JL", "SHTX_BZ", DBComboBox_SHTX_JL, DBEdit_SHTX_BZ},
                       {"运输工具：", "YSGJ_JL", "YSGJ_BZ", DBComboBox_YSGJ_JL, DBEdit_YSGJ_BZ},
                       {"到货药品：", "DHYP_JL", "DHYP_BZ", DBComboBox_DHYP_JL, DBEdit_DHYP_BZ}};
    // The counter runs on across all conclusions. Each one uses three cells (label, list, remark),
    // so after three of them it stands at 9, which is where the rejection report button goes.
    int column = 0;
    for (const auto &c : conclusions) {
        footer->addWidget(new QLabel(QString::fromUtf8(c.caption), Panel_Footer), 1, column++);
        footer->addWidget(c.list, 1, column++);
        footer->addWidget(c.edit, 1, column++);
        // The conclusions stay open on an audited receipt, their remarks do not.
        SetControlTag(c.list, 0);
        SetControlTag(c.edit, kHeaderTag);
        BindHeaderChoice(c.list, QLatin1String(c.conclusion));
        BindHeaderEdit(c.edit, QLatin1String(c.remark));
    }
    // The document's remark stays open after the audit, like the conclusions and unlike their
    // remarks.
    SetControlTag(Edit_BZ, 0);

    btJSBGD = new QPushButton(QStringLiteral("登记<<药品拒收报告单>>(&B)"), Panel_Footer);
    btJSBGD->setObjectName(QStringLiteral("btJSBGD"));
    footer->addWidget(btJSBGD, 1, column);
    connect(btJSBGD, &QPushButton::clicked, this, &TFormCG_SHD::btJSBGDClick);

    Edit_WD1 = new QLineEdit(ToolBar2);
    Edit_WD1->setObjectName(QStringLiteral("Edit_WD1"));
    Edit_WD1->setToolTip(QStringLiteral("起运温度"));
    Edit_WD2 = new QLineEdit(ToolBar2);
    Edit_WD2->setObjectName(QStringLiteral("Edit_WD2"));
    Edit_WD2->setToolTip(QStringLiteral("到货温度"));
    ToolBar2->addSeparator();
    ToolBar2->addWidget(new QLabel(QStringLiteral("起运温度："), ToolBar2));
    ToolBar2->addWidget(Edit_WD1);
    ToolBar2->addWidget(new QLabel(QStringLiteral("到货温度："), ToolBar2));
    ToolBar2->addWidget(Edit_WD2);
    SetControlTag(Edit_WD1, kHeaderTag);
    SetControlTag(Edit_WD2, kHeaderTag);
    // Qt emits editingFinished on Enter and again when the focus leaves, so one entry can arrive
    // twice. The repeat changes nothing, as temperatureEntered skips rows that already hold the
    // value.
    connect(Edit_WD1, &QLineEdit::editingFinished, this, &TFormCG_SHD::Edit_WD1Exit);
    connect(Edit_WD2, &QLineEdit::editingFinished, this, &TFormCG_SHD::Edit_WD2Exit);
}

// The boxes belong to no field, so closing a document does not empty them by itself. A temperature
// left behind could be written into the lines of the next document as soon as its box loses the
// focus.
void TFormCG_SHD::DocumentClosed()
{
    Edit_WD1->clear();
    Edit_WD2->clear();
}

void TFormCG_SHD::DocumentLoaded()
{
    // Only a new document gets defaults; a stored one keeps the conclusions it was saved with.
    if (!HeaderOpen() || !IsNewDocument())
        return;
    SetTextIfDifferent(SQL_ZB, QStringLiteral("SHTX_JL"), QStringLiteral("相符"));
    SetTextIfDifferent(SQL_ZB, QStringLiteral("YSGJ_JL"), QStringLiteral("合格"));
    SetTextIfDifferent(SQL_ZB, QStringLiteral("DHYP_JL"), QStringLiteral("合格"));
}

void TFormCG_SHD::Edit_WD1Exit()
{
    temperatureEntered(Edit_WD1, "QYWD", QStringLiteral("起运温度"));
}

void TFormCG_SHD::Edit_WD2Exit()
{
    temperatureEntered(Edit_WD2, "DHWD", QStringLiteral("到货温度"));
}

// Writes one typed temperature into the given column of all lines, replacing values entered line
// by line. An empty box does nothing, so it cannot be used to clear the column, and an audited or
// closed document is left alone.
void TFormCG_SHD::temperatureEntered(QLineEdit *edit, const char *column, const QString &caption)
{
    const QString typed = edit->text().trimmed();
    if (typed.isEmpty() || !HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    double value = 0;
    // Text that is not a number changes no line, and the focus returns to the box for correction.
    if (!TryParseDecimal(this, typed, caption, value)) {
        edit->setFocus();
        return;
    }
    // Rounding to two decimals comes before the comparison, which uses the same precision: 4.126
    // becomes 4.13, and a row already holding 4.13 is not touched.
    value = roundHalfAway(value, 2);
    const int current = SQL_MX.RecNo();
    for (int row = SQL_MX.RecordCount(); row >= 1; --row) {
        SQL_MX.SetRecNo(row);
        db::Field &f = SQL_MX.FieldByName(QLatin1String(column));
        // Null is tested on its own so that an entered 0 is also stored in rows without a value.
        // Skipping equal rows avoids needless edits.
        if (f.IsNull() || !sameValue(f.AsFloat(), value, 2))
            f.SetAsFloat(value);
    }
    // The last edit is posted before the cursor goes back to the line the user was on. With no
    // lines, current is not positive and the cursor is not moved.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    if (current > 0)
        SQL_MX.SetRecNo(current);
}

void TFormCG_SHD::btJSBGDClick()
{
    // A new report; nothing of the receipt goes into it.
    TFormGSP_YPJSBGD_Add dialog(this, nullptr);
    ui::runModal(dialog);
}

// Copies one order row into the current line; the order's date is not used here. MJSL, YXQX and CB
// have no column in this grid but must still be copied: checkLine reads YXQX and CB at the save to
// decide which of quantity, batch and expiry are required.
void TFormCG_SHD::FillOrderLine(const db::Dataset &row, const QVariant &)
{
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW", "MJSL"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    // What is still to come of the order.
    SQL_MX.FieldByName(QStringLiteral("SL")).SetValue(row.FieldByName(QStringLiteral("WDSL")).Value());
    for (const char *column : {"RT", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "CB", "PFJ", "LSJ", "HYJ"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    // Both calls start from SL, so they come after the quantity, prices, discount and tax rate are
    // in place. Run earlier, they would work from a line only partly filled.
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    bool on = true;
    RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
}

} // namespace lumora::purchasing
