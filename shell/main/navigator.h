#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QTextBrowser;
class QUrl;

namespace lumora::shell {

// "导航窗口": the section list on the left, the section's page on the right. Links whose address
// holds "ShowForm" run the command of their code and never navigate; other links load a section.
class TFormNavigator : public QWidget
{
    Q_OBJECT

public:
    using CommandRunner = std::function<void(const QString &item)>;

    // `folder` holds the pages; empty means the program folder's Navigator.
    explicit TFormNavigator(CommandRunner runner, const QString &folder = {}, QWidget *parent = nullptr);

    // The code of a "ShowForm" address: its last four characters as a number, 0 when they are not one.
    static int LinkCode(const QString &address);
    // The left page with the bulk-message block put into its "onlineWaitor" element.
    static QString FillOnlineWaitor(const QString &html);

    // True when the address was a "ShowForm" link (run when its code is known).
    bool HandleLink(const QUrl &url);
    // Shows the section's page and marks its caption in the section list.
    void ShowSection(const QString &file);
    // Reads the pages again (after they were refreshed), staying on the current section.
    void Reload();

    QTextBrowser *SectionList() const { return m_left; }
    QTextBrowser *SectionPage() const { return m_right; }
    QString CurrentSection() const { return m_section; }
    // The section whose caption is marked in the section list.
    QString MarkedSection() const;
    QString Folder() const { return m_folder; }

    // The pages as installed with the program (the resources' Navigator folder); set at start-up.
    static void SetInstalledPages(const QString &folder);
    // Copies the installed pages over the program folder's Navigator, replacing the files there.
    // False with the reason when no pages are installed or a file cannot be written.
    static bool RefreshPages(QString *error = nullptr);

protected:
    // The caption cannot be dragged: the page stays where the main window placed it.
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString readPage(const QString &file) const;
    void loadSectionList();
    void markSection(const QString &file);

    CommandRunner m_runner;
    QString m_folder;
    QString m_section;
    QTextBrowser *m_left = nullptr;
    QTextBrowser *m_right = nullptr;
    bool m_captionHeld = false;
};

} // namespace lumora::shell
