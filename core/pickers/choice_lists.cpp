/*
 * Sets up four pickers and a small dialog that finds a department, employee or partner by its
 * code. Each picker consists of its constructor, which fixes keys, columns and filter and then
 * opens the list once, with its own SQL or through a shared list function. The auxiliary dialog
 * instead fills a code and a name field: a typed or initial code passes through lookUp, while the
 * button takes both values from the picker of the kind. Its Enter key, focus handling and lookup
 * depend on each other, so change them together.
 */
#include "core/pickers/choice_lists.h"

#include "core/dm.h"
#include "core/pickers/pickers.h"
#include "core/session/texts.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

const QString kListPanelText = QStringLiteral("双击.回车或+ =>选中  Esc=>退出");

} // namespace

// ---- employees ---------------------------------------------------------------------------------

TFormChoiceYG::TFormChoiceYG(QWidget *owner, const QString &captionWord, const QString &departmentPrefix,
                             const QString &filter)
    : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormChoiceYG"));
    setWindowTitle(QStringLiteral("<<") + captionWord + QStringLiteral(">>选择"));
    setEnterRule(PickerEnter::Choose);
    setStatusText(QStringLiteral("双击.回车或+ => 选中"));
    // Unlike the other pickers, the code test matches anywhere too.
    addLocalFilter({
        {QStringLiteral("全部"), {{QStringLiteral("BM"), false}, {QStringLiteral("MC"), false}, {QStringLiteral("DLMC"), false}}},
        {QStringLiteral("编码"), {{QStringLiteral("BM"), false}}},
        {QStringLiteral("名称"), {{QStringLiteral("MC"), false}}},
        {QStringLiteral("登录名称"), {{QStringLiteral("DLMC"), false}}},
    });
    Grid()->setReadOnly(true);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    Grid()->addColumn(QStringLiteral("DLMC"), QStringLiteral("登录名称"));

    // The SQL lines and their parameters grow side by side, so a condition added here must append
    // its values in the order of its question marks. With the department limit on, "T" goes to
    // QY_FLAG and the prefix pattern to BMBM; a prefix "01" then accepts employees of "01" and of
    // "0102".
    QStringList lines{QStringLiteral("select * from BM_YG where QY_FLAG=?")};
    QVariantList params{QStringLiteral("T")};
    if (Settings().LimitEmployeesByDept) {
        lines << QStringLiteral("and ") + MainDb().dialect().likeTest(QStringLiteral("BMBM"));
        params << db::LikePrefix(departmentPrefix);
    }
    lines << QStringLiteral("order by BM");
    openList(lines.join(QLatin1Char('\n')), params);
    setInitialFilter(filter);
}

// ---- departments and warehouses ----------------------------------------------------------------

TFormChoiceBM::TFormChoiceBM(QWidget *owner) : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormChoiceBM"));
    setWindowTitle(QStringLiteral("<<部门>>选择窗口"));
    setEnterRule(PickerEnter::Choose);
    // The MC shown in the grid is indented by level, so the result name is read from MZ, which has
    // no column of its own.
    setResultFields(QStringLiteral("BM"), QStringLiteral("MZ"));
    setStatusText(kListPanelText);
    Grid()->setReadOnly(true);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    OpenDepartmentList(List(), false, true, QString());
}

TFormChoiceCK::TFormChoiceCK(QWidget *owner, const QString &department) : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormChoiceCK"));
    setWindowTitle(QStringLiteral("<<仓库>>选择窗口"));
    setEnterRule(PickerEnter::Choose);
    setStatusText(kListPanelText);
    Grid()->setReadOnly(true);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    OpenWarehouseList(List(), department, QString());
}

// ---- the distributor's drug table --------------------------------------------------------------

TFormChoiceSkCode::TFormChoiceSkCode(QWidget *owner, const QString &filter) : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormChoiceSkCode"));
    setWindowTitle(QStringLiteral("<<时空软件药品信息>>选择窗口"));
    // The plus key does not choose here; unlike the other three pickers above, this grid is not
    // read-only.
    setPlusChooses(false);
    // The caller receives spid, while the filter below searches spbh from its start. The number a
    // user types is therefore not the code that comes back.
    setResultFields(QStringLiteral("spid"), QStringLiteral("spmch"));
    addLocalFilter({{QStringLiteral("全部"),
                     {{QStringLiteral("spbh"), true},
                      {QStringLiteral("spmch"), false},
                      {QStringLiteral("jixing"), false},
                      {QStringLiteral("shpgg"), false}}}},
                   false);
    const struct
    {
        const char *field, *title;
    } columns[] = {{"spid", "商品内码"},     {"spbh", "商品编号"},   {"sptm", "商品条码"},
                   {"spmch", "商品名称"},    {"jixing", "剂型"},     {"shpgg", "规格"},
                   {"shpchd", "产地"},       {"shengccj", "生产厂家"}, {"bzgg", "包装规格"},
                   {"leibie", "类别"},       {"ypbm", "药店药品编码"}};
    // The array order is the column order. Titles are UTF-8 literals, hence the conversion with
    // fromUtf8.
    for (const auto &c : columns)
        Grid()->addColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.title));
    // The grid may be typed in, but the dialog only picks: its changes stay in memory.
    List().SetCachedUpdates(true);
    openList(QStringLiteral("select * from SK_YPXX order by spbh"));
    setInitialFilter(filter.trimmed());
}

// ---- auxiliary accounting ----------------------------------------------------------------------

TFormChoiceFzhs::TFormChoiceFzhs(QWidget *owner, const QString &kind, const QString &initialCode)
    : QDialog(owner), m_kind(kind)
{
    setObjectName(QStringLiteral("FormChoiceFzhs"));
    setWindowTitle(QStringLiteral("辅助核算"));
    setModal(true);
    // For any other kind the table stays empty, so lookUp returns at once, the button opens no
    // picker, and a typed code is kept as it stands.
    if (kind == QLatin1String("BM")) {
        m_item = QStringLiteral("部门");
        m_table = QStringLiteral("BM_BM");
    } else if (kind == QLatin1String("YG")) {
        m_item = QStringLiteral("员工");
        m_table = QStringLiteral("BM_YG");
    } else if (kind == QLatin1String("DW")) {
        m_item = QStringLiteral("往来单位");
        m_table = QStringLiteral("BM_WLDW");
    }

    m_label = new QLabel(m_item.isEmpty() ? QString() : m_item + QStringLiteral("："), this);
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("Edit_BM"));
    // The field's loss of focus is seen in eventFilter, which starts the lookup.
    m_code->installEventFilter(this);
    m_choose = new QPushButton(QStringLiteral("..."), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Edit_MC"));
    m_name->setReadOnly(true);
    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    m_exit = new QPushButton(QStringLiteral("退出(&E)"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them. Here Enter has to move the focus instead, see keyPressEvent.
    for (QPushButton *b : {m_choose, m_ok, m_exit})
        b->setAutoDefault(false);
    connect(m_choose, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChooseClick(); }); });
    connect(m_ok, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    auto *fields = new QGridLayout;
    fields->addWidget(m_label, 0, 0);
    fields->addWidget(m_code, 0, 1);
    fields->addWidget(m_choose, 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("名称："), this), 1, 0);
    fields->addWidget(m_name, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    m_code->setText(initialCode);
    // The dialog is not on screen yet, so an unknown initial code is cleared without a message.
    if (!initialCode.isEmpty())
        lookUp(true);
}

QString TFormChoiceFzhs::ResultCode() const
{
    return m_code->text();
}

QString TFormChoiceFzhs::ResultName() const
{
    return m_name->text();
}

void TFormChoiceFzhs::lookUp(bool silent)
{
    if (m_table.isEmpty() || m_code->text().isEmpty())
        return;
    // A table name cannot be bound as a parameter, so it is quoted into the text, while the code
    // is bound.
    QSqlQuery q = MainDb().query(
        QStringLiteral("select BM,MC from %1 where BM=?").arg(db::Dialect::quote(m_table)), {m_code->text()});
    if (q.next()) {
        // The code is written back from the row too. Where the database compares without regard to
        // case, a typed "a01" that finds "A01" is replaced by the stored spelling.
        m_code->setText(q.value(0).toString());
        m_name->setText(q.value(1).toString());
        return;
    }
    if (!silent)
        ShowMsgBox(this, NoneMatching(m_item), QStringLiteral("提示："),
                   MB_OK | MB_ICONWARNING);
    // Both fields are emptied together, so that no name from an earlier lookup stays beside a code
    // that was not found.
    m_code->clear();
    m_name->clear();
}

void TFormChoiceFzhs::Edit_BMExit()
{
    lookUp(false);
}

void TFormChoiceFzhs::btChooseClick()
{
    // The picker fills local strings, and the fields are set only after a choice; cancelling
    // leaves the code and name as they were.
    QString code, name;
    bool chosen = false;
    if (m_kind == QLatin1String("BM"))
        chosen = ChooseDepartment(code, name);
    else if (m_kind == QLatin1String("YG"))
        chosen = ChooseEmployee(code, name, QStringLiteral("员工"), Session().OperatorDept, QString());
    else if (m_kind == QLatin1String("DW"))
        chosen = ChoosePartner(code, name, QStringLiteral("GHS"));
    if (!chosen)
        return;
    m_code->setText(code);
    m_name->setText(name);
}

void TFormChoiceFzhs::btOKClick()
{
    // With an empty code the dialog stays open and shows no message.
    if (!m_code->text().isEmpty())
        accept();
}

void TFormChoiceFzhs::btExitClick()
{
    reject();
}

bool TFormChoiceFzhs::eventFilter(QObject *watched, QEvent *event)
{
    // Focus is also lost when another window becomes active, so the lookup can run while the user
    // is still busy with this field. The event is only observed: the base class decides the return
    // value, and the line edit still handles its own focus change.
    if (watched == m_code && event->type() == QEvent::FocusOut)
        RunGuarded(this, [this] { Edit_BMExit(); });
    return QDialog::eventFilter(watched, event);
}

void TFormChoiceFzhs::keyPressEvent(QKeyEvent *event)
{
    // Enter works like Tab and is not passed on to QDialog. Typing a code and pressing Enter moves
    // the focus, which raises FocusOut on the code field, which calls Edit_BMExit and so fills in
    // the name.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lumora::core
