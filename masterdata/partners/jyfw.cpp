/*
 * Keeps the table of business scopes in an editable list and turns chosen rows of it into one
 * joined text. The two sides share only the table: the list form saves through its base class,
 * while the chooser opens its own dataset and never applies it. Text goes in when the chooser is
 * constructed and becomes ticks; confirming turns the ticks back into text. ChooseBusinessScope
 * wraps that round trip and touches the caller's string only after acceptance.
 */
#include "masterdata/partners/jyfw.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace lumora::masterdata {

TFormZL_Jyfw::TFormZL_Jyfw(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_Jyfw"), QStringLiteral("经营范围"), true, parent)
{
    setTable(QStringLiteral("BM_JYFW"));
    Editor().CodePattern = QStringLiteral("01");
    Editor().addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 60);
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 240);
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40)
        .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    resize(480, 420);
    // No tree is set, so this loads the list at once; the table, code rules and columns must be in
    // place before it.
    start();
}

NameTickChooser::NameTickChooser(QWidget *owner, const QString &table, const QString &nameTitle, const QString &text)
    : QDialog(owner), m_rows(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    // The ticks live in this dataset only: it is never applied.
    m_rows.SetCachedUpdates(true);
    m_rows.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" order by BM"));
    // Aborting inserts and deletes keeps the rows exactly those of the table, so the user can
    // change ticks but not the choice of names.
    m_rows.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_rows.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    m_rows.Open();
    for (m_rows.First(); !m_rows.Eof(); m_rows.Next()) {
        const QString name = m_rows.FieldByName(QStringLiteral("MC")).AsString();
        // A name inside a longer one counts as named too, as the text is searched.
        const bool named = !name.isEmpty() && text.contains(name);
        m_rows.FieldByName(QStringLiteral("XZ")).SetAsString(named ? QStringLiteral("T") : QStringLiteral("F"));
        m_rows.Post();
    }
    // The loop leaves the dataset at its end; go back so the grid starts on the first row.
    m_rows.First();

    m_grid = new ui::DataGrid(this);
    m_grid->setDataset(&m_rows);
    m_grid->addColumn(QStringLiteral("MC"), nameTitle, 260).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 50).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { btOKClick(); });

    m_ok = new QPushButton(QStringLiteral("确定[&O]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // Without auto-default, Enter pressed in the grid does not trigger either button.
    for (QPushButton *b : {m_ok, m_exit})
        b->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(360, 420);
}

NameTickChooser::~NameTickChooser() = default;

// The result is built from table rows alone, so a name in the original text that matches no row is
// dropped. With 甲 and 丙 ticked it becomes "甲、丙"; with nothing ticked it is empty and the window
// stays open.
bool NameTickChooser::btOKClick()
{
    // Posts a tick still being edited, so that the loop below counts it.
    m_rows.Post();
    QStringList names;
    // Read by row, so the grid's current row stays where it is.
    const db::Field &tick = m_rows.FieldByName(QStringLiteral("XZ"));
    const db::Field &name = m_rows.FieldByName(QStringLiteral("MC"));
    for (int row = 0; row < m_rows.RecordCount(); ++row)
        if (db::convert::toBoolean(m_rows.ValueAt(row, tick)))
            names << m_rows.ValueAt(row, name).toString();
    m_result = names.join(QStringLiteral("、"));
    if (m_result.isEmpty())
        return false;
    accept();
    return true;
}

void NameTickChooser::btExitClick()
{
    reject();
}

TFormChoiceJyfw::TFormChoiceJyfw(QWidget *owner, const QString &scope)
    : NameTickChooser(owner, QStringLiteral("BM_JYFW"), QStringLiteral("经营范围"), scope)
{
    setObjectName(QStringLiteral("FormChoiceJyfw"));
    setWindowTitle(QStringLiteral("<<经营范围>>选择"));
}

// True comes with a non-empty scope, because the picker does not accept an empty result; a scope
// cannot be cleared here.
bool ChooseBusinessScope(QWidget *owner, QString &scope)
{
    auto dialog = std::make_unique<TFormChoiceJyfw>(owner, scope);
    if (ui::runModal(*dialog) != QDialog::Accepted)
        return false;
    scope = dialog->ResultText();
    return true;
}

} // namespace lumora::masterdata
