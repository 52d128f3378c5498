#include "gsp/trade/split_sales.h"

#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/lists/grid_layout.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/printing/export.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "platform/db/connection.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <optional>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");
const QString kSplitsTitle = QStringLiteral("药品拆零记录");
const QString kTraceTitle = QStringLiteral("药品拆零销售记录");

struct TraceField
{
    const char *name;
    db::FieldType type;
    int size;
    const char *label;
    bool shown;
};

const TraceField kTraceFields[] = {
    {"RQ", db::FieldType::DateTime, 0, "单据日期", false},
    {"LX", db::FieldType::Integer, 0, "单据类型", false},
    {"ID", db::FieldType::String, 16, "单据编号", false},
    {"CLRQ", db::FieldType::String, 10, "起拆日期", true},
    {"XSRQ", db::FieldType::String, 10, "销售日期", true},
    {"YPBM", db::FieldType::String, 20, "药品编码", true},
    {"YPMC", db::FieldType::String, 50, "药品名称", true},
    {"TYMC", db::FieldType::String, 50, "通用名称", true},
    {"YPGG", db::FieldType::String, 20, "规格", true},
    {"JXMC", db::FieldType::String, 10, "剂型", true},
    {"SCCJ", db::FieldType::String, 50, "生产厂家", true},
    {"PZWH", db::FieldType::String, 50, "批准文号", true},
    {"SCPH", db::FieldType::String, 20, "生产批号", true},
    {"YXQZ", db::FieldType::DateTime, 0, "有效期至", true},
    {"JLDW", db::FieldType::String, 4, "单位", true},
    {"CLSL", db::FieldType::Float, 0, "拆零数量", true},
    {"XSSL", db::FieldType::Float, 0, "销售数量", true},
    {"KCSL", db::FieldType::Float, 0, "库存数量", true},
    {"SWRQ", db::FieldType::DateTime, 0, "售完日期", true},
    {"CLR", db::FieldType::String, 10, "拆零人", true},
    {"JBR", db::FieldType::String, 10, "经办人", true},
    {"FHR", db::FieldType::String, 10, "复核人", true},
};

const char *const kDrugColumns[] = {"YPBM", "YPMC", "TYMC", "YPGG", "JXMC", "SCCJ", "PZWH", "SCPH", "YXQZ", "JLDW"};

// The document date without its time, as the trace shows it.
QString dayText(const db::Dataset &rows)
{
    return rows.FieldByName(QStringLiteral("RQ")).AsDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

void appendDocument(db::Dataset &trace, const db::Dataset &source, int kind)
{
    const bool split = kind == 0;
    trace.Append();
    trace.FieldByName(QStringLiteral("RQ")).SetValue(source.FieldByName(QStringLiteral("RQ")).Value());
    trace.FieldByName(split ? QStringLiteral("CLRQ") : QStringLiteral("XSRQ")).SetAsString(dayText(source));
    trace.FieldByName(QStringLiteral("LX")).SetAsInteger(kind);
    trace.FieldByName(QStringLiteral("ID")).SetAsString(source.FieldByName(QStringLiteral("ID")).AsString());
    for (const char *column : kDrugColumns) {
        const QString name = QLatin1String(column);
        trace.FieldByName(name).SetValue(source.FieldByName(name).Value());
    }
    trace.FieldByName(split ? QStringLiteral("CLSL") : QStringLiteral("XSSL"))
        .SetAsFloat(source.FieldByName(QStringLiteral("SL")).AsFloat());
    if (split)
        trace.FieldByName(QStringLiteral("CLR")).SetValue(source.FieldByName(QStringLiteral("JBRMC")).Value());
    else
        trace.FieldByName(QStringLiteral("JBR")).SetValue(source.FieldByName(QStringLiteral("JBRMC")).Value());
    trace.FieldByName(QStringLiteral("FHR")).SetValue(source.FieldByName(QStringLiteral("SHR")).Value());
    trace.Post();
}

} // namespace

void PrepareSplitTrace(db::Dataset &trace)
{
    trace.Close();
    if (trace.FieldCount() == 0)
        for (const TraceField &f : kTraceFields) {
            db::Field &field = trace.AddField(QLatin1String(f.name), f.type, f.size, f.type == db::FieldType::Float ? 4 : 0);
            field.SetDisplayLabel(QString::fromUtf8(f.label));
            field.SetVisible(f.shown);
        }
    trace.CreateDataSet();
}

void TraceSplitSales(db::Connection &connection, db::Dataset &split, db::Dataset &trace)
{
    trace.SetSort({});
    trace.EmptyDataSet();
    if (!split.Active() || split.IsEmpty())
        return;
    appendDocument(trace, split, 0);

    db::Dataset sales(&connection);
    sales.SetSQL(QStringLiteral("select Z.ID,Z.RQ,M.YPBM,M.YPMC,Y.TYMC,M.YPGG,M.JXMC,M.SCCJ,Y.PZWH,M.SCPH,M.YXQZ,M.JLDW,"
                                "M.SL,Z.JBRMC,Z.SHR from XSD_ZB Z,XSD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and "
                                "Z.SH=? and Z.BMBM=? and Z.RQ>=? and M.YPBM=? and M.SCPH=? and M.SL<=?"));
    sales.SetParams({QStringLiteral("T"), split.FieldByName(QStringLiteral("BMBM")).AsString(),
                     split.FieldByName(QStringLiteral("RQ")).AsDateTime(), split.FieldByName(QStringLiteral("YPBM")).AsString(),
                     split.FieldByName(QStringLiteral("SCPH")).AsString(), split.FieldByName(QStringLiteral("SL")).AsFloat()});
    sales.Open();
    for (sales.First(); !sales.Eof(); sales.Next())
        appendDocument(trace, sales, 1);
    sales.Close();
    trace.SetSort(QStringLiteral("YPBM;RQ;LX;ID"));

    // The balance in whole units, in the trace's order.
    double balance = 0;
    for (trace.First(); !trace.Eof(); trace.Next()) {
        const bool splitRow = trace.FieldByName(QStringLiteral("LX")).AsInteger() == 0;
        const double units = roundHalfEven(
            trace.FieldByName(splitRow ? QStringLiteral("CLSL") : QStringLiteral("XSSL")).AsFloat(), 0);
        balance += splitRow ? units : -units;
        if (balance != 0) {
            trace.FieldByName(QStringLiteral("KCSL")).SetAsFloat(balance);
        } else {
            const QDate soldOut = QDate::fromString(trace.FieldByName(QStringLiteral("XSRQ")).AsString(), QStringLiteral("yyyy-MM-dd"));
            trace.FieldByName(QStringLiteral("SWRQ")).SetValue(soldOut.isValid() ? QVariant(soldOut) : QVariant());
        }
        if (trace.State() != db::DatasetState::Browse)
            trace.Post();
    }
    // Sales beyond the split's units came from another opened pack.
    for (int at = trace.RecordCount(); at >= 1; --at) {
        trace.SetRecNo(at);
        const db::Field &left = trace.FieldByName(QStringLiteral("KCSL"));
        if (!left.IsNull() && left.AsFloat() < 0)
            trace.Delete();
    }
    trace.First();
}

forms::ListWindowDef SplitSalesDef()
{
    const auto kDate = db::FieldType::DateTime;
    forms::ListWindowDef d;
    d.formName = QStringLiteral("TFormGSP_YPCLXSJL_List");
    d.caption = kTraceTitle;
    d.title = kSplitsTitle;
    d.modal = false;
    d.searchAtOnce = false;
    d.period = forms::ListPeriod::Today;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.department.noClinics = false;
    d.conditionCode = QStringLiteral("GSP_YP");
    d.columns = {forms::LiteralColumn("BMMC", "部门"),
                 forms::LiteralColumn("ID", "拆零单号"),
                 forms::LiteralColumn("RQ", "起拆日期", kDate),
                 forms::LiteralColumn("YPBM", "药品编码"),
                 forms::LiteralColumn("YPMC", "药品名称"),
                 forms::LiteralColumn("YPGG", "规格"),
                 forms::LiteralColumn("JXMC", "剂型"),
                 forms::LiteralColumn("SCCJ", "生产厂家"),
                 forms::LiteralColumn("PZWH", "批准文号"),
                 forms::LiteralColumn("SCPH", "产品批号"),
                 forms::LiteralColumn("YXQZ", "有效期", kDate, kDay),
                 forms::LiteralColumn("JLDW", "单位"),
                 forms::LiteralColumn("SL", "拆零数量", db::FieldType::Float),
                 forms::LiteralColumn("JBRMC", "拆零人"),
                 forms::LiteralColumn("SHR", "复核人"),
                 forms::ListColumn{.field = QStringLiteral("BMBM")},
                 forms::ListColumn{.field = QStringLiteral("TYMC")}};
    forms::ListQuery q;
    q.select = QStringLiteral("select Z.BMMC,Z.ID,Z.RQ,M.YPBM,M.YPMC,M.YPGG,M.JXMC,M.SCCJ,Y.PZWH,M.SCPH,M.YXQZ,M.JLDW,M.SL,"
                              "Z.JBRMC,Z.SHR,Z.BMBM,Y.TYMC from CLD_ZB Z,CLD_MX M,BM_YP Y");
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    q.filters << forms::ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")})
              << forms::ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"), true)
              // Hidden drugs never, whatever the operator's rights.
              << forms::ListFilter::fixed(QStringLiteral("(Y.BJ is null or Y.BJ<>?)"), {QStringLiteral("*")});
    q.period = QStringLiteral("Z.RQ");
    d.queries = {q};
    d.sortByTitle = false;
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExit;
    return d;
}

TFormGSP_YPCLXSJL_List::TFormGSP_YPCLXSJL_List(QWidget *owner)
    : forms::ListWindow(owner, SplitSalesDef()), m_trace(&MainDb())
{
    setObjectName(QStringLiteral("TFormGSP_YPCLXSJL_List"));
    PrepareSplitTrace(m_trace);

    // The split list above, the trace below, each with its own export, print and format.
    const auto bar = [this](QWidget *parent, const QString &caption, const QString &hint, const char *suffix,
                            QPushButton *&exportButton, QPushButton *&printButton, QPushButton *&formatButton) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, parent));
        if (!hint.isEmpty())
            row->addWidget(new QLabel(hint, parent));
        row->addStretch();
        const auto button = [parent, row, suffix](const char *name, const QString &text) {
            auto *b = new QPushButton(text, parent);
            b->setObjectName(QLatin1String(name) + QLatin1String(suffix));
            b->setAutoDefault(false);
            row->addWidget(b);
            return b;
        };
        exportButton = button("btExport", QStringLiteral("导出"));
        printButton = button("btPrint", QStringLiteral("打印"));
        formatButton = button("btFormat", QStringLiteral("格式"));
        return row;
    };
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *upper = new QWidget(split);
    auto *upperRows = new QVBoxLayout(upper);
    upperRows->setContentsMargins(0, 0, 0, 0);
    upperRows->addLayout(bar(upper, kSplitsTitle, QStringLiteral("双击当前行 => 汇总拆零销售记录"), "1", btExport1, btPrint1,
                             btFormat1));
    delete layout()->replaceWidget(Grid(), split);
    upperRows->addWidget(Grid(), 1);
    auto *lower = new QWidget(split);
    auto *lowerRows = new QVBoxLayout(lower);
    lowerRows->setContentsMargins(0, 0, 0, 0);
    lowerRows->addLayout(bar(lower, kTraceTitle, QString(), "2", btExport2, btPrint2, btFormat2));
    DBGridEh2 = new ui::DataGrid(lower);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setReadOnly(true);
    DBGridEh2->setDataset(&m_trace);
    lowerRows->addWidget(DBGridEh2, 1);
    split->addWidget(upper);
    split->addWidget(lower);

    connect(btExport1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { ExportSplits(); }); });
    connect(btPrint1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { PrintSplits(); }); });
    connect(btFormat1, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OpenPrintFormatSetup(QStringLiteral("GSP"), QStringLiteral("YPCLJL"), this); }); });
    connect(btExport2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { ExportTrace(); }); });
    connect(btPrint2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { PrintTrace(); }); });
    connect(btFormat2, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { OpenPrintFormatSetup(QStringLiteral("GSP"), QStringLiteral("YPCLXSJL"), this); }); });

    // The trace belongs to the line it was made for: any other move of the list empties it.
    Rows().AfterScroll = [this](db::Dataset &) {
        if (!m_keepTrace && m_trace.Active() && !m_trace.IsEmpty())
            m_trace.EmptyDataSet();
    };
}

TFormGSP_YPCLXSJL_List::~TFormGSP_YPCLXSJL_List()
{
    Rows().AfterScroll = nullptr;
}

void TFormGSP_YPCLXSJL_List::DBGridEh1DblClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    {
        const ui::DataGrid::LayoutUpdate frozen(*DBGridEh2);
        TraceSplitSales(MainDb(), Rows(), m_trace);
    }
    ApplyGridLayout(*DBGridEh2, QString());
    for (const char *field : {"YXQZ", "SWRQ"})
        if (ui::DataGridColumn *c = DBGridEh2->columnByField(QLatin1String(field)))
            c->setDisplayFormat(kDay);
}

void TFormGSP_YPCLXSJL_List::withSplitsKept(const std::function<void()> &action)
{
    if (!Rows().Active())
        return;
    const int at = Rows().RecNo();
    m_keepTrace = true;
    try {
        action();
    } catch (...) {
        if (at > 0)
            Rows().SetRecNo(at);
        m_keepTrace = false;
        throw;
    }
    if (at > 0)
        Rows().SetRecNo(at);
    m_keepTrace = false;
}

void TFormGSP_YPCLXSJL_List::ExportSplits()
{
    withSplitsKept([this] { tbDCClick(); });
}

void TFormGSP_YPCLXSJL_List::PrintSplits()
{
    withSplitsKept([this] { print(Rows(), QStringLiteral("YPCLJL"), kSplitsTitle); });
}

void TFormGSP_YPCLXSJL_List::ExportTrace()
{
    ExportToExcel(*DBGridEh2, kTraceTitle, QStringLiteral("黑体"), 18, this);
}

void TFormGSP_YPCLXSJL_List::PrintTrace()
{
    print(m_trace, QStringLiteral("YPCLXSJL"), kTraceTitle);
}

void TFormGSP_YPCLXSJL_List::print(db::Dataset &rows, const QString &shortName, const QString &title)
{
    // Resolved at the moment of printing: a template set up meanwhile counts.
    QString file;
    bool preview = false;
    try {
        ResolveGspPrintFormat(file, preview, shortName, nullptr);
    } catch (const std::exception &) {
        file.clear(); // an unreadable template prints as the plain table
    }
    if (file.isEmpty()) {
        PrintDataSet(title, QString(), QStringLiteral("制表日期：") + BusinessDate().toString(QStringLiteral("yyyy-MM-dd")), rows, 9,
                     true, 1, 0, this);
        return;
    }
    QVariantMap values{
        {QStringLiteral("起始日期"), DateFrom()->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")},
        {QStringLiteral("截止日期"), DateTo()->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59")},
        {QStringLiteral("部门"), DepartmentBox() ? DepartmentBox()->currentText().trimmed() : QString()}};
    report::ReportEngine engine(report::ReportTemplate::fromFile(file));
    engine.registerDataset(QStringLiteral("SQL_1"), &rows);
    engine.setVariableResolver([values](const QString &name) -> std::optional<QString> {
        if (!values.contains(name))
            return std::nullopt;
        return values.value(name).toString();
    });
    rows.First();
    if (ShowOrPrintReport(engine.layout(), preview, this) == ReportOutput::Printed)
        ShowMsgBox(this, QStringLiteral("打印完成！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

} // namespace lumora::gsp
