#include "insurance/office/distributor_drugs.h"

#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/document_data.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "purchasing/distributor/distributor_service.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace lumora::insurance {

using core::IDYES;
using core::MB_DEFBUTTON2;
using core::MB_ICONINFORMATION;
using core::MB_ICONQUESTION;
using core::MB_ICONWARNING;
using core::MB_OK;
using core::MB_YESNO;
using core::ShowMsgBox;
using core::ShowMsgBoxWithReason;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kFormName = QStringLiteral("FormSK_YPXX");
const QString kCaption = QStringLiteral("提示：");
const QString kSpid = QStringLiteral("spid");
const QString kDrugColumn = QStringLiteral("ypbm");

struct GridColumn
{
    const char *field, *caption;
};
const GridColumn kColumns[] = {
    {"spid", "商品内码"},      {"spbh", "商品编号"},   {"sptm", "商品条码"},       {"spmch", "商品名称"},
    {"jx", "剂型编码"},        {"jixing", "剂型名称"}, {"shpgg", "规格"},           {"shpchd", "产地"},
    {"changjbh", "生产厂家编码"}, {"shengccj", "生产厂家名称"}, {"huaxm", "化学名"}, {"tongym", "通用名"},
    {"pizhwh", "批准文号"},    {"bzgg", "包装规格"},   {"youxq", "有效期"},         {"jj", "进价"},
    {"shj", "售价"},           {"lshj", "零售价"},     {"pifj", "批发价"},          {"bzqts", "保质期天数"},
    {"yujts", "预警天数"},     {"is_mhj", "是否麻黄碱"}, {"is_jgsp", "是否监管药品"}, {"xgshl", "限购数量"},
    {"zjm", "助记码"},         {"leibie", "类别"},     {"ypbm", "药店药品编码"},
};

// The members a download takes over, by the same names; the numeric ones are read as numbers.
const char *const kDownloadedTexts[] = {"spbh", "sptm",   "spmch", "zjm",   "shpchd", "shpgg", "tongym",
                                        "shengccj", "pizhwh", "jixing", "youxq", "leibie", "jx",    "bzgg"};
const char *const kDownloadedNumbers[] = {"lshj", "pifj", "bzqts", "yujts"};

// SK_YPXX's texts are 255 wide, BM_YP.SKBM 20: SQLite would store a longer text whole, so both
// engines refuse it alike, as the grid's own writes do.
constexpr int kTextWidth = 255;
constexpr int kLinkWidth = 20;

void checkWidth(const QString &caption, const QString &text, int width)
{
    if (text.size() > width && text.toUcs4().size() > width)
        throw db::DbError(QStringLiteral("[%1]不能超过%2个字符！").arg(caption).arg(width));
}

QString captionOf(const QString &field)
{
    for (const GridColumn &c : kColumns)
        if (field == QLatin1String(c.field))
            return u(c.caption);
    return field;
}

QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant textOf(const QJsonValue &value, const QString &field)
{
    if (value.isNull() || value.isUndefined())
        return nullText();
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    checkWidth(captionOf(field), text, kTextWidth);
    return text;
}

// A number sent as text counts as the number; an empty or unreadable one as no value.
QVariant numberOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? QVariant(number) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

bool StoreDistributorDrug(db::Connection &connection, const QJsonObject &drug)
{
    const QVariant spid = textOf(drug.value(kSpid), kSpid);
    if (spid.isNull() || spid.toString().isEmpty())
        return false;
    QStringList columns;
    QVariantList values;
    for (const char *name : kDownloadedTexts) {
        columns << QString::fromLatin1(name);
        values << textOf(drug.value(columns.last()), columns.last());
    }
    for (const char *name : kDownloadedNumbers) {
        columns << QString::fromLatin1(name);
        values << numberOf(drug.value(columns.last()));
    }

    db::Transaction tx(connection);
    QStringList assignments;
    for (const QString &c : columns)
        assignments << c + QStringLiteral("=?");
    if (connection.execute(QStringLiteral("update SK_YPXX set ") + assignments.join(QLatin1Char(','))
                               + QStringLiteral(" where spid=?"),
                           values + QVariantList{spid})
        == 0) {
        QStringList marks(columns.size() + 1, QStringLiteral("?"));
        connection.execute(QStringLiteral("insert into SK_YPXX (spid,") + columns.join(QLatin1Char(','))
                               + QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                           QVariantList{spid} + values);
    }
    tx.commit();
    return true;
}

void SaveDistributorDrugs(db::Dataset &table, const QStringList &linkedIds)
{
    db::Connection &connection = *table.GetConnection();
    db::Transaction tx(connection);
    if (!table.ApplyUpdates(false))
        throw db::Abort();
    for (const QString &spid : linkedIds) {
        // The stored row decides: a row deleted or linked again since is taken as it now stands.
        const QString drug =
            connection.scalar(QStringLiteral("select ypbm from SK_YPXX where spid=?"), {spid}).toString().trimmed();
        if (drug.isEmpty())
            continue;
        checkWidth(u("时空编码"), spid, kLinkWidth);
        connection.execute(QStringLiteral("update BM_YP set SKBM=null where SKBM=? and BM<>?"), {spid, drug});
        connection.execute(QStringLiteral("update BM_YP set SKBM=? where BM=?"), {spid, drug});
    }
    tx.commit();
    table.CommitUpdates();
}

TFormSK_YPXX::TFormSK_YPXX(QWidget *parent) : QWidget(parent), SQL_SK(&core::MainDb()), m_found(&core::MainDb())
{
    setObjectName(kFormName);
    setWindowTitle(u("时空软件药品信息表"));
    build();
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
    if (core::FindFormTab(this) < 0)
        core::AddFormTab(this);
    core::ApplyGridLayout(*DBGridEh1, kFormName);
    Edit_ServerAddr->setText(core::Settings().DistributorServerAddr);
    btStart->setEnabled(purchasing::LoadSKServerURL());
    openTable();
}

TFormSK_YPXX::~TFormSK_YPXX()
{
    SQL_SK.AfterScroll = nullptr;
}

void TFormSK_YPXX::build()
{
    auto *buttons = new QHBoxLayout;
    const auto button = [this](QBoxLayout *row, const char *caption, const char *name, std::function<void()> handler) {
        auto *b = new QPushButton(u(caption), this);
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, handler] { core::RunGuarded(this, handler); });
        return b;
    };
    buttons->addWidget(new QLabel(u("过滤(F1)："), this));
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    buttons->addWidget(Edit_Filter);
    connect(Edit_Filter, &QLineEdit::textChanged, this,
            [this] { core::RunGuarded(this, [this] { Edit_FilterChange(); }); });
    tbSave = button(buttons, "保存[&S]", "tbSave", [this] { tbSaveClick(); });
    tbClear = button(buttons, "清空[&C]", "tbClear", [this] { tbClearClick(); });
    button(buttons, "表栏[&B]", "tbSZBL", [this] { tbSZBLClick(); });
    button(buttons, "退出[&E]", "tbExit", [this] { close(); });
    buttons->addStretch();

    auto *download = new QHBoxLayout;
    btStart = button(download, "下载时空软件药品信息", "btStart", [this] { btStartClick(); });
    // Pressed while a download runs, which lets the window's events through between rows.
    btStop = new QPushButton(u("停止下载"), this);
    btStop->setObjectName(QStringLiteral("btStop"));
    btStop->setEnabled(false);
    download->addWidget(btStop);
    connect(btStop, &QPushButton::clicked, this, [this] { btStopClick(); });
    lbProgress = new QLabel(u("下载进度：0%"), this);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    lbProgress->hide();
    download->addWidget(lbProgress);
    download->addStretch();
    download->addWidget(new QLabel(u("数据交换平台服务地址："), this));
    Edit_ServerAddr = new QLineEdit(this);
    Edit_ServerAddr->setObjectName(QStringLiteral("Edit_ServerAddr"));
    download->addWidget(Edit_ServerAddr);
    button(download, "保存设置", "btSave", [this] { btSaveClick(); });

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_SK);
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        for (const GridColumn &c : kColumns) {
            ui::DataGridColumn &column = DBGridEh1->addColumn(QString::fromLatin1(c.field), u(c.caption));
            if (kDrugColumn == QLatin1String(c.field))
                column.setAlwaysShowEditButton(true);
        }
    }
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        if (DBGridEh1->column(column).fieldName() == kDrugColumn)
            core::RunGuarded(this, [this] { ypbmButtonClick(); });
    });
    const auto append = [this] {
        if (SQL_SK.Active())
            SQL_SK.Append();
    };
    const auto remove = [this] {
        if (SQL_SK.Active() && !SQL_SK.IsEmpty())
            SQL_SK.Delete();
    };
    connect(DBGridEh1, &ui::DataGrid::insertKeyPressed, this, [this, append] { core::RunGuarded(this, append); });
    connect(DBGridEh1, &ui::DataGrid::deleteKeyPressed, this, [this, remove] { core::RunGuarded(this, remove); });

    DBNavigator1 = new QWidget(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto *navigator = new QHBoxLayout(DBNavigator1);
    navigator->setContentsMargins(0, 0, 0, 0);
    const auto navigatorButton = [this, navigator](const char *caption, std::function<void()> action) {
        auto *b = new QToolButton(DBNavigator1);
        b->setText(u(caption));
        navigator->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, action] { core::RunGuarded(this, action); });
    };
    navigatorButton("上一条", [this] { SQL_SK.Prior(); });
    navigatorButton("下一条", [this] { SQL_SK.Next(); });
    navigatorButton("增加", append);
    navigatorButton("删除", remove);
    navigator->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(download);
    layout->addWidget(DBGridEh1, 1);
    layout->addWidget(DBNavigator1);
}

void TFormSK_YPXX::openTable()
{
    SQL_SK.SetFiltered(false);
    SQL_SK.SetFilter(nullptr);
    SQL_SK.Close();
    SQL_SK.SetSQL(QStringLiteral("select * from SK_YPXX order by spbh"));
    SQL_SK.SetCachedUpdates(true);
    SQL_SK.Open();
    m_links.clear();
    core::ApplyColumnFormats(*DBGridEh1);

    // Typed text finds a drug by code or pinyin initials; empty text leaves the link alone.
    db::Field &drug = SQL_SK.FieldByName(kDrugColumn);
    masterdata::SetDrugLookup(
        this, drug, m_found,
        [](const QString &text, QVariantList &params) {
            params << text << QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%') << QStringLiteral("T");
            return QStringLiteral("select * from BM_YP where (BM=? or ") + core::MainDb().dialect().likeTest(QStringLiteral("JP"))
                   + QStringLiteral(") and QY_FLAG=? order by LB,BM");
        },
        [this] { takeDrug(m_found.FieldByName(QStringLiteral("BM")).AsString()); });
    auto lookup = drug.OnSetText;
    drug.OnSetText = [lookup](db::Field &f, const QString &text) {
        if (!text.trimmed().isEmpty())
            lookup(f, text);
    };
    Edit_FilterChange();
}

void TFormSK_YPXX::takeDrug(const QString &code)
{
    SQL_SK.FieldByName(kDrugColumn).SetAsString(code);
    const QString spid = SQL_SK.FieldByName(kSpid).AsString();
    if (!spid.isEmpty() && !m_links.contains(spid))
        m_links << spid;
}

void TFormSK_YPXX::ypbmButtonClick()
{
    if (!SQL_SK.Active())
        return;
    masterdata::ChooseDrugIntoRow(SQL_SK, m_found, [this] {
        const QString code = m_found.FieldByName(QStringLiteral("BM")).AsString();
        // Taken as an exact code: only that drug, and only while it is enabled.
        QVariantList params{code, QStringLiteral("T")};
        if (masterdata::FindTypedDrug(this, m_found,
                                      QStringLiteral("select * from BM_YP where BM=? and QY_FLAG=? order by LB,BM"),
                                      params))
            takeDrug(m_found.FieldByName(QStringLiteral("BM")).AsString());
    });
}

void TFormSK_YPXX::Edit_FilterChange()
{
    if (!SQL_SK.Active())
        return;
    const QString typed = Edit_Filter->text();
    core::CheckFilterText(typed);
    if (typed.isEmpty()) {
        SQL_SK.SetFiltered(false);
        return;
    }
    const auto prefix = std::make_shared<core::SqlLikeMatcher>(typed + QLatin1Char('%'));
    const auto anywhere = std::make_shared<core::SqlLikeMatcher>(QLatin1Char('%') + typed + QLatin1Char('%'));
    SQL_SK.SetFilter([prefix, anywhere](db::Dataset &d) {
        const auto text = [&d](const char *field) { return d.FieldByName(QString::fromLatin1(field)).AsString(); };
        return prefix->matches(text("spid")) || anywhere->matches(text("spbh")) || anywhere->matches(text("sptm"))
               || anywhere->matches(text("spmch")) || anywhere->matches(text("zjm"));
    });
    SQL_SK.SetFiltered(true);
}

bool TFormSK_YPXX::checkRequired()
{
    if (SQL_SK.State() != db::DatasetState::Browse && !SQL_SK.Post())
        return false;
    // Every row counts, also those the filter hides; a row found hidden brings the whole list back.
    const bool filtered = SQL_SK.Filtered();
    SQL_SK.SetFiltered(false);
    for (SQL_SK.First(); !SQL_SK.Eof(); SQL_SK.Next()) {
        QString missing;
        if (SQL_SK.FieldByName(kSpid).AsString().trimmed().isEmpty())
            missing = u("商品内码");
        if (SQL_SK.FieldByName(QStringLiteral("spmch")).AsString().trimmed().isEmpty())
            missing = u("商品名称");
        if (missing.isEmpty())
            continue;
        const int at = SQL_SK.RecNo();
        if (filtered) {
            const QSignalBlocker quiet(Edit_Filter);
            Edit_Filter->clear();
        }
        SQL_SK.SetRecNo(at);
        ShowMsgBox(this, u("当前行[") + missing + u("]还没有填呢！"), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    SQL_SK.SetFiltered(filtered);
    return true;
}

void TFormSK_YPXX::tbSaveClick()
{
    if (m_downloading || !SQL_SK.Active() || !checkRequired())
        return;
    try {
        SaveDistributorDrugs(SQL_SK, m_links);
    } catch (const db::Abort &) {
        return;
    } catch (const std::exception &e) {
        const auto *error = dynamic_cast<const db::DbError *>(&e);
        ShowMsgBoxWithReason(this, core::kSaveFailed, error ? error->driverText() : QString::fromUtf8(e.what()), kCaption,
                             MB_OK | MB_ICONWARNING);
        return;
    }
    m_links.clear();
    ShowMsgBox(this, u("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormSK_YPXX::tbClearClick()
{
    if (m_downloading
        || ShowMsgBox(this, u("您确信要清空时空药品信息吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    try {
        db::Transaction tx(core::MainDb());
        core::MainDb().execute(QStringLiteral("delete from SK_YPXX"));
        tx.commit();
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, u("清空失败！"), e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    openTable();
    ShowMsgBox(this, u("清空成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormSK_YPXX::tbSZBLClick()
{
    core::EditGridColumns(*DBGridEh1, kFormName);
}

void TFormSK_YPXX::btStartClick()
{
    if (m_downloading)
        return;
    m_downloading = true;
    m_stopRequested = false;
    btStart->setEnabled(false);
    btStop->setEnabled(true);
    lbProgress->setText(u("下载进度：0%"));
    lbProgress->show();
    // Rows are written one by one as they come, not through the grid's cache.
    SQL_SK.Close();
    int written = 0;
    purchasing::SKPagedReading reading;
    QString failure;
    try {
        reading = purchasing::SKReadPages(
            QStringLiteral("spkfk"), kSpid, 10, [this, &written](const QJsonArray &rows, int total) {
                for (const QJsonValue &row : rows) {
                    QCoreApplication::processEvents();
                    if (m_stopRequested)
                        return false;
                    ++written;
                    StoreDistributorDrug(core::MainDb(), row.toObject());
                }
                lbProgress->setText(u("下载进度：")
                                    + QString::number(core::roundHalfAway(written * 100.0 / total, 2)) + QLatin1Char('%'));
                return !m_stopRequested;
            });
    } catch (const db::DbError &e) {
        failure = e.driverText();
    }
    m_downloading = false;
    btStop->setEnabled(false);
    btStart->setEnabled(true);
    openTable();
    if (!failure.isEmpty())
        ShowMsgBoxWithReason(this, u("下载失败！"), failure, kCaption, MB_OK | MB_ICONWARNING);
    else if (!reading.message.isEmpty())
        ShowMsgBox(this, reading.message, kCaption, MB_OK | MB_ICONWARNING);
}

void TFormSK_YPXX::btStopClick()
{
    m_stopRequested = true;
    btStop->setEnabled(false);
}

void TFormSK_YPXX::btSaveClick()
{
    const QString address = Edit_ServerAddr->text();
    if (core::FormDM && core::FormDM->DefaultIni)
        core::FormDM->DefaultIni->WriteString(QStringLiteral("SK"), QStringLiteral("ServerAddr"), address);
    core::Settings().DistributorServerAddr = address;
    purchasing::SetDistributorServiceUrl(purchasing::BuildDistributorServiceUrl(address));
    ShowMsgBox(this, u("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormSK_YPXX::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_F1:
        Edit_Filter->setFocus();
        return;
    default:
        break;
    }
    if (!core::EnterToNextControl(this, *event, 0))
        QWidget::keyPressEvent(event);
}

void TFormSK_YPXX::closeEvent(QCloseEvent *event)
{
    // The download runs inside this window's handler: it is stopped first, the window stays.
    if (m_downloading) {
        btStopClick();
        event->ignore();
        return;
    }
    if (SQL_SK.Active() && (core::HasPendingChanges(SQL_SK) || !m_links.isEmpty())
        && ShowMsgBox(this, u("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES) {
        event->ignore();
        return;
    }
    SQL_SK.Close();
    core::RemoveFormTab(this);
    event->accept();
}

} // namespace lumora::insurance
