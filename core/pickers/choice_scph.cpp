/*
 * Shows batches in a picker dialog, tints each row by how near its expiry date is, and hands back
 * the chosen batch. One constructor opens its own list for a department, warehouse and drug, the
 * other borrows a dataset from the caller; both finish in build(), which lays out the grid and the
 * colour legend. The reference date passed in drives both the row colours and the refusal check
 * made when a row is accepted.
 */
#include "core/pickers/choice_scph.h"

#include "core/lists/grid_layout.h"
#include "core/session/date_format.h"
#include "core/session/messages.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace lumora::core {

namespace {

QLabel *swatch(const QColor &color, QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setFixedSize(14, 14);
    box->setFrameShape(QFrame::Box);
    // A label does not paint its own background by default, so without this the palette colour set
    // below would not show.
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, color);
    box->setPalette(p);
    return box;
}

} // namespace

TFormChoiceSCPH::TFormChoiceSCPH(QWidget *owner, const QString &department, const QString &warehouse,
                                 const QString &drug, const QString &kind, const QDate &referenceDate,
                                 bool showStock)
    : PickerDialog(owner), m_drug(drug), m_kind(kind), m_referenceDate(referenceDate)
{
    OpenBatchList(List(), department, warehouse, drug);
    ApplyFieldDecimals(List());
    build(showStock);
}

// No drug code is given here, so m_drug stays empty and BatchChoiceOf receives it that way.
TFormChoiceSCPH::TFormChoiceSCPH(QWidget *owner, db::Dataset &batches, const QString &kind,
                                 const QDate &referenceDate, bool showStock)
    : PickerDialog(owner), m_kind(kind), m_referenceDate(referenceDate)
{
    setListDataset(&batches);
    build(showStock);
}

void TFormChoiceSCPH::build(bool showStock)
{
    setObjectName(QStringLiteral("FormChoiceSCPH"));
    setWindowTitle(QStringLiteral("<<生产批号>>选择"));
    setEnterRule(PickerEnter::ChooseAnywhere);
    setButtonCaptions(QStringLiteral("选中(&O)"), QStringLiteral("退出(&E)"));

    ui::DataGrid &grid = *Grid();
    {
        // The inner block ends the layout update before the grid is used further.
        ui::DataGrid::LayoutUpdate update(grid);
        grid.addColumn(QStringLiteral("CKMC"), QStringLiteral("仓库"));
        grid.addColumn(QStringLiteral("SCPH"), QStringLiteral("生产批号"));
        grid.addColumn(QStringLiteral("SCRQ"), QStringLiteral("生产日期")).setDisplayFormat(DateFormat());
        grid.addColumn(QStringLiteral("YXQZ"), QStringLiteral("有效期至")).setDisplayFormat(DateFormat());
        // The quantity column is added in either case and only hidden without stock, so the footer
        // is set up only when it shows.
        grid.addColumn(QStringLiteral("KYSL"), QStringLiteral("数量")).setVisible(showStock);
    }
    grid.setReadOnly(true);
    if (showStock)
        SetupGridFooter(grid, QStringLiteral("CKMC"), QStringLiteral("KYSL"));
    SetPickerRowColors(grid, [this](int row) { return ExpiryBandColor(RowBand(row)); });

    QHBoxLayout *legend = ButtonBar();
    legend->addWidget(new QLabel(QStringLiteral("近效期警示色："), this));
    const struct
    {
        ExpiryBand band;
        const char *text;
    } bands[] = {{ExpiryBand::Under60, "< 60天"}, {ExpiryBand::Under90, "< 90天"}, {ExpiryBand::Under180, "< 180天"}};
    // The swatches take their colours from the same function as the rows, so legend and grid
    // cannot drift apart.
    for (const auto &b : bands) {
        legend->addWidget(swatch(ExpiryBandColor(b.band), this));
        legend->addWidget(new QLabel(QString::fromUtf8(b.text), this));
    }
    resize(620, 360);
}

// Reads the cells of the given row, not of the current record. A list without YXQX or YXQZ puts
// each row in the Normal band.
ExpiryBand TFormChoiceSCPH::RowBand(int row) const
{
    db::Dataset &list = List();
    const db::Field *shelfLife = list.FindField(QStringLiteral("YXQX"));
    const db::Field *expiry = list.FindField(QStringLiteral("YXQZ"));
    if (!shelfLife || !expiry)
        return ExpiryBand::Normal;
    return BatchExpiryBand(int(db::convert::toInteger(list.ValueAt(row, *shelfLife))), list.ValueAt(row, *expiry),
                           m_referenceDate);
}

// The refusal is tested before anything is stored, so a false return leaves m_result as it was. A
// row without a batch number is turned down without a message.
bool TFormChoiceSCPH::takeChoice(db::Dataset &list)
{
    const QString refusal = BatchRefusal(list, m_kind, m_referenceDate);
    if (!refusal.isEmpty()) {
        ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    const TChoiceSCPH chosen = BatchChoiceOf(list, m_drug);
    if (chosen.SCPH.isEmpty())
        return false;
    m_result = chosen;
    setResult(chosen.SCPH, chosen.CKMC);
    return true;
}

} // namespace lumora::core
