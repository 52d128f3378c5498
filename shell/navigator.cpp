/*
 * Builds a two-pane window of local HTML pages and turns link clicks into either commands or page
 * changes. The constructor fills the left pane once, while the right pane is reloaded through
 * ShowSection. Clicks from both panes meet in one handler: HandleLink gets the address first, and
 * ShowSection runs only if it declines. Pages are read from the folder again on each load, with no
 * cache.
 */
#include "shell/navigator.h"

#include "core/form_frame.h"
#include "platform/sys/program_folder.h"
#include "shell/commands.h"

#include <QFile>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

namespace lumora::shell {

TFormNavigator::TFormNavigator(CommandRunner runner, const QString &folder, QWidget *parent)
    : QWidget(parent), m_runner(std::move(runner)),
      m_folder(folder.isEmpty() ? sys::programPath(QStringLiteral("Navigator")) : folder)
{
    setObjectName(QStringLiteral("FormNavigator"));
    setWindowTitle(QStringLiteral("导航窗口"));
    // Closing the window deletes it and both browsers, so a pointer kept by a caller dangles after
    // that.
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
        // setHtml passes no base address, so relative images and style sheets in the pages are
        // looked up here.
        browser->setSearchPaths({m_folder});
        browser->setContextMenuPolicy(Qt::NoContextMenu);
        browser->setFrameShape(QFrame::NoFrame);
        connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
            if (!HandleLink(url))
                ShowSection(url.fileName().isEmpty() ? url.toString() : url.fileName());
        });
    }
    layout->addWidget(m_left);
    layout->addWidget(m_right, 1);

    const QString left = readPage(QStringLiteral("left.htm"));
    if (left.isNull())
        m_left->setHtml(QStringLiteral("<p>找不到导航页面：%1</p>").arg((m_folder + QStringLiteral("/left.htm")).toHtmlEscaped()));
    else
        m_left->setHtml(FillOnlineWaitor(left));
    ShowSection(QStringLiteral("xsgl.htm"));
}

int TFormNavigator::LinkCode(const QString &address)
{
    bool ok = false;
    // "ShowForm0999" gives "0999", read in base 10 as 999; a tail such as "m999" fails to parse
    // and yields 0.
    const int code = address.right(4).toInt(&ok);
    return ok ? code : 0;
}

QString TFormNavigator::FillOnlineWaitor(const QString &html)
{
    QString block = QStringLiteral("<table width=\"100%\"><tr><td class=\"TD_Help_List\">"
                                   "<a href=\"ShowForm0999\">&lt;&lt;短信群发&gt;&gt;</a></td></tr></table>");
    block.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Group 2 holds the tag name so that \2 ends the lazy group 3 at the first closing tag of the
    // same name.
    static const QRegularExpression element(
        QStringLiteral("(<(\\w+)[^>]*\\bid\\s*=\\s*[\"']?onlineWaitor[\"']?[^>]*>)(.*?)(</\\2\\s*>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = element.match(html);
    if (!m.hasMatch())
        return html;
    QString filled = html;
    // Only the content between the tags is replaced, so the element keeps its own attributes.
    filled.replace(m.capturedStart(3), m.capturedLength(3), block);
    return filled;
}

bool TFormNavigator::HandleLink(const QUrl &url)
{
    const QString address = url.toString();
    if (!address.contains(QStringLiteral("ShowForm")))
        return false;
    const QString item = CommandRegistry::commandForNavigatorCode(LinkCode(address));
    // Calling an empty std::function would throw, hence the test of m_runner.
    if (!item.isEmpty() && m_runner)
        m_runner(item);
    // True even for an unknown code, otherwise the click handler would try to load the address as
    // a page.
    return true;
}

void TFormNavigator::ShowSection(const QString &file)
{
    // Only the pages of the folder are shown, never a path outside it.
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.contains(QStringLiteral("..")))
        return;
    // An unreadable page leaves both the shown page and m_section as they were.
    const QString html = readPage(file);
    if (html.isNull())
        return;
    m_section = file;
    m_right->setHtml(html);
}

QString TFormNavigator::readPage(const QString &file) const
{
    QFile f(m_folder + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace lumora::shell
