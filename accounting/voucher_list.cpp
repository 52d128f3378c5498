/*
 * Shows stored vouchers in two list windows. Each window is described by a definition holding
 * columns, query and named arguments; its class adds controls to the panel, and a search copies
 * their values into the arguments before the base class loads the rows. The viewer reloads
 * whenever another voucher is chosen, while the list waits for its search button. Printing does
 * not use the list's rows beyond the voucher ID: it reads header and lines afresh and lays them
 * out with the template found by resolveTemplate.
 */
#include "accounting/voucher_list.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

namespace lumora::accounting {

using namespace lumora::core;
using documents::FieldText;

namespace {

const QString kCaption = QStringLiteral("提示：");

// A two-decimal amount column whose values are summed in the total row. The caption arrives as a
// narrow literal, hence the UTF-8 conversion.
forms::ListColumn money(const char *field, const char *caption)
{
    return {.field = QLatin1String(field), .caption = QString::fromUtf8(caption), .type = db::FieldType::Float,
            .size = 12, .scale = 2, .total = forms::ListTotal::Sum, .format = QStringLiteral("0.00")};
}

} // namespace

// ---- the viewer -------------------------------------------------------------------------------

forms::ListWindowDef VoucherViewerDef()
{
    // The lines of one voucher. The "voucher" argument is required, and it is matched against the
    // ID of the lines.
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormCX_JZPZ");
    w.caption = QStringLiteral("调阅记账凭证");
    w.size = QSize(760, 360);
    w.columns = {
        {.field = "ZY", .caption = QStringLiteral("摘要"), .size = 50, .total = forms::ListTotal::Caption},
        {.field = "KMBM", .caption = QStringLiteral("科目编码"), .size = 20},
        {.field = "KMQC", .caption = QStringLiteral("科目全称"), .size = 50},
        money("JFJE", "借方金额"),
        money("DFJE", "贷方金额"),
        {.field = "XH", .type = db::FieldType::Integer},
    };
    forms::ListQuery q;
    q.select = QStringLiteral("select ZY,KMBM,KMQC,JFJE,DFJE,XH from JZPZ_MX");
    q.filters = {forms::ListFilter::exact(QStringLiteral("ID"), QStringLiteral("voucher"))};
    w.queries = {q};
    w.requiredArguments = {QStringLiteral("voucher")};
    // XH is selected and declared without a caption because the sort names it. Sorting by title is
    // turned off, so the lines keep their entry order.
    w.sort = QStringLiteral("XH");
    w.sortByTitle = false;
    w.totals = forms::TotalRow::Footer;
    w.buttons = forms::ButtonExit;
    return w;
}

TFormCX_JZPZ::TFormCX_JZPZ(QWidget *owner, const QString &voucherNumber) : ListWindow(owner, VoucherViewerDef())
{
    setObjectName(QStringLiteral("FormCX_JZPZ"));
    ComboBox_ID = new QComboBox(Panel());
    ComboBox_ID->setObjectName(QStringLiteral("ComboBox_ID"));
    ComboBox_ID->setMinimumContentsLength(18);
    // Positions 0 and 1 put the chooser ahead of whatever the base window already placed in the
    // row.
    PanelRow()->insertWidget(0, new QLabel(QStringLiteral("凭证编号："), Panel()));
    PanelRow()->insertWidget(1, ComboBox_ID);
    // The maker's two vouchers of one document, in the order the database gives them.
    QSqlQuery q = FormDM->MainConnection->query(QStringLiteral("select ID from JZPZ_ZB where PZH=?"), {voucherNumber});
    while (q.next())
        ComboBox_ID->addItem(db::convert::toText(q.value(0)));
    // Connected only after the box is filled: adding the first item to an empty combo box changes
    // its current index and would already start a load. The direct call below then makes the one
    // initial load, also when no voucher was found.
    connect(ComboBox_ID, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { ComboBox_IDChange(); }); });
    ComboBox_IDChange();
}

TFormCX_JZPZ::~TFormCX_JZPZ() = default;

std::unique_ptr<TFormCX_JZPZ> TFormCX_JZPZ::CreateForVoucherNumber(QWidget *owner, const QString &voucherNumber)
{
    return std::make_unique<TFormCX_JZPZ>(owner, voucherNumber);
}

void TFormCX_JZPZ::ComboBox_IDChange()
{
    // The argument must be set before tbHZClick, which runs the query with it.
    SetArgument(QStringLiteral("voucher"), ComboBox_ID->currentText());
    tbHZClick();
}

// ---- the list ---------------------------------------------------------------------------------

forms::ListWindowDef VoucherListDef()
{
    // The definition of the voucher list. It opens non-modally with today as the period, and loads
    // nothing until a search is asked for.
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormZW_JzpzQuery");
    w.caption = QStringLiteral("凭证查询");
    w.title = QStringLiteral("记账凭证清单");
    w.modal = false;
    w.period = forms::ListPeriod::Today;
    w.columns = {
        {.field = "ID", .caption = QStringLiteral("凭证编号"), .size = 20},
        {.field = "RQ", .caption = QStringLiteral("编制日期"), .type = db::FieldType::DateTime, .format = "YYYY/MM/DD"},
        {.field = "PZZ", .caption = QStringLiteral("凭证字"), .size = 10},
        {.field = "FJS", .caption = QStringLiteral("附件数量"), .type = db::FieldType::Integer},
        {.field = "ZDR", .caption = QStringLiteral("制单人"), .size = 20},
        {.field = "SHR", .caption = QStringLiteral("审核人"), .size = 20},
        {.field = "DJMC", .caption = QStringLiteral("原始单据|类型"), .size = 20},
        {.field = "DJID", .caption = QStringLiteral("原始单据|编号"), .size = 30},
        {.field = "SH", .caption = QStringLiteral("审核"), .size = 1},
    };
    forms::ListQuery q;
    q.select = QStringLiteral("select ID,RQ,PZZ,FJS,ZDR,SHR,DJMC,DJID,SH from JZPZ_ZB");
    // The word exactly as chosen: "记" is not "记帐".
    q.filters = {forms::ListFilter::equal(QStringLiteral("PZZ"), QStringLiteral("word")),
                 forms::ListFilter::equal(QStringLiteral("SH"), QStringLiteral("state"))};
    // The chosen period is applied to the voucher date, not to the date of the source document.
    q.period = QStringLiteral("RQ");
    w.queries = {q};
    w.sort = QStringLiteral("RQ;ID");
    w.buttons = forms::ButtonSearch | forms::ButtonExit;
    w.searchAtOnce = false;
    // Opens the source by the type name and number stored in the voucher's header, DJMC and DJID.
    w.drillDown = [](forms::ListWindow &list) {
        // A voucher entered by hand has no source.
        admin::OpenDocumentForm(&list, FieldText(list.Rows(), "DJMC"), FieldText(list.Rows(), "DJID"));
    };
    return w;
}

// The filter controls have no handlers of their own; tbHZClick reads them when a search runs. The
// template is resolved here so that the first print already has one.
TFormZW_JzpzQuery::TFormZW_JzpzQuery(QWidget *owner) : ListWindow(owner, VoucherListDef())
{
    setObjectName(QStringLiteral("FormZW_JzpzQuery"));
    Grid()->setToolTip(QStringLiteral("双击 － 打开原始单据"));
    ComboBox_PZZ = new QComboBox(Panel());
    ComboBox_PZZ->setObjectName(QStringLiteral("ComboBox_PZZ"));
    ComboBox_PZZ->setEditable(true);
    ComboBox_PZZ->addItems({QString(), QStringLiteral("记"), QStringLiteral("收"), QStringLiteral("付"), QStringLiteral("转")});
    // Wide enough for a typed word such as the generated vouchers' "记帐".
    ComboBox_PZZ->setMinimumContentsLength(4);
    // With this policy the minimum contents length decides the width, instead of the longest item,
    // which is a single character.
    ComboBox_PZZ->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *state = new QGroupBox(QStringLiteral("凭证状态"), Panel());
    auto *states = new QHBoxLayout(state);
    rbAll = new QRadioButton(QStringLiteral("全部"), state);
    rbAudited = new QRadioButton(QStringLiteral("已审核"), state);
    rbUnaudited = new QRadioButton(QStringLiteral("未审核"), state);
    for (QRadioButton *b : {rbAll, rbAudited, rbUnaudited})
        states->addWidget(b);
    rbAll->setChecked(true);
    tbPrint = new QPushButton(QStringLiteral("打印[&P]"), Panel());
    tbPrintFormat = new QPushButton(QStringLiteral("格式[&G]"), Panel());
    tbDC = new QPushButton(QStringLiteral("导出[&O]"), Panel());
    tbPrint->setObjectName(QStringLiteral("tbPrint"));
    tbPrintFormat->setObjectName(QStringLiteral("tbPrintFormat"));
    tbDC->setObjectName(QStringLiteral("tbDC"));
    PanelRow()->addWidget(new QLabel(QStringLiteral("凭证字："), Panel()));
    PanelRow()->addWidget(ComboBox_PZZ);
    PanelRow()->addWidget(state);
    for (QPushButton *b : {tbPrint, tbPrintFormat, tbDC})
        PanelRow()->addWidget(b);
    connect(tbPrint, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });
    connect(tbPrintFormat, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintFormatClick(); }); });
    connect(tbDC, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbExportClick(); }); });

    // The lookup may give null, so both columns are tested before use.
    ui::DataGridColumn *number = Grid()->columnByField(QStringLiteral("ID"));
    if (number)
        number->setAlwaysShowEditButton(true);
    // T and F are the values WriteVouchers stores in SH, shown here as a tick.
    if (ui::DataGridColumn *audited = Grid()->columnByField(QStringLiteral("SH")))
        audited->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    connect(Grid(), &ui::DataGrid::editButtonClicked, this, [this](int, int) { RunGuarded(this, [this] { OpenVoucher(); }); });
    resolveTemplate();
}

TFormZW_JzpzQuery::~TFormZW_JzpzQuery() = default;

// Refreshes the template file and the preview choice together. A failed lookup leaves the file
// name empty, which tbPrintClick takes as nothing to print with, so the list still opens without a
// template.
void TFormZW_JzpzQuery::resolveTemplate()
{
    try {
        ResolveDocPrintFormat(m_printFile, m_preview, QStringLiteral("JZPZ"));
    } catch (const std::exception &) {
        m_printFile.clear();
    }
}

void TFormZW_JzpzQuery::tbHZClick()
{
    // Spaces around a typed word are trimmed, because the word is compared as a whole.
    SetArgument(QStringLiteral("word"), ComboBox_PZZ->currentText().trimmed());
    // Maps the three buttons to the stored flag: audited gives T, unaudited gives F, and all gives
    // an empty argument.
    SetArgument(QStringLiteral("state"), rbAudited->isChecked()     ? QStringLiteral("T")
                                         : rbUnaudited->isChecked() ? QStringLiteral("F")
                                                                    : QString());
    ListWindow::tbHZClick();
}

void TFormZW_JzpzQuery::OpenVoucher()
{
    // Without this test the ID would be read from a dataset that has no current row.
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    admin::OpenDocumentForm(this, QStringLiteral("记账凭证"), FieldText(Rows(), "ID"));
}

void TFormZW_JzpzQuery::tbPrintFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("DJ"), QStringLiteral("JZPZ"), this);
    // The setup may have changed the format, so the template is looked up again for the next
    // print.
    resolveTemplate();
}

void TFormZW_JzpzQuery::tbExportClick()
{
    // CheckDocumentRight returns true when the action must stop, so a true result ends the export.
    if (!Rows().Active() || CheckDocumentRight(QStringLiteral("JZPZ"), QStringLiteral("Export")))
        return;
    tbDCClick();
}

// Prints or previews one voucher by its ID. Both datasets are registered by address and live in
// this function, so the layout has to be produced before it returns.
void TFormZW_JzpzQuery::printVoucher(const QString &id)
{
    db::Connection &c = *FormDM->MainConnection;
    db::Dataset header(&c), lines(&c);
    header.SetSQL(QStringLiteral("select * from JZPZ_ZB where ID=?"));
    header.SetParams({id});
    header.Open();
    lines.SetSQL(QStringLiteral("select * from JZPZ_MX where ID=? order by XH"));
    lines.SetParams({id});
    lines.Open();
    // The debit total is added up here because the header stores none; it is handed to the
    // resolver for the template's variables.
    double debit = 0;
    for (lines.First(); !lines.Eof(); lines.Next())
        debit += documents::FieldNumber(lines, "JFJE");
    // The summing loop leaves the cursor past the last line. It goes back to the first before the
    // report engine gets the dataset.
    lines.First();
    report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
    // The names under which a template refers to the header and to the lines.
    engine.registerDataset(QStringLiteral("SQL_ZB"), &header);
    engine.registerDataset(QStringLiteral("SQL_MX"), &lines);
    engine.setVariableResolver(PrintVariableResolver(&header, &lines, QStringLiteral("记账凭证"), debit));
    ShowOrPrintReport(engine.layout(), m_preview, this);
}

void TFormZW_JzpzQuery::tbPrintClick()
{
    // Tested from left to right: without a template the right is not even asked for, and the rows
    // are looked at last.
    if (m_printFile.isEmpty() || CheckDocumentRight(QStringLiteral("JZPZ"), QStringLiteral("Print")) || !Rows().Active()
        || Rows().IsEmpty())
        return;
    db::Dataset &rows = Rows();
    const int first = rows.RecNo();
    int printed = 0;
    // Starting on row 3 of 5, row 3 prints at once and a question precedes rows 4 and 5. The
    // cursor moves before the question, so the voucher asked about is the current one.
    for (int row = first; row <= rows.RecordCount(); ++row) {
        rows.SetRecNo(row);
        if (printed > 0
            && ShowMsgBox(this, QStringLiteral("继续打印下一张凭证吗?"), kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            // The cursor stays on the last voucher printed.
            rows.SetRecNo(row - 1);
            return;
        }
        printVoucher(FieldText(rows, "ID"));
        ++printed;
    }
    // A single voucher ends without a message. Declining a question returns earlier and skips it
    // as well.
    if (printed >= 2)
        ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

} // namespace lumora::accounting
