#include "gsp/quality/document_library.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "gsp/frame/register.h"
#include "platform/db/connection.h"
#include "platform/sys/desktop_opener.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

forms::ListWindowDef libraryDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("TFormGSP_Doc");
    d.caption = QStringLiteral("GSP常用文档");
    d.modal = false;
    d.searchAtOnce = true;
    d.sortByTitle = false;
    d.layoutName = d.formName;
    forms::ListColumn id{.field = QStringLiteral("ID"), .type = db::FieldType::Integer, .output = false};
    d.columns = {id, forms::LiteralColumn("DocName", "文档名称"), forms::LiteralColumn("Author", "作者"),
                 forms::LiteralColumn("CreateTime", "上传时间", db::FieldType::DateTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
    // The contents stay in the table: a file is read only when it is opened.
    forms::ListQuery q;
    q.select = QStringLiteral("select ID,DocName,Author,CreateTime from GSP_DOC");
    q.tail = QStringLiteral("order by ID");
    q.withCondition = false;
    d.queries = {q};
    d.filterLabel = QStringLiteral("过滤：");
    d.filterField = QStringLiteral("DocName");
    d.filterAlso = {QStringLiteral("Author")};
    d.buttons = forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.drillDown = [](forms::ListWindow &w) { static_cast<TFormGSP_Doc &>(w).btViewClick(); };
    return d;
}

const QString kCaption = QStringLiteral("提示：");

} // namespace

QString LibraryFileName(const QString &storedName, qint64 id)
{
    // Only the last part of whatever path was stored: the copy never leaves the folder.
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    name = name.trimmed();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return name.isEmpty() ? QStringLiteral("文档") + QString::number(id) : name;
}

QString LibraryFolder()
{
    return QDir(sys::programFolder()).filePath(QStringLiteral("Document"));
}

qint64 AddLibraryDocument(db::Connection &connection, const QString &path, const QString &author)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BusinessError(file.errorString());
    const QByteArray content = file.readAll();
    const QDateTime now = QDateTime::currentDateTime();
    db::Transaction t(connection);
    connection.execute(QStringLiteral("insert into GSP_DOC(DocName,Author,CreateTime,Content) values (?,?,?,?)"),
                       {LibraryFileName(QFileInfo(path).fileName(), 0), author,
                        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())),
                        content});
    const qint64 id = connection.scalar(QStringLiteral("select max(ID) from GSP_DOC")).toLongLong();
    t.commit();
    return id;
}

QString OpenLibraryDocument(db::Connection &connection, qint64 id)
{
    QString name;
    QByteArray content;
    bool stored = false;
    connection.read(QStringLiteral("select DocName,Content from GSP_DOC where ID=?"), {id}, [&](QSqlQuery &q) {
        if (q.next() && !q.value(1).isNull()) {
            stored = true;
            name = q.value(0).toString();
            content = q.value(1).toByteArray();
        }
    });
    if (!stored)
        return {};
    const QString folder = LibraryFolder();
    if (!QDir().mkpath(folder))
        return QStringLiteral("无法创建文件夹[") + folder + QStringLiteral("]！");
    const QString path = QDir(folder).filePath(LibraryFileName(name, id));
    // The earlier copy goes first (a link planted under the name is removed, never followed).
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        if (!QFile::remove(path))
            return QStringLiteral("无法删除文件[") + path + QStringLiteral("]！");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return out.errorString();
    if (out.write(content) != content.size() || !out.flush()) {
        const QString reason = out.errorString();
        out.close();
        QFile::remove(path);
        return reason;
    }
    out.close();
    QString error;
    if (!sys::OpenWithDesktop(path, &error))
        return error.isEmpty() ? QStringLiteral("无法打开文件[") + path + QStringLiteral("]！") : error;
    return {};
}

TFormGSP_Doc::TFormGSP_Doc(QWidget *owner) : forms::ListWindow(owner, libraryDef())
{
    setObjectName(QStringLiteral("TFormGSP_Doc"));
    // The navigator, then the library's own buttons before the export.
    auto *navigator = new QHBoxLayout;
    for (const auto &[name, text, step] : {std::tuple{"btFirst", "|<", 0}, {"btPrior", "<", 1}, {"btNext", ">", 2}, {"btLast", ">|", 3}}) {
        auto *b = new QToolButton(Panel());
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        navigator->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, step] {
            if (!Rows().Active())
                return;
            switch (step) {
            case 0: Rows().First(); break;
            case 1: Rows().Prior(); break;
            case 2: Rows().Next(); break;
            default: Rows().Last(); break;
            }
        });
    }
    PanelRow()->insertLayout(0, navigator);
    m_add = button("btAdd", QStringLiteral("添加[&A]"));
    m_delete = button("btDelete", QStringLiteral("删除[&D]"));
    m_view = button("btView", QStringLiteral("阅览[&B]"));
    connect(m_add, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAddClick(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDeleteClick(); }); });
    connect(m_view, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btViewClick(); }); });
}

QPushButton *TFormGSP_Doc::button(const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, Panel());
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExportButton()), b);
    return b;
}

void TFormGSP_Doc::btAddClick()
{
    QFileDialog dialog(this, QStringLiteral("选择文件"), QString(), QStringLiteral("所有文件(*)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("doc"));
    if (ui::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    const QFileInfo info(path);
    // Every workstation reads the whole file out of the account set.
    if (info.size() > kLibraryFileLimit) {
        ShowMsgBox(this, QStringLiteral("[") + info.fileName() + QStringLiteral("]超过50MB，不能添加！"), kCaption,
                   MB_OK | MB_ICONWARNING);
        return;
    }
    qint64 id = 0;
    try {
        id = AddLibraryDocument(MainDb(), path, Session().OperatorName);
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("添加失败！"), FailureReason(e), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    tbHZClick();
    Rows().Locate(QStringLiteral("ID"), {id}, db::LocateOption::CaseInsensitive);
}

void TFormGSP_Doc::btDeleteClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    if (!IsBuiltInAdministrator()) {
        ShowMsgBox(this, QStringLiteral("不好意思，您无权删除！\n若确需删除，请与系统管理员联系。"), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要删除当前行文件吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const QVariant id = Rows().FieldByName(QStringLiteral("ID")).Value();
    try {
        db::Transaction t(MainDb());
        MainDb().execute(QStringLiteral("delete from GSP_DOC where ID=?"), {id});
        t.commit();
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), FailureReason(e), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    Rows().Delete();
}

void TFormGSP_Doc::btViewClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    const QString refusal = OpenLibraryDocument(MainDb(), Rows().FieldByName(QStringLiteral("ID")).AsInteger());
    if (!refusal.isEmpty())
        ShowMsgBox(this, refusal, kCaption, MB_OK | MB_ICONWARNING);
}

} // namespace lumora::gsp
