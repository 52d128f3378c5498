/*
 * Reports the drugs sold on prescription, one row per drug, from audited slips joined to their
 * prescription records. PrescriptionSalesDef holds the single statement and its filters, and
 * TFormXS103 adds five editable boxes whose texts collectArguments hands over under the argument
 * names those filters use. PrescriptionStaff supplies the names offered for prescribers and
 * dispensers, and these lists are refilled when the department changes. The lists are suggestions:
 * the report is filtered by the text in the box.
 */
#include "reports/sales/prescription_sales.h"

#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/lists/lookups.h"
#include "platform/db/connection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSqlQuery>

namespace lumora::reports {

using forms::ListFilter;

namespace {

// The posts whose holders are offered as prescribers and as dispensers.
const QString kDoctorPost = QStringLiteral("处方开据岗");
const QString kDispenserPost = QStringLiteral("处方调配岗");

// Reads one list out of BM_CF, which holds several told apart by BM; XH sets the order in which
// the names are offered.
QStringList optionNames(const QString &list)
{
    QStringList names;
    QSqlQuery q = core::MainDb().query(QStringLiteral("select MC from BM_CF where BM=? order by XH"), {list});
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// An editable box: the list offers names, the text typed is what counts.
QComboBox *nameBox(QWidget *owner, const QString &name)
{
    auto *box = new QComboBox(owner);
    box->setObjectName(name);
    box->setEditable(true);
    // Without this, pressing Enter on a typed name would add it to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(8);
    return box;
}

void refill(QComboBox *box, const QStringList &names)
{
    // Saved first because clear() also empties the edit line.
    const QString typed = box->currentText();
    box->clear();
    box->addItems(names);
    // Filling an empty box selects its first item. The selection is taken back before the typed
    // text is restored, or a box left empty would end up filtering by the first name.
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

} // namespace

ReportDef PrescriptionSalesDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS103");
    d.caption = QStringLiteral("处方销售明细表");
    d.code = QStringLiteral("XS103");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.columns = {PlainColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), db::FieldType::String, 20),
                 PlainColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), db::FieldType::String, 30),
                 PlainColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), db::FieldType::String, 20),
                 PlainColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), db::FieldType::String, 10),
                 PlainColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), db::FieldType::String, 4),
                 AmountColumn(QStringLiteral("XSSL"), QStringLiteral("销售数量")),
                 AmountColumn(QStringLiteral("XSJE"), QStringLiteral("销售金额")),
                 AmountColumn(QStringLiteral("XSCB"), QStringLiteral("销售成本")),
                 AmountColumn(QStringLiteral("XSML"), QStringLiteral("销售毛利")),
                 PlainColumn(QStringLiteral("XSMLL"), QStringLiteral("销售毛利率(%)"), db::FieldType::Float),
                 SortColumn()};
    d.boxes.category = true;
    d.drugPicture = true;

    // The same expression is used for the select list and for "group by", since the drug columns
    // that are not summed must all be grouped. DrugFields() has to name them in the same order, as
    // the fields are taken by position.
    const QString drug = kDrugSelect;
    ReportQuery sales;
    sales.select = QStringLiteral("select ") + drug
                   + QStringLiteral(",sum(M.SL),sum(M.JE),sum(M.XSCB),sum(M.XSML) from XSD_ZB Z,XSD_MX M,CFD_ZB C,BM_YP Y");
    // Only slips whose prescription number finds its record.
    sales.joins = QStringLiteral("Z.ID=M.ID and C.ID=Z.ID_CFD and M.YPBM=Y.BM");
    // The conditions on C compare the whole value with the text of the five boxes, while
    // department and category match by prefix. The constants are the names under which
    // collectArguments stores those texts.
    sales.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                     ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                     ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                     ListFilter::equal(QStringLiteral("C.CFYS"), kPrescriberArgument),
                     ListFilter::equal(QStringLiteral("C.SFYS"), kReviewerArgument),
                     ListFilter::equal(QStringLiteral("C.TPRY"), kDispenserArgument),
                     ListFilter::equal(QStringLiteral("C.CFLX"), kPrescriptionKindArgument),
                     ListFilter::equal(QStringLiteral("C.CFLY"), kPrescriptionSourceArgument),
                     DrugVisibilityFilter()};
    // The period goes by the date of the slip, not by that of the prescription.
    sales.period = QStringLiteral("Z.RQ");
    sales.tail = QStringLiteral("group by ") + drug;
    sales.fields = DrugFields() + QStringList{QStringLiteral("+XSSL"), QStringLiteral("+XSJE"),
                                              QStringLiteral("+XSCB"), QStringLiteral("+XSML")};
    d.statements = {sales};
    // The margin in percent of the sales amount: 50 on sales of 200 gives 25.
    d.rates = {{QStringLiteral("XSMLL"), QStringLiteral("XSML"), QStringLiteral("XSJE")}};
    // The department as the look-up shows it.
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values;
        // Guarded because the window may have no department box; the variable is then left out.
        if (window.DepartmentBox())
            values.insert(QStringLiteral("部门"), window.DepartmentBox()->currentText());
        return values;
    };
    return d;
}

// Names of the employees who hold a post, sorted by department and then by code. An empty
// department or "%" stands for all of them; otherwise the code must match exactly, unlike the
// prefix filter of the report.
QStringList PrescriptionStaff(const QString &post, const QString &department)
{
    db::Connection &db = core::MainDb();
    const core::SqlCondition holds = core::EmployeePostsTest(db.dialect(), post);
    QString sql = QStringLiteral("select MC from BM_YG where ") + holds.sql;
    // The placeholders are filled in order, so the post's values must come before the department,
    // whose condition is appended after theirs.
    QVariantList params = holds.params;
    if (!department.isEmpty() && department != QLatin1String("%")) {
        sql += QStringLiteral(" and BMBM=?");
        params << department;
    }
    sql += QStringLiteral(" order by BMBM,BM");
    QStringList names;
    QSqlQuery q = db.query(sql, params);
    while (q.next())
        names << q.value(0).toString();
    return names;
}

TFormXS103::TFormXS103(QWidget *owner) : ReportWindow(owner, PrescriptionSalesDef())
{
    QHBoxLayout *row = ControlRow();
    int at = 0;
    // Captures the position by reference and moves it on by two, so labels and boxes line up in
    // the order of the calls. The position must be set before the first call: starting at 4, the
    // first label goes to 4, its box to 5 and the next label to 6.
    const auto add = [&](const QString &label, QComboBox *box) {
        row->insertWidget(at++, new QLabel(label, this));
        row->insertWidget(at++, box);
    };
    // After the category box, before the stretch.
    at = row->count() - 1;
    ComboBox_CFYS = nameBox(this, QStringLiteral("ComboBox_CFYS"));
    ComboBox_SFYS = nameBox(this, QStringLiteral("ComboBox_SFYS"));
    ComboBox_TPRY = nameBox(this, QStringLiteral("ComboBox_TPRY"));
    ComboBox_CFLY = nameBox(this, QStringLiteral("ComboBox_CFLY"));
    ComboBox_CFLX = nameBox(this, QStringLiteral("ComboBox_CFLX"));
    add(QStringLiteral("处方医师："), ComboBox_CFYS);
    add(QStringLiteral("审方药师："), ComboBox_SFYS);
    add(QStringLiteral("调配人员："), ComboBox_TPRY);
    add(QStringLiteral("处方来源："), ComboBox_CFLY);
    add(QStringLiteral("处方类型："), ComboBox_CFLX);
    refill(ComboBox_CFLY, optionNames(QStringLiteral("LY")));
    refill(ComboBox_CFLX, optionNames(QStringLiteral("LX")));
    // Called directly because the signal is connected only afterwards; it gives the prescriber and
    // dispenser boxes their first lists.
    DBLookupComboboxEh_BMKeyValueChanged();
    if (DepartmentBox())
        connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
                [this] { core::RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });
}

TFormXS103::~TFormXS103() = default;

// Takes the department's code from the item data, not the name shown. Without a box or a code the
// text is empty and staff of all departments are offered. Names already typed survive the refill,
// even if the new list lacks them, and go on filtering the report.
void TFormXS103::DBLookupComboboxEh_BMKeyValueChanged()
{
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : QString();
    refill(ComboBox_CFYS, PrescriptionStaff(kDoctorPost, department));
    refill(ComboBox_TPRY, PrescriptionStaff(kDispenserPost, department));
}

void TFormXS103::collectArguments()
{
    // The base class gathers its own arguments first; the five below are added to them.
    ReportWindow::collectArguments();
    // The text is read, not the selected index, because a typed name need not be in the list.
    SetArgument(kPrescriberArgument, ComboBox_CFYS->currentText());
    SetArgument(kReviewerArgument, ComboBox_SFYS->currentText());
    SetArgument(kDispenserArgument, ComboBox_TPRY->currentText());
    SetArgument(kPrescriptionKindArgument, ComboBox_CFLX->currentText());
    SetArgument(kPrescriptionSourceArgument, ComboBox_CFLY->currentText());
}

} // namespace lumora::reports
