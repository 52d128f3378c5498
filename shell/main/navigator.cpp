/*
 * Shows a two-pane page browser whose links either run commands or switch pages. The constructor
 * fills the left list and then loads the first section. Each click goes to HandleLink, and what it
 * declines goes to ShowSection, which loads the right pane, records the page in m_section and
 * repaints the marked cell on the left. An event filter on the enclosing QMdiSubWindow swallows
 * caption drags. The static functions keep one installed-pages folder for the process and copy it
 * over the program folder's pages; windows already open show the new files only after Reload.
 */
#include "shell/main/navigator.h"

#include "core/forms/form_frame.h"
#include "platform/sys/program_folder.h"
#include "shell/main/commands.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextTable>
#include <QUrl>

namespace lumora::shell {

namespace {

const QColor kMarkedSection(0xc8, 0xe6, 0xe6);

// A function-local static, built on first use and shared by every caller; it stays empty until
// SetInstalledPages runs, and RefreshPages fails while it is empty.
QString &installedPages()
{
    static QString folder;
    return folder;
}

// A press the sub-window would take as the start of a move by its caption (its buttons excepted).
bool onCaption(const QMdiSubWindow *sub, const QPoint &pos)
{
    // The option is filled by hand from the sub-window so that the style can hit-test the same
    // buttons. `pos` must be in the sub-window's own coordinates.
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.text = sub->windowTitle();
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = sub->windowFlags();
    option.titleBarState = int(sub->windowState());
    const QStyle *style = sub->style();
    // The caption strip includes the frame above it: with a title bar of 24 and a frame of 4,
    // height is 28, so y = 27 counts as caption and y = 28 does not.
    const int height = style->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub)
                       + style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    option.rect = QRect(0, 0, sub->width(), height);
    if (!option.rect.contains(pos))
        return false;
    switch (style->hitTestComplexControl(QStyle::CC_TitleBar, &option, pos, sub)) {
    case QStyle::SC_TitleBarSysMenu:
    case QStyle::SC_TitleBarMinButton:
    case QStyle::SC_TitleBarMaxButton:
    case QStyle::SC_TitleBarCloseButton:
    case QStyle::SC_TitleBarNormalButton:
    case QStyle::SC_TitleBarShadeButton:
    case QStyle::SC_TitleBarUnshadeButton:
    case QStyle::SC_TitleBarContextHelpButton:
        return false;
    default:
        return true;
    }
}

// The page of a section-list link, empty for a command link.
QString sectionOf(const QTextBlock &block)
{
    // The first anchor without "ShowForm" wins, so a block that holds both kinds of link still
    // counts as a section.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor() && !format.anchorHref().contains(QStringLiteral("ShowForm")))
            return format.anchorHref();
    }
    return {};
}

} // namespace

TFormNavigator::TFormNavigator(CommandRunner runner, const QString &folder, QWidget *parent)
    : QWidget(parent), m_runner(std::move(runner)),
      m_folder(folder.isEmpty() ? sys::programPath(QStringLiteral("Navigator")) : folder)
{
    setObjectName(QStringLiteral("FormNavigator"));
    setWindowTitle(QStringLiteral("导航窗口"));
    // Closing destroys the window, so whoever keeps a pointer to it needs one that clears itself,
    // as a QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_left = new QTextBrowser(this);
    m_right = new QTextBrowser(this);
    m_left->setObjectName(QStringLiteral("leftFrame"));
    m_right->setObjectName(QStringLiteral("mainFrame"));
    m_left->setFixedWidth(158);
    for (QTextBrowser *browser : {m_left, m_right}) {
        // Every link is ours to handle, so nothing navigates on its own.
        browser->setOpenLinks(false);
        browser->setOpenExternalLinks(false);
        browser->setSearchPaths({m_folder});
        browser->setContextMenuPolicy(Qt::NoContextMenu);
        browser->setFrameShape(QFrame::NoFrame);
        connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            // HandleLink must come first: a command link returns true even when its code is
            // unknown, and so is never tried as a page name. Otherwise the last path part is used,
            // or the whole address when that part is empty.
            if (!HandleLink(url))
                ShowSection(url.fileName().isEmpty() ? url.toString() : url.fileName());
        });
    }
    layout->addWidget(m_left);
    layout->addWidget(m_right, 1);

    // The list is loaded before the section, because ShowSection ends by marking a cell in the
    // left document.
    loadSectionList();
    ShowSection(QStringLiteral("xsgl.htm"));
}

void TFormNavigator::loadSectionList()
{
    const QString left = readPage(QStringLiteral("left.htm"));
    // readPage gives a null string when the file cannot be opened; the pane then names the path
    // that was tried, escaped because folder names may hold characters that HTML would interpret.
    if (left.isNull())
        m_left->setHtml(QStringLiteral("<p>找不到导航页面：%1</p>").arg((m_folder + QStringLiteral("/left.htm")).toHtmlEscaped()));
    else
        m_left->setHtml(FillOnlineWaitor(left));
}

void TFormNavigator::Reload()
{
    // The name is copied before m_section is cleared. If that page can no longer be read,
    // ShowSection returns early, so CurrentSection is empty while the right pane keeps its old
    // text. Reloading the list drops the mark, which ShowSection sets again.
    const QString section = m_section.isEmpty() ? QStringLiteral("xsgl.htm") : m_section;
    loadSectionList();
    m_section.clear();
    ShowSection(section);
}

void TFormNavigator::markSection(const QString &file)
{
    // Walks the whole list, not just the new entry, because the previous mark has to be cleared
    // too. The href must equal `file` exactly for its cell to be marked, and links outside a table
    // are skipped.
    for (QTextBlock block = m_left->document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextTable *table = cursor.currentTable();
        const QString section = sectionOf(block);
        if (!table || section.isEmpty())
            continue;
        QTextTableCell cell = table->cellAt(cursor);
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        if (section == file)
            format.setBackground(kMarkedSection);
        else
            format.clearBackground();
        cell.setFormat(format);
    }
}

QString TFormNavigator::MarkedSection() const
{
    // Reads the mark back from the document's cell colours instead of trusting m_section, so it
    // reports what the list really displays.
    for (QTextBlock block = m_left->document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        const QTextTable *table = cursor.currentTable();
        const QString section = sectionOf(block);
        if (table && !section.isEmpty() && table->cellAt(cursor).format().background().color() == kMarkedSection)
            return section;
    }
    return {};
}

bool TFormNavigator::event(QEvent *event)
{
    // Putting the widget into an MDI area reparents it into a QMdiSubWindow. The filter leaves the
    // old parent while parentWidget() still returns it, and joins the new one after the change, so
    // eventFilter can rely on its watched parent being a QMdiSubWindow.
    if (event->type() == QEvent::ParentAboutToChange) {
        if (QWidget *old = parentWidget())
            old->removeEventFilter(this);
    } else if (event->type() == QEvent::ParentChange) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool TFormNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parentWidget())
        return QWidget::eventFilter(watched, event);
    const auto mouseEvent = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The sub-window decides on a move while the mouse hovers; what follows a press on the
        // caption never reaches it.
        m_captionHeld = mouseEvent()->button() == Qt::LeftButton
                        && onCaption(static_cast<QMdiSubWindow *>(parentWidget()), mouseEvent()->position().toPoint());
        return m_captionHeld;
    case QEvent::MouseMove:
        // Moves are swallowed only while a left press that began on the caption is still held;
        // other moves reach the sub-window, so resizing by its border still works.
        return m_captionHeld && (mouseEvent()->buttons() & Qt::LeftButton);
    case QEvent::MouseButtonRelease:
        if (m_captionHeld && mouseEvent()->button() == Qt::LeftButton) {
            m_captionHeld = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormNavigator::SetInstalledPages(const QString &folder)
{
    installedPages() = folder;
}

bool TFormNavigator::RefreshPages(QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Stops at the first failure, leaving the files copied so far in place. Files in the target
    // that have no installed counterpart are not touched.
    const QDir source(installedPages());
    if (installedPages().isEmpty() || !source.exists())
        return fail(QStringLiteral("找不到安装的导航页面：%1").arg(installedPages()));
    const QDir target(sys::programPath(QStringLiteral("Navigator")));
    QDirIterator it(source.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The relative path keeps subfolders: img/a.gif under the source becomes img/a.gif under
        // the target, whose folder is created first.
        const QString to = target.filePath(source.relativeFilePath(from));
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            return fail(QStringLiteral("无法建立文件夹%1").arg(QFileInfo(to).absolutePath()));
        // QFile::copy refuses to overwrite, so an existing file has to go first. The result is
        // ignored because a missing file is normal, and a file that could not be removed makes the
        // copy fail.
        QFile::remove(to);
        if (!QFile::copy(from, to))
            return fail(QStringLiteral("无法写入%1").arg(to));
        // Installed files may be read-only; the next refresh must be able to replace the copy.
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

int TFormNavigator::LinkCode(const QString &address)
{
    bool ok = false;
    // "ShowForm0999" gives "0999" and so 999; "ShowForm12" gives "rm12", which is no number, and
    // so 0.
    const int code = address.right(4).toInt(&ok);
    return ok ? code : 0;
}

QString TFormNavigator::FillOnlineWaitor(const QString &html)
{
    QString block = QStringLiteral("<table width=\"100%\"><tr><td class=\"TD_Help_List\">"
                                   "<a href=\"ShowForm0999\">&lt;&lt;短信群发&gt;&gt;</a></td></tr></table>");
    block.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Group 2 captures the tag name so that the closing tag must match it, and group 3 is the
    // content to replace. The lazy match ends at the first closing tag of that name, so the
    // element should not nest another of its kind.
    static const QRegularExpression element(
        QStringLiteral("(<(\\w+)[^>]*\\bid\\s*=\\s*[\"']?onlineWaitor[\"']?[^>]*>)(.*?)(</\\2\\s*>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = element.match(html);
    if (!m.hasMatch())
        return html;
    QString filled = html;
    // Only the content of the first match is swapped; the element's own tags stay. A page without
    // the element comes back unchanged.
    filled.replace(m.capturedStart(3), m.capturedLength(3), block);
    return filled;
}

bool TFormNavigator::HandleLink(const QUrl &url)
{
    const QString address = url.toString();
    if (!address.contains(QStringLiteral("ShowForm")))
        return false;
    const QString item = CommandRegistry::commandForNavigatorCode(LinkCode(address));
    // An empty std::function throws when called, hence the test of m_runner.
    if (!item.isEmpty() && m_runner)
        m_runner(item);
    return true;
}

void TFormNavigator::ShowSection(const QString &file)
{
    // Only the pages of the folder are shown, never a path outside it.
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.contains(QStringLiteral("..")))
        return;
    const QString html = readPage(file);
    if (html.isNull())
        return;
    // State changes only after the page was read, so a missing page leaves the current section,
    // its text and its mark as they were.
    m_section = file;
    m_right->setHtml(html);
    markSection(file);
}

QString TFormNavigator::readPage(const QString &file) const
{
    QFile f(m_folder + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace lumora::shell
