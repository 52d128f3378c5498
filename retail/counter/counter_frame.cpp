/*
 * Builds the shared counter window and runs its keys, title, footers and foot buttons. The
 * constructor only lays out empty panels; the derived form fills the body and foot, then calls
 * OpenFrame, which measures the foot, loads the hot keys, starts the application-wide key preview,
 * reads the title settings and sizes the window. From then on a previewed key is offered to the
 * form's RunHotKey first, and the grid and Enter rules apply only if no command took it. Footers
 * and grid keys need WatchLinesGrid to have been called.
 */
#include "retail/counter/counter_frame.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/pickers/picker.h"
#include "core/session/document_data.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/version.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// The buttons' designed size.
constexpr int kButtonWidth = 75, kButtonHeight = 30, kButtonGap = 8;
constexpr int kLogoHeight = 40;

} // namespace

// The datasets are only bound to the main connection here; their rows are read in OpenFrame.
// RunHotKey is still pure virtual at this point, so the application-wide filter has to wait for
// the derived constructor.
CounterFrame::CounterFrame(QWidget *owner, const QString &hotKeyRange)
    : QDialog(owner),
      m_range(hotKeyRange),
      m_hotKeys(FormDM->MainConnection.get()),
      m_settings(FormDM->MainConnection.get())
{
    auto *root = new QVBoxLayout(this);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    root->addWidget(ToolBar);

    Panel_Title = new QWidget(this);
    Panel_Title->setObjectName(QStringLiteral("Panel_Title"));
    auto *title = new QHBoxLayout(Panel_Title);
    title->setContentsMargins(4, 2, 4, 2);
    Image_Logo = new QLabel(Panel_Title);
    Image_Logo->setObjectName(QStringLiteral("Image_Logo"));
    // The program's own picture; a program without one shows none.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        Image_Logo->setPixmap(icon.pixmap(kLogoHeight, kLogoHeight));
    Image_Logo->setVisible(!icon.isNull());
    Label_Title = new QLabel(Panel_Title);
    Label_Title->setObjectName(QStringLiteral("Label_Title"));
    Label_Title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label_Info = new QLabel(QStringLiteral("信息："), Panel_Title);
    Label_Info->setObjectName(QStringLiteral("Label_Info"));
    Memo_MSG = new QPlainTextEdit(Panel_Title);
    Memo_MSG->setObjectName(QStringLiteral("Memo_MSG"));
    Memo_MSG->setReadOnly(true);
    Memo_MSG->setFocusPolicy(Qt::NoFocus);
    Memo_MSG->setFixedHeight(48);
    title->addWidget(Image_Logo);
    title->addWidget(Label_Title, 1);
    title->addWidget(Label_Info);
    title->addWidget(Memo_MSG, 1);
    root->addWidget(Panel_Title);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    root->addLayout(m_body, 1);

    Panel_Foot = new QWidget(this);
    Panel_Foot->setObjectName(QStringLiteral("Panel_Foot"));
    // The foot's buttons are placed by hand, not by a layout; this filter lets eventFilter place
    // them again whenever the foot changes size.
    Panel_Foot->installEventFilter(this);
    m_totals = new QWidget(Panel_Foot);
    m_totals->setObjectName(QStringLiteral("Panel_Totals"));
    root->addWidget(Panel_Foot);
}

CounterFrame::~CounterFrame()
{
    // The form's part is gone: no key may reach its hot keys any more.
    qApp->removeEventFilter(this);
}

QString CounterFrame::ProgramCaption()
{
    QString caption = Session().ProgramTitle + QLatin1Char(' ') + QLatin1String(ProgramVersion);
    const QString company = Settings().CompanyName.trimmed();
    if (!company.isEmpty())
        caption += QStringLiteral(" － ") + company + QStringLiteral("专用");
    return caption;
}

QToolButton *CounterFrame::AddTool(const char *name, const char *text)
{
    auto *b = new QToolButton(this);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(text));
    ToolBar->addWidget(b);
    return b;
}

void CounterFrame::AddLineColumns(ui::DataGrid &grid, std::initializer_list<LineColumnSpec> columns)
{
    for (const LineColumnSpec &c : columns) {
        ui::DataGridColumn &column = grid.addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        if (c.editable)
            column.setTitleColor(Qt::blue);
        else
            column.setReadOnly(true);
    }
}

void CounterFrame::WatchLinesGrid(ui::DataGrid *grid)
{
    // Until this is set, ShowLineTotals returns at once and eventFilter skips its grid keys. It is
    // a plain pointer, so the grid must live as long as the frame uses it.
    m_linesGrid = grid;
    grid->setFooterVisible(true);
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] {
        RunGuarded(this, [this] { RunHotKey(HotKey::DrugPicture); });
    });
}

void CounterFrame::ShowLineTotals(const db::Dataset &header)
{
    if (!m_linesGrid)
        return;
    // A closed or empty header makes every total null below, which blanks the footers instead of
    // leaving the previous slip's figures.
    const bool open = header.Active() && !header.IsEmpty();
    // Column, header total, and whether it is a quantity (the quantity decimals) or money.
    const struct
    {
        const char *column, *total;
        bool quantity;
    } totals[] = {{"XS", "ZSL", true},   {"JE", "ZJE", false},  {"SE", "ZSE", false},
                  {"HJ", "ZHJ", false},  {"ZKJE", "ZZK", false}, {"XSCB", "ZCB", false},
                  {"XSML", "ZML", false}, {"JS", "ZJS", false},  {"SS", "ZSS", false}};
    ui::DataGrid::LayoutUpdate update(*m_linesGrid);
    for (const auto &t : totals) {
        ui::DataGridColumn *column = m_linesGrid->columnByField(QLatin1String(t.column));
        const db::Field *total = open ? header.FindField(QLatin1String(t.total)) : nullptr;
        if (!column)
            continue;
        const QString text = total ? FormatNumber(12, t.quantity ? Settings().QtyDecimals : 2, false, total->AsFloat())
                                   : QString();
        // Totals change field by field: only a changed figure lays the grid out again.
        if (column->footerKind() != ui::FooterKind::Text || column->footerText() != text)
            column->setFooter(ui::FooterKind::Text, text);
    }
}

void CounterFrame::ShowPartnerFigure(QLabel *label, const QString &caption, double value, int decimals)
{
    // The zero test takes the same decimals as the printed figure. A zero both empties and hides
    // the label, so a former customer's amount can't linger.
    const bool shown = !isZero(value, decimals);
    label->setText(shown ? caption + QStringLiteral("：") + FormatNumber(0, decimals, true, value).trimmed() : QString());
    label->setVisible(shown);
}

bool CounterFrame::LeaveUnsaved(db::Dataset &header, db::Dataset &lines)
{
    // A new document with only its empty line has nothing to lose.
    bool drugs = false;
    if (const db::Field *drug = lines.Active() ? lines.FindField(QStringLiteral("YPBM")) : nullptr)
        for (int row = 0; row < lines.RecordCount() && !drugs; ++row)
            drugs = !lines.ValueAt(row, *drug).toString().isEmpty();
    // The question needs both a line with a drug and pending changes in the header or lines. A
    // stored slip left untouched closes without asking, and so does a changed header over lines
    // without a drug.
    if (!drugs || !(HasPendingChanges(header) || HasPendingChanges(lines)))
        return true;
    // The second button, No, is the default, so a stray Enter keeps the window open.
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        == IDYES;
}

QPushButton *CounterFrame::AddFootButton(const char *name, const char *text)
{
    auto *b = new QPushButton(QString::fromUtf8(text), Panel_Foot);
    b->resize(kButtonWidth, kButtonHeight);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    // The position in this list decides the button's row and column in LayoutButtons.
    m_footButtons << b;
    return b;
}

void CounterFrame::SetFootColumns(int columns)
{
    // OpenFrame and LayoutButtons divide by this, so it must not drop below 1.
    m_columns = std::max(1, columns);
}

void CounterFrame::OpenFrame()
{
    // The totals need their final size first, because the foot's minimum height and width are both
    // worked out from it.
    m_totals->adjustSize();
    // Rounds up: 7 buttons in 3 columns give (7 + 2) / 3 = 3 rows, which need 3 * 30 + 2 * 8 + 12
    // = 118 pixels unless the totals are taller. Without buttons one row is still reserved.
    const int rows = std::max<int>(1, (m_footButtons.size() + m_columns - 1) / m_columns);
    Panel_Foot->setMinimumHeight(
        std::max(m_totals->height(), rows * kButtonHeight + (rows - 1) * kButtonGap + 12));
    // Room for a row of buttons of the designed width right of the totals.
    Panel_Foot->setMinimumWidth(m_totals->width() + kButtonGap + m_columns * kButtonWidth
                                + (m_columns - 1) * kButtonGap + 20);
    LoadHotKeys(m_range, m_hotKeys);
    qApp->installEventFilter(this);
    LoadTitlePanel();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ApplyScreenWidth(screen->geometry().width());
}

void CounterFrame::LoadTitlePanel()
{
    // Everything is collected in locals and applied only after the last column was read, so a
    // failure midway can't leave a half-styled title. Starting from the label's present font and
    // palette lets a blank setting keep them.
    QFont font = Label_Title->font();
    QPalette palette = Label_Title->palette();
    QString title, message;
    try {
        m_settings.Close();
        m_settings.SetSQL(QStringLiteral("select * from GG_XTBL") + FormDM->MainConnection->dialect().limit(1));
        m_settings.Open();
        const auto value = [this](const char *column) {
            const db::Field *f = m_settings.FindField(QLatin1String(column));
            if (!f)
                throw std::runtime_error(column);
            return f->AsString().trimmed();
        };
        const QString words = value("Adv_Word");
        title = QStringLiteral(" - ") + (words.isEmpty() ? Settings().CompanyName : words);
        if (const QString name = value("Adv_FontName"); !name.isEmpty())
            font.setFamily(name);
        // Text that is not a number converts to 0 and, like a negative size, keeps the present
        // one.
        if (const int size = value("Adv_FontSize").toInt(); size > 0)
            font.setPointSize(size);
        if (const QString colour = value("Adv_FontColor"); !colour.isEmpty())
            palette.setColor(QPalette::WindowText, OptionColor(colour));
        message = value("MSG");
    } catch (const std::exception &) {
        // Only the title is cleared; Memo_MSG keeps its earlier text. The exception stops here, so
        // the window can still open.
        Label_Title->clear();
        return;
    }
    Label_Title->setFont(font);
    Label_Title->setPalette(palette);
    Label_Title->setText(title);
    Memo_MSG->setPlainText(message);
}

void CounterFrame::ApplyScreenWidth(int width)
{
    const bool wide = width >= 1024;
    Label_Info->setVisible(wide);
    Memo_MSG->setVisible(wide);
    // Taken once, on the first call, so a later call scales from the same size instead of
    // enlarging an already enlarged window.
    if (!m_designedSize.isValid())
        m_designedSize = size().expandedTo(sizeHint());
    QSize scaled = width > 1024 ? m_designedSize * (double(width) / 1024) : m_designedSize;
    // Only the width is capped: a designed 1100 by 700 on a 2048-pixel screen scales to 2200 by
    // 1400 and is cut to 2048 by 1400. The cap is at least the designed width.
    resize(scaled.boundedTo(QSize(std::max(width, m_designedSize.width()), scaled.height())));
}

void CounterFrame::LayoutButtons()
{
    if (m_footButtons.isEmpty())
        return;
    // right() is the last pixel inside, hence the + 1: totals 300 wide at the foot's left edge
    // give 299 + 1 + 8 = 308. In a 700-pixel foot with 3 columns each button is then (700 - 308 -
    // 12 - 24) / 3 = 118 wide.
    const int left = m_totals->geometry().right() + 1 + kButtonGap;
    const int width = std::max(kButtonWidth, (Panel_Foot->width() - left - 12 - m_columns * kButtonGap) / m_columns);
    for (int at = 0; at < m_footButtons.size(); ++at) {
        const int row = at / m_columns, column = at % m_columns;
        m_footButtons[at]->setGeometry(left + column * (width + kButtonGap), 4 + row * (kButtonHeight + kButtonGap),
                                       width, kButtonHeight);
    }
}

void CounterFrame::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutButtons();
}

bool CounterFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel_Foot && event->type() == QEvent::Resize)
        LayoutButtons();
    if (const QKeyEvent *key = PreviewedKey(*this, watched, event)) {
        const int command = FindHotKey(*key, m_hotKeys);
        LastHotKey = command;
        // Zero stands for no hot key. A command the form refuses is not consumed and goes on to
        // the checks below.
        if (command != 0 && RunHotKey(command))
            return true;
        // While a cell is being edited, Delete and Insert belong to the editor, so these rules
        // stand aside.
        if (m_linesGrid && watched == m_linesGrid && !m_linesGrid->isEditing()) {
            const bool control = key->modifiers() & Qt::ControlModifier;
            if (key->key() == Qt::Key_Delete && !control) {
                RunGuarded(this, [this] { RunHotKey(HotKey::DeleteLine); });
                // Consumed whether or not the form deleted the line, so the grid doesn't handle
                // the key itself.
                return true;
            }
            if (key->key() == Qt::Key_Insert || key->key() == Qt::Key_Delete)
                return true;
        }
        // Enter moves on, except in a grid and in the boxes that take it for themselves.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)
            && EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace lumora::retail
