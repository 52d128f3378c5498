/*
 * Holds the editable list of business scopes and the modal picker that turns ticked scopes into
 * one text. The picker loads the table into a cached dataset, sets a tick on the scopes named in
 * the incoming text, and on OK joins the ticked names again. ChooseBusinessScope wraps the round
 * trip: the caller's string goes in, and it is replaced only if the dialog was accepted.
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
    // Last, because the list is loaded here and needs the table, rules and columns set above.
    start();
}

TFormChoiceJyfw::TFormChoiceJyfw(QWidget *owner, const QString &scope)
    : QDialog(owner), m_scopes(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    setObjectName(QStringLiteral("FormChoiceJyfw"));
    setWindowTitle(QStringLiteral("<<经营范围>>选择"));
    // The ticks live in this dataset only: it is never applied.
    m_scopes.SetCachedUpdates(true);
    m_scopes.SetSQL(QStringLiteral("select * from BM_JYFW order by BM"));
    // Aborting in both hooks keeps the grid from adding or removing rows, so the set of scopes
    // stays as loaded.
    m_scopes.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_scopes.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    m_scopes.Open();
    for (m_scopes.First(); !m_scopes.Eof(); m_scopes.Next()) {
        const QString name = m_scopes.FieldByName(QStringLiteral("MC")).AsString();
        // A name inside a longer one counts as named too, as the text is searched.
        const bool named = !name.isEmpty() && scope.contains(name);
        m_scopes.FieldByName(QStringLiteral("XZ")).SetAsString(named ? QStringLiteral("T") : QStringLiteral("F"));
        m_scopes.Post();
    }
    m_scopes.First();

    m_grid = new ui::DataGrid(this);
    m_grid->setDataset(&m_scopes);
    // The name is locked, which leaves the tick as the only column the user can change.
    m_grid->addColumn(QStringLiteral("MC"), QStringLiteral("经营范围"), 260).setReadOnly(true);
    m_grid->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 50).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { btOKClick(); });

    m_ok = new QPushButton(QStringLiteral("确定[&O]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // Push buttons in a QDialog are auto-default, so Enter in the grid would otherwise press one
    // of them.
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

TFormChoiceJyfw::~TFormChoiceJyfw() = default;

// Returns false and leaves the dialog open if no tick is set; an empty scope text can therefore
// not be chosen here, only left by cancelling.
bool TFormChoiceJyfw::btOKClick()
{
    // A tick just changed may still be in the edit buffer. Posting first makes it visible to the
    // row reads below.
    m_scopes.Post();
    QStringList names;
    // Read by row, so the grid's current row stays where it is.
    const db::Field &tick = m_scopes.FieldByName(QStringLiteral("XZ"));
    const db::Field &name = m_scopes.FieldByName(QStringLiteral("MC"));
    for (int row = 0; row < m_scopes.RecordCount(); ++row)
        if (db::convert::toBoolean(m_scopes.ValueAt(row, tick)))
            names << m_scopes.ValueAt(row, name).toString();
    m_result = names.join(QStringLiteral("、"));
    if (m_result.isEmpty())
        return false;
    accept();
    return true;
}

void TFormChoiceJyfw::btExitClick()
{
    reject();
}

// On OK the old text is replaced as a whole. Parts of it that match no listed name had no tick to
// carry them and are gone from the result; on cancel `scope` is not touched.
bool ChooseBusinessScope(QWidget *owner, QString &scope)
{
    auto dialog = std::make_unique<TFormChoiceJyfw>(owner, scope);
    if (ui::runModal(*dialog) != QDialog::Accepted)
        return false;
    scope = dialog->ResultText();
    return true;
}

} // namespace lumora::masterdata
