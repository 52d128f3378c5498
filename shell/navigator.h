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
    void ShowSection(const QString &file);

    QTextBrowser *SectionList() const { return m_left; }
    QTextBrowser *SectionPage() const { return m_right; }
    QString CurrentSection() const { return m_section; }
    QString Folder() const { return m_folder; }

private:
    QString readPage(const QString &file) const;

    CommandRunner m_runner;
    QString m_folder;
    QString m_section;
    QTextBrowser *m_left = nullptr;
    QTextBrowser *m_right = nullptr;
};

} // namespace lumora::shell
