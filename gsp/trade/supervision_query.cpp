/*
 * Lists the document lines that scanned one supervision code and opens the document behind a row
 * on a double click. queryDef holds the window as data: columns, joined statement, code filter and
 * double-click action; TFormGSP_JgmQuery adds the box for the code. A search trims the box, hands
 * the code over as the argument the filter binds, then lets the base window run the statement. The
 * upload's kind table and otherKinds feed both the SQL name column and SupervisionCodeKindName, so
 * a new kind belongs in one of those two lists.
 */
#include "gsp/trade/supervision_query.h"

#include "admin/opener.h"
#include "core/pickers/picker.h"
#include "gsp/trade/supervision_upload.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::gsp {

namespace {

const QString kCodeArgument = QStringLiteral("code");

// The stock kinds that scan codes besides the ones the upload handles.
const QList<std::pair<QString, QString>> &otherKinds()
{
    static const QList<std::pair<QString, QString>> kinds{
        {QStringLiteral("BSD"), QStringLiteral("报损单")},
        {QStringLiteral("BYD"), QStringLiteral("报溢单")},
        {QStringLiteral("PDD"), QStringLiteral("盘点单")},
    };
    return kinds;
}

// The kind name computed in SQL, so that sorting and the export see it as any column; the
// texts are the program's own constants.
QString kindNameExpression()
{
    // A kind found in neither list falls to the else and shows an empty name, just as
    // SupervisionCodeKindName returns one. RKD adds the piece: when 'RKD' then '采购入库单'.
    QString sql = QStringLiteral("case J.DJLX");
    for (const SupervisionKind &k : SupervisionKinds())
        sql += QStringLiteral(" when '%1' then '%2'").arg(k.kind, k.listName);
    for (const auto &[kind, name] : otherKinds())
        sql += QStringLiteral(" when '%1' then '%2'").arg(kind, name);
    return sql + QStringLiteral(" else '' end");
}

forms::ListColumn sized(const char *field, const char *caption, int size, db::FieldType type = db::FieldType::String)
{
    forms::ListColumn c = forms::LiteralColumn(field, caption, type);
    c.size = size;
    return c;
}

forms::ListWindowDef queryDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormGSP_JgmQuery");
    d.caption = QStringLiteral("电子监管码查询");
    d.modal = false;
    d.searchAtOnce = false;
    d.sortByTitle = true;
    d.buttons = forms::ButtonSearch | forms::ButtonPrint | forms::ButtonExport | forms::ButtonExit;
    d.requiredArguments = {kCodeArgument};
    d.columns = {
        forms::LiteralColumn("SJ", "扫描时间", db::FieldType::DateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        sized("YPBM", "药品编码", 20),
        sized("YPMC", "药品名称", 50),
        sized("YPGG", "规格", 50),
        sized("JXMC", "剂型", 10),
        sized("SCCJ", "生产厂家", 50),
        sized("SCPH", "生产批号", 30),
        sized("LXMC", "单据类型", 12),
        sized("BMMC", "部门", 50),
        sized("CZY", "操作员", 10),
        sized("DJLX", "", 10),
        sized("DJID", "", 16),
    };
    forms::ListQuery q;
    q.select = QStringLiteral("select J.SJ,J.YPBM,Y.MC as YPMC,Y.GG as YPGG,Y.JXMC,Y.SCCJ,J.SCPH,") + kindNameExpression()
               + QStringLiteral(" as LXMC,B.MC as BMMC,J.CZY,J.DJLX,J.DJID from JG_JGDTB J,BM_YP Y,BM_BM B");
    // These are inner joins: a code row whose drug is missing from BM_YP or whose department is
    // missing from BM_BM is not listed.
    q.joins = QStringLiteral("J.YPBM=Y.BM and J.BMBM=B.BM");
    q.filters = {forms::ListFilter::exact(QStringLiteral("J.CODE"), kCodeArgument)};
    q.tail = QStringLiteral("order by J.YPBM,J.SJ");
    q.withCondition = false;
    d.queries = {q};
    d.print.dateCaption.clear();
    // DJLX and DJID are selected without a caption for this step: together they tell which
    // document to open.
    d.drillDown = [](forms::ListWindow &w) {
        db::Dataset &rows = w.Rows();
        admin::OpenDocumentForm(&w, rows.FieldByName(QStringLiteral("DJLX")).AsString(),
                                rows.FieldByName(QStringLiteral("DJID")).AsString(), admin::OpenMode::Show);
    };
    return d;
}

} // namespace

forms::BoundStatement SupervisionCodeStatement(const db::Dialect &dialect, const QString &code)
{
    // Built from the window's own definition, so the two statements can't drift apart.
    return forms::ListStatement(dialect, queryDef().queries.value(0), {{kCodeArgument, code}}, {});
}

QString SupervisionCodeKindName(const QString &kind)
{
    if (const SupervisionKind *k = FindSupervisionKind(kind))
        return k->listName;
    for (const auto &[code, name] : otherKinds())
        if (code == kind)
            return name;
    return {};
}

TFormGSP_JgmQuery::TFormGSP_JgmQuery(QWidget *owner) : forms::ListWindow(owner, queryDef())
{
    auto *label = new QLabel(QStringLiteral("电子监管码(&D)："), Panel());
    m_code = new QLineEdit(Panel());
    m_code->setObjectName(QStringLiteral("LabeledEdit_CODE"));
    m_code->setMaxLength(20);
    m_code->setMinimumWidth(180);
    label->setBuddy(m_code);
    PanelRow()->insertWidget(0, label);
    PanelRow()->insertWidget(1, m_code);
    connect(m_code, &QLineEdit::returnPressed, this, [this] { core::RunGuarded(this, [this] { tbHZClick(); }); });
    Grid()->setToolTip(QStringLiteral("双击－打开单据"));
}

void TFormGSP_JgmQuery::tbHZClick()
{
    const QString code = m_code->text().trimmed();
    if (code.isEmpty())
        return;
    // The filter binds this argument, so it must be set before the base search runs.
    SetArgument(kCodeArgument, code);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back even when the search throws.
    struct Restore
    {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    forms::ListWindow::tbHZClick();
    // Set only once the search has returned, so the printed header names the code the rows belong
    // to and not what was typed since.
    m_searched = code;
}

QString TFormGSP_JgmQuery::PrintHeader() const
{
    return QStringLiteral("电子监管码：") + m_searched;
}

} // namespace lumora::gsp
