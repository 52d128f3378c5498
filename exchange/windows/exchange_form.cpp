#include "exchange/windows/exchange_form.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "exchange/actions.h"
#include "exchange/windows/action_support.h"
#include "exchange/windows/catalogue_list.h"
#include "exchange/windows/link_dialog.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::exchange {

namespace {

const QString kCaptions[4] = {QStringLiteral("1.总店接收门店业务数据"), QStringLiteral("2.总店导出基础数据"),
                              QStringLiteral("1.门店导出业务数据"), QStringLiteral("2.门店接收总店基础数据")};

QCheckBox *check(QWidget *parent, const char *name, const QString &caption, bool checked)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(checked);
    return c;
}

QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setReadOnly(true);
    return m;
}

// The business pages list the travelling headers; the base pages the base and stock tables.
void catalogueFilter(int page, QString &where, QVariantList &values)
{
    if (page == 0 || page == 2) {
        where = QStringLiteral("coalesce(UpDownFlag,'')<>'' and IsType=?");
        values = {QStringLiteral("2")};
    } else {
        where = QStringLiteral("IsType=? or IsType=?");
        values = {QStringLiteral("1"), QStringLiteral("3")};
    }
}

// A file row: its caption, the edit, and a button that chooses the file.
QHBoxLayout *fileLine(QWidget *parent, const QString &caption, QLineEdit *&edit, QPushButton *&chooser,
                      const char *editName, const char *buttonName)
{
    auto *line = new QHBoxLayout;
    edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(editName));
    chooser = ActionButton(parent, buttonName, QStringLiteral("..."));
    auto *label = new QLabel(caption, parent);
    label->setBuddy(edit);
    line->addWidget(label);
    line->addWidget(edit, 1);
    line->addWidget(chooser);
    return line;
}

QVBoxLayout *logBox(QWidget *parent, const QString &caption, QPlainTextEdit *log)
{
    auto *box = new QVBoxLayout;
    box->addWidget(new QLabel(caption, parent));
    box->addWidget(log, 1);
    return box;
}

} // namespace

TFormZT_JK::TFormZT_JK(QWidget *parent) : QWidget(parent), SQL_BM(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormZT_JK"));
    setWindowTitle(QStringLiteral("帐套数据接口"));
    m_headOffice = core::Session().AccountSetKind == 0;
    if (ini::IniFile *ini = DefaultIni())
        m_settings = ReadExchangeSettings(*ini, core::Session().OperatorDept);
    build();
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
    if (core::FindFormTab(this) < 0)
        core::AddFormTab(this);

    openStores();
    // A page of the other side opens this side's first page.
    const int first = m_headOffice ? 0 : 2;
    int page = m_settings.activePageIndex;
    if (page != first && page != first + 1)
        page = first;
    {
        const QSignalBlocker quiet(PageControl1);
        for (int i = 0; i < 4; ++i)
            PageControl1->setTabVisible(i, m_headOffice == (i < 2));
        PageControl1->setCurrentIndex(page);
    }
    PageControl1Change();
}

void TFormZT_JK::build()
{
    auto *layout = new QHBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    Catalogue = new CatalogueList(split);
    PageControl1 = new QTabWidget(split);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildStoreReceipt(), kCaptions[0]);
    PageControl1->addTab(buildBaseExport(), kCaptions[1]);
    PageControl1->addTab(buildBusinessExport(), kCaptions[2]);
    PageControl1->addTab(buildBaseReceipt(), kCaptions[3]);
    split->addWidget(Catalogue);
    split->addWidget(PageControl1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);

    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(BitBtn11, &QPushButton::clicked, this, &TFormZT_JK::BitBtn11Click);
    connect(BitBtn21, &QPushButton::clicked, this, &TFormZT_JK::BitBtn21Click);
    connect(BitBtn31, &QPushButton::clicked, this, &TFormZT_JK::BitBtn31Click);
    connect(BitBtn32, &QPushButton::clicked, this, &TFormZT_JK::BitBtn32Click);
    connect(BitBtn41, &QPushButton::clicked, this, &TFormZT_JK::BitBtn41Click);
    connect(BitBtn42, &QPushButton::clicked, this, &TFormZT_JK::BitBtn42Click);
    for (QPushButton *settings : {BitBtn33, BitBtn43, Button_Key0, Button_Key1})
        connect(settings, &QPushButton::clicked, this, [this] { ShowLinkSettings(this); });
    connect(CheckBox_Stores, &QCheckBox::clicked, this, &TFormZT_JK::CheckBox_StoresClick);
    connect(Button_File2, &QPushButton::clicked, this,
            [this] { chooseFile(Edit_File2, QStringLiteral("BaseData.db")); });
    connect(Button_File3, &QPushButton::clicked, this, [this] {
        chooseFile(Edit_File3, QStringLiteral("BusinessData") + core::Session().OperatorDept + QStringLiteral(".db"));
    });
    connect(Button_File4, &QPushButton::clicked, this,
            [this] { chooseFile(Edit_File4, QStringLiteral("BaseData.db")); });
    connect(DBGridEh_BM, &ui::DataGrid::editButtonClicked, this, [this] { DBGridEh_BMEditButtonClick(); });
}

QWidget *TFormZT_JK::buildStoreReceipt()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto *box = new QVBoxLayout(page);
    DBGridEh_BM = new ui::DataGrid(page);
    DBGridEh_BM->setObjectName(QStringLiteral("DBGridEh_BM"));
    box->addWidget(DBGridEh_BM, 2);
    auto *actions = new QHBoxLayout;
    CheckBox_Stores = check(page, "CheckBox_Stores", QStringLiteral("全选(门店)"), false);
    CheckBox_wldw_import = check(page, "CheckBox_wldw_import", QStringLiteral("同时接收新增往来单位(会员)"),
                                 m_settings.wldwImport);
    BitBtn11 = ActionButton(page, "BitBtn11", QStringLiteral("接收[&R]"));
    Button_Key0 = ActionButton(page, "Button_Key0", QStringLiteral("交换密钥[&K]"));
    actions->addWidget(CheckBox_Stores);
    actions->addWidget(CheckBox_wldw_import);
    actions->addStretch(1);
    actions->addWidget(BitBtn11);
    actions->addWidget(Button_Key0);
    box->addLayout(actions);
    Memo1 = memo(page, "Memo1");
    box->addLayout(logBox(page, QStringLiteral("接收信息："), Memo1), 1);
    return page;
}

QWidget *TFormZT_JK::buildBaseExport()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto *box = new QVBoxLayout(page);
    box->addLayout(fileLine(page, QStringLiteral("导出数据文件："), Edit_File2, Button_File2, "Edit_File2", "Button_File2"));
    Edit_File2->setText(m_settings.file2);
    auto *actions = new QHBoxLayout;
    CheckBox_cxd_export = check(page, "CheckBox_cxd_export", QStringLiteral("同时导出促销单"), m_settings.cxdExport);
    BitBtn21 = ActionButton(page, "BitBtn21", QStringLiteral("导出[&O]"));
    Button_Key1 = ActionButton(page, "Button_Key1", QStringLiteral("交换密钥[&K]"));
    actions->addWidget(CheckBox_cxd_export);
    actions->addStretch(1);
    actions->addWidget(BitBtn21);
    actions->addWidget(Button_Key1);
    box->addLayout(actions);
    Memo2 = memo(page, "Memo2");
    box->addLayout(logBox(page, QStringLiteral("导出信息："), Memo2), 1);
    return page;
}

QWidget *TFormZT_JK::buildBusinessExport()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto *box = new QVBoxLayout(page);
    box->addLayout(BusinessDateRange(page, DateEdit1, DateEdit2));
    box->addLayout(fileLine(page, QStringLiteral("导出数据文件："), Edit_File3, Button_File3, "Edit_File3", "Button_File3"));
    Edit_File3->setText(m_settings.file3);
    CheckBox_wldw_export = check(page, "CheckBox_wldw_export", QStringLiteral("同时导出或上传新增往来单位(会员)"),
                                 m_settings.wldwExport);
    box->addWidget(CheckBox_wldw_export);
    auto *actions = new QHBoxLayout;
    BitBtn31 = ActionButton(page, "BitBtn31", QStringLiteral("导出[&O]"));
    BitBtn32 = ActionButton(page, "BitBtn32", QStringLiteral("自动上传[&A]"));
    BitBtn33 = ActionButton(page, "BitBtn33", QStringLiteral("总店数据库配置[&S]"));
    actions->addStretch(1);
    actions->addWidget(BitBtn31);
    actions->addWidget(BitBtn32);
    actions->addWidget(BitBtn33);
    box->addLayout(actions);
    Memo3 = memo(page, "Memo3");
    box->addLayout(logBox(page, QStringLiteral("导出信息："), Memo3), 1);
    return page;
}

QWidget *TFormZT_JK::buildBaseReceipt()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet4"));
    auto *box = new QVBoxLayout(page);
    box->addLayout(fileLine(page, QStringLiteral("接收数据文件："), Edit_File4, Button_File4, "Edit_File4", "Button_File4"));
    Edit_File4->setText(m_settings.file4);
    CheckBox_cxd_import = check(page, "CheckBox_cxd_import", QStringLiteral("同时接收或自动下载促销单"),
                                m_settings.cxdImport);
    box->addWidget(CheckBox_cxd_import);
    auto *actions = new QHBoxLayout;
    BitBtn41 = ActionButton(page, "BitBtn41", QStringLiteral("接收[&I]"));
    BitBtn42 = ActionButton(page, "BitBtn42", QStringLiteral("自动下载[&A]"));
    BitBtn43 = ActionButton(page, "BitBtn43", QStringLiteral("总店数据库配置[&S]"));
    actions->addStretch(1);
    actions->addWidget(BitBtn41);
    actions->addWidget(BitBtn42);
    actions->addWidget(BitBtn43);
    box->addLayout(actions);
    Memo4 = memo(page, "Memo4");
    box->addLayout(logBox(page, QStringLiteral("接收信息："), Memo4), 1);
    return page;
}

// The store list lives in memory: the ticks and the indented names are never written, the files
// only when the form closes.
void TFormZT_JK::openStores()
{
    SQL_BM.AddField(QStringLiteral("XZ"), db::FieldType::String, 1);
    SQL_BM.AddField(QStringLiteral("BM"), db::FieldType::String, 50);
    SQL_BM.AddField(QStringLiteral("MC"), db::FieldType::String, 250);
    SQL_BM.AddField(QStringLiteral("DataFile"), db::FieldType::String, 250);
    SQL_BM.CreateDataSet();
    QSqlQuery q = MainDb().query(QStringLiteral("select BM,MC,CC,DataFile from BM_BM order by BM"));
    while (q.next()) {
        SQL_BM.Append();
        SQL_BM.FieldByName(QStringLiteral("XZ")).SetText(QStringLiteral("F"));
        SQL_BM.FieldByName(QStringLiteral("BM")).SetText(q.value(0).toString().trimmed());
        SQL_BM.FieldByName(QStringLiteral("MC"))
            .SetText(QString(std::max(0, q.value(2).toInt()) * 4, QLatin1Char(' ')) + q.value(1).toString().trimmed());
        SQL_BM.FieldByName(QStringLiteral("DataFile")).SetText(q.value(3).toString().trimmed());
        SQL_BM.Post();
    }
    SQL_BM.First();
    SQL_BM.FieldByName(QStringLiteral("DataFile")).OnChange = [this](db::Field &file) {
        SQL_BM.FieldByName(QStringLiteral("XZ"))
            .SetText(file.AsString().trimmed().isEmpty() ? QStringLiteral("F") : QStringLiteral("T"));
    };
    DBGridEh_BM->setDataset(&SQL_BM);
    DBGridEh_BM->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 40)
        .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    DBGridEh_BM->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 60).setReadOnly(true);
    DBGridEh_BM->addColumn(QStringLiteral("MC"), QStringLiteral("门店名称"), 160).setReadOnly(true);
    DBGridEh_BM->addColumn(QStringLiteral("DataFile"), QStringLiteral("门店上传数据文件"), 260)
        .setAlwaysShowEditButton(true);
}

void TFormZT_JK::PageControl1Change()
{
    const int page = PageControl1->currentIndex();
    if (page < 0)
        return;
    QString where;
    QVariantList values;
    catalogueFilter(page, where, values);
    try {
        Catalogue->reopen(kCaptions[page], where, values);
    } catch (const std::exception &e) {
        ShowHint(this, QString::fromUtf8(e.what()), true);
    }
}

void TFormZT_JK::CheckBox_StoresClick(bool checked)
{
    const int at = SQL_BM.RecNo();
    for (SQL_BM.First(); !SQL_BM.Eof(); SQL_BM.Next())
        SQL_BM.FieldByName(QStringLiteral("XZ")).SetText(checked ? QStringLiteral("T") : QStringLiteral("F"));
    SQL_BM.Post();
    if (at > 0)
        SQL_BM.SetRecNo(at);
}

QString TFormZT_JK::askFile(const QString &current, const QString &proposed)
{
    const QString folder = sys::programPath(QStringLiteral("Backup"));
    QDir().mkpath(folder);
    QFileDialog dialog(this, QStringLiteral("选择文件"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("db"));
    dialog.setNameFilter(QStringLiteral("数据文件 (*.db)"));
    const QFileInfo now(current);
    dialog.setDirectory(!current.isEmpty() && now.dir().exists() ? now.absolutePath() : folder);
    dialog.selectFile(proposed);
    if (ui::runModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void TFormZT_JK::chooseFile(QLineEdit *edit, const QString &proposed)
{
    const QString path = askFile(edit->text(), proposed);
    if (!path.isEmpty())
        edit->setText(QDir::toNativeSeparators(path));
}

void TFormZT_JK::DBGridEh_BMEditButtonClick()
{
    if (SQL_BM.IsEmpty())
        return;
    const QString path = askFile(SQL_BM.FieldByName(QStringLiteral("DataFile")).AsString(),
                                 QStringLiteral("BusinessData") + core::Session().OperatorDept + QStringLiteral(".db"));
    if (path.isEmpty())
        return;
    SQL_BM.FieldByName(QStringLiteral("DataFile")).SetText(QDir::toNativeSeparators(path));
    SQL_BM.Post();
}

// ---- the actions ------------------------------------------------------------------------------

void TFormZT_JK::BitBtn11Click()
{
    if (SQL_BM.State() != db::DatasetState::Browse)
        SQL_BM.Post();
    QList<StoreFile> stores;
    const int at = SQL_BM.RecNo();
    for (SQL_BM.First(); !SQL_BM.Eof(); SQL_BM.Next())
        if (SQL_BM.FieldByName(QStringLiteral("XZ")).AsString() == QLatin1String("T"))
            stores << StoreFile{SQL_BM.FieldByName(QStringLiteral("BM")).AsString(),
                                SQL_BM.FieldByName(QStringLiteral("MC")).AsString(),
                                SQL_BM.FieldByName(QStringLiteral("DataFile")).AsString().trimmed()};
    if (at > 0)
        SQL_BM.SetRecNo(at);
    std::stable_sort(stores.begin(), stores.end(), [](const StoreFile &a, const StoreFile &b) { return a.code < b.code; });
    const QList<TickedTable> tables = Catalogue->ticked();
    const bool partners = CheckBox_wldw_import->isChecked();
    StoreFilesReceipt receipt;
    if (!RunLoggedAction(this, Memo1, [&] {
            receipt = ReceiveStoreFiles(MainDb(), stores, tables, partners, ConfiguredExchangeKey());
            return receipt.log;
        }))
        return;
    if (!receipt.everyStoreIn)
        ShowHint(this, QStringLiteral("部分门店数据接收失败，请查看接收信息！"), true);
    else if (receipt.changedRepeats)
        ShowHint(this, ChangedRepeatsClosingMessage());
    else
        ShowHint(this, QStringLiteral("接收成功！"));
}

void TFormZT_JK::BitBtn21Click()
{
    const BaseTransfer request{Catalogue->ticked(), CheckBox_cxd_export->isChecked(), core::Session().CurrentRQ};
    const QString path = Edit_File2->text().trimmed();
    if (RunLoggedAction(this, Memo2, [&] { return ExportBaseData(MainDb(), path, request, ConfiguredExchangeKey()); }))
        ShowHint(this, QStringLiteral("导出成功！"));
}

void TFormZT_JK::BitBtn31Click()
{
    BusinessExport request{{DateEdit1->date(), DateEdit2->date()}, Catalogue->ticked(),
                           CheckBox_wldw_export->isChecked(), 1};
    if (ini::IniFile *ini = DefaultIni())
        request.fraction = ReadExchangeSettings(*ini, core::Session().OperatorDept).bl;
    const QString path = Edit_File3->text().trimmed();
    if (RunLoggedAction(this, Memo3,
                        [&] { return ExportBusinessData(MainDb(), path, request, ConfiguredExchangeKey()); }))
        ShowHint(this, QStringLiteral("导出成功！"));
}

void TFormZT_JK::BitBtn32Click()
{
    const BusinessExport request{{DateEdit1->date(), DateEdit2->date()}, Catalogue->ticked(),
                                 CheckBox_wldw_export->isChecked(), 1};
    UploadOverLink(this, Memo3, MainDb(), request, QStringLiteral("自动上传成功！"));
}

void TFormZT_JK::BitBtn41Click()
{
    Memo4->clear();
    const QString path = Edit_File4->text().trimmed();
    if (path.isEmpty()) {
        ShowHint(this, EmptyReceivePathMessage(), true);
        return;
    }
    if (!QFileInfo(path).isFile()) {
        ShowHint(this, MissingReceiveFileMessage(), true);
        return;
    }
    QString error;
    std::unique_ptr<ReceivedFile> file = ReceivedFile::open(path, FileKind::BaseData, ConfiguredExchangeKey(), error);
    if (!file) {
        ShowHint(this, error, true);
        return;
    }
    const BaseTransfer request{Catalogue->ticked(), CheckBox_cxd_import->isChecked(), core::Session().CurrentRQ};
    if (RunLoggedAction(this, Memo4, [&] { return ReceiveBaseData(MainDb(), *file, request); }))
        ShowHint(this, QStringLiteral("接收成功！"));
}

void TFormZT_JK::BitBtn42Click()
{
    const BaseTransfer request{Catalogue->ticked(), CheckBox_cxd_import->isChecked(), core::Session().CurrentRQ};
    DownloadOverLink(this, Memo4, MainDb(), request, QStringLiteral("自动下载成功！"));
}

// ---- the frame --------------------------------------------------------------------------------

void TFormZT_JK::saveSettings()
{
    ExchangeSettings s = m_settings;
    s.file2 = Edit_File2->text().trimmed();
    s.file3 = Edit_File3->text().trimmed();
    s.file4 = Edit_File4->text().trimmed();
    s.wldwImport = CheckBox_wldw_import->isChecked();
    s.wldwExport = CheckBox_wldw_export->isChecked();
    s.cxdImport = CheckBox_cxd_import->isChecked();
    s.cxdExport = CheckBox_cxd_export->isChecked();
    s.activePageIndex = PageControl1->currentIndex();
    if (ini::IniFile *ini = DefaultIni())
        WriteExchangeSettings(*ini, s);
    // An emptied path is not written: the old one comes back next time.
    if (SQL_BM.State() != db::DatasetState::Browse)
        SQL_BM.Post();
    for (SQL_BM.First(); !SQL_BM.Eof(); SQL_BM.Next()) {
        const QString path = SQL_BM.FieldByName(QStringLiteral("DataFile")).AsString().trimmed();
        if (!path.isEmpty())
            MainDb().execute(QStringLiteral("update BM_BM set DataFile=? where BM=?"),
                             {path, SQL_BM.FieldByName(QStringLiteral("BM")).AsString()});
    }
    db::Dataset &catalogue = Catalogue->Rows();
    if (catalogue.Active() && catalogue.State() != db::DatasetState::Browse)
        catalogue.Post();
}

void TFormZT_JK::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (!core::EnterToNextControl(this, *event, 0))
        QWidget::keyPressEvent(event);
}

void TFormZT_JK::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        core::ActivateFormTab(this);
    QWidget::changeEvent(event);
}

void TFormZT_JK::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        try {
            saveSettings();
        } catch (const std::exception &e) {
            ShowHint(this, QString::fromUtf8(e.what()), true);
        }
        core::RemoveFormTab(this);
    }
    event->accept();
}

} // namespace lumora::exchange
