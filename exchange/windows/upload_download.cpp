/*
 * Builds the two-page dialog that sends a counter's business to the head office and fetches base
 * data back. Both pages share one catalogue list: a page change reloads it with that page's
 * filter, and the start buttons hand its ticked rows, with the page's own options, to
 * UploadOverLink or DownloadOverLink, which get the page's memo as well. The two option boxes are
 * read from the settings when the dialog is built and written back when it closes.
 */
#include "exchange/windows/upload_download.h"

#include "core/forms/form_frame.h"
#include "core/session/session.h"
#include "exchange/actions.h"
#include "exchange/link.h"
#include "exchange/windows/action_support.h"
#include "exchange/windows/catalogue_list.h"
#include "exchange/windows/link_dialog.h"
#include "platform/ini/ini_file.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::exchange {

namespace {

// Indexed by the tab's position: the same text titles the tab and is passed to the catalogue when
// that page is loaded, so the order here must match the order of the addTab calls.
const QString kCaptions[2] = {QStringLiteral("1.门店上传业务数据"), QStringLiteral("2.门店下载基础数据")};

} // namespace

const QStringList &CounterUploadTables()
{
    // PageControl1Change turns this list into its filter, one placeholder and one bound value for
    // each name, so a table added here shows up in the upload page's filter without another
    // change.
    static const QStringList tables{QStringLiteral("XSD_ZB"), QStringLiteral("CFD_ZB"), QStringLiteral("XTD_ZB"),
                                    QStringLiteral("BHD_ZB"), QStringLiteral("CLD_ZB"), QStringLiteral("PDD_ZB"),
                                    QStringLiteral("CZD_ZB"), QStringLiteral("DFD_ZB"), QStringLiteral("JBD_ZB")};
    return tables;
}

TFormZT_Up_DownData::TFormZT_Up_DownData(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_Up_DownData"));
    setWindowTitle(QStringLiteral("门店上传.下载数据"));
    resize(760, 480);
    // Without a Default.ini the settings keep their default values, and the two check boxes start
    // from those.
    ExchangeSettings settings;
    if (ini::IniFile *ini = DefaultIni())
        settings = ReadExchangeSettings(*ini, core::Session().OperatorDept);

    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    Catalogue = new CatalogueList(split);
    PageControl1 = new QTabWidget(split);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    auto *up = new QWidget;
    up->setObjectName(QStringLiteral("TabSheet1"));
    auto *upBox = new QVBoxLayout(up);
    upBox->addLayout(BusinessDateRange(up, DateEdit1, DateEdit2));
    CheckBox_wldw = new QCheckBox(QStringLiteral("同时上传新增往来单位(会员)"), up);
    CheckBox_wldw->setObjectName(QStringLiteral("CheckBox_wldw"));
    CheckBox_wldw->setChecked(settings.wldwUpload);
    BitBtn11 = ActionButton(up, "BitBtn11", QStringLiteral("开始上传[&A]"));
    auto *upActions = new QHBoxLayout;
    upActions->addWidget(CheckBox_wldw);
    upActions->addStretch(1);
    upActions->addWidget(BitBtn11);
    upBox->addLayout(upActions);
    upBox->addWidget(new QLabel(QStringLiteral("上传信息："), up));
    Memo1 = new QPlainTextEdit(up);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    upBox->addWidget(Memo1, 1);

    auto *down = new QWidget;
    down->setObjectName(QStringLiteral("TabSheet2"));
    auto *downBox = new QVBoxLayout(down);
    CheckBox_cxd = new QCheckBox(QStringLiteral("同时下载促销单"), down);
    CheckBox_cxd->setObjectName(QStringLiteral("CheckBox_cxd"));
    CheckBox_cxd->setChecked(settings.cxdDownload);
    BitBtn21 = ActionButton(down, "BitBtn21", QStringLiteral("开始下载[&A]"));
    auto *downActions = new QHBoxLayout;
    downActions->addWidget(CheckBox_cxd);
    downActions->addStretch(1);
    downActions->addWidget(BitBtn21);
    downBox->addLayout(downActions);
    downBox->addWidget(new QLabel(QStringLiteral("下载信息："), down));
    Memo2 = new QPlainTextEdit(down);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    downBox->addWidget(Memo2, 1);

    // The pages were created without a parent; addTab hands them to the tab widget, which deletes
    // them with the dialog.
    PageControl1->addTab(up, kCaptions[0]);
    PageControl1->addTab(down, kCaptions[1]);
    split->addWidget(Catalogue);
    split->addWidget(PageControl1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    auto *bottom = new QHBoxLayout;
    btSetup = ActionButton(this, "btSetup", QStringLiteral("数据库配置[&S]"));
    btExit = ActionButton(this, "btExit", QStringLiteral("退出[&E]"));
    bottom->addStretch(1);
    bottom->addWidget(btSetup);
    bottom->addWidget(btExit);
    layout->addLayout(bottom);

    connect(BitBtn11, &QPushButton::clicked, this, &TFormZT_Up_DownData::BitBtn11Click);
    connect(BitBtn21, &QPushButton::clicked, this, &TFormZT_Up_DownData::BitBtn21Click);
    connect(btSetup, &QPushButton::clicked, this, [this] { ShowLinkSettings(this); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after both tabs exist, because adding the first tab to an empty QTabWidget already
    // emits currentChanged. The explicit call below then loads the first page's catalogue once.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    PageControl1Change();
}

void TFormZT_Up_DownData::PageControl1Change()
{
    // The filter text and the values are built together, since the placeholders are filled by
    // position. Page 0 gives "TableName=?" nine times joined by "or", with nine names; page 1
    // gives two placeholders for the IsType values "1" and "3".
    const int page = PageControl1->currentIndex();
    QString where;
    QVariantList values;
    if (page == 0) {
        QStringList marks;
        for (const QString &table : CounterUploadTables()) {
            marks << QStringLiteral("TableName=?");
            values << table;
        }
        where = QStringLiteral("   ") + marks.join(QStringLiteral("\nor "));
    } else {
        where = QStringLiteral("IsType=? or IsType=?");
        values = {QStringLiteral("1"), QStringLiteral("3")};
    }
    // A failed reload is shown as a hint here, since an exception must not travel out of a slot
    // into Qt's event loop. The dialog stays open, so the link settings can still be reached.
    try {
        Catalogue->reopen(kCaptions[page], where, values);
    } catch (const std::exception &e) {
        ShowHint(this, QString::fromUtf8(e.what()), true);
    }
}

void TFormZT_Up_DownData::BitBtn11Click()
{
    // The request takes the dates, ticks and check box as they stand at the click; later changes
    // in the dialog do not reach it.
    const BusinessExport request{{DateEdit1->date(), DateEdit2->date()}, Catalogue->ticked(), CheckBox_wldw->isChecked(),
                                 1};
    UploadOverLink(this, Memo1, MainDb(), request, QStringLiteral("上传成功！"));
}

void TFormZT_Up_DownData::BitBtn21Click()
{
    const BaseTransfer request{Catalogue->ticked(), CheckBox_cxd->isChecked(), core::Session().CurrentRQ};
    DownloadOverLink(this, Memo2, MainDb(), request, QStringLiteral("下载成功！"));
}

// Accepting, rejecting, Escape and the window's close button all end in QDialog::done, so the
// closing work sits here and not in the exit button's handler.
void TFormZT_Up_DownData::done(int result)
{
    // The flag is set before the work starts, so that a second call of done writes and posts
    // nothing again.
    if (!m_closed) {
        m_closed = true;
        if (ini::IniFile *ini = DefaultIni()) {
            try {
                ini->WriteBool(QStringLiteral("JK"), QStringLiteral("wldw_upload"), CheckBox_wldw->isChecked());
                ini->WriteBool(QStringLiteral("JK"), QStringLiteral("cxd_download"), CheckBox_cxd->isChecked());
            } catch (const std::exception &e) {
                ShowHint(this, QString::fromUtf8(e.what()), true);
            }
        }
        // A catalogue row still being edited is posted before the dialog goes, or its last change
        // would stay unposted.
        db::Dataset &catalogue = Catalogue->Rows();
        if (catalogue.Active() && catalogue.State() != db::DatasetState::Browse)
            catalogue.Post();
    }
    QDialog::done(result);
}

void TFormZT_Up_DownData::keyPressEvent(QKeyEvent *event)
{
    // A key that ListDialogKey reports as handled stops here; the others get QDialog's own
    // treatment, such as Escape closing the dialog.
    if (core::ListDialogKey(this, *event))
        return;
    QDialog::keyPressEvent(event);
}

} // namespace lumora::exchange
