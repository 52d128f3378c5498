/*
 * Builds the dialog for the options of an account set, and saves them to two stores: named keys of
 * the default ini file, and rows of database tables edited through cached datasets. The
 * constructor opens the datasets first, then lets one builder per tab create controls, which are
 * bound to a GG_XTBL column or registered in m_ini under section, key and kind. fillIniControls
 * and writeIniKeys both work from that registry, one loading the controls and the other storing
 * them. Saving checks the day fields, writes the ini keys, then applies the three cached datasets
 * in one transaction. AfterOptions reloads the settings and brings the main window in line with
 * them.
 */
#include "shell/admin/options.h"

#include "core/devices/cash_drawer.h"
#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/typed_lookups.h"
#include "core/session/gsp_reminders.h"
#include "core/session/insurance.h"
#include "core/session/texts.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "shell/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

namespace {

// The section names are used both to register controls and, spelled out again, in the key lists
// below. writeIniKeys compares them exactly, so a change of case here without the same change in
// the lists would keep those keys from being saved.
const QString kPublic = QStringLiteral("Public");
const QString kPos = QStringLiteral("POS");
const QString kGsp = QStringLiteral("GSP");
const QString kSms = QStringLiteral("SMS");
const QString kYb = QStringLiteral("YB");
const QString kSaveCaption = QStringLiteral("提示：");
// Stands in for a blank entry in OpenDefaultPartnerQuery, so that the query has a definite text to
// look for instead of matching on an empty one.
const QString kNoEntry = QStringLiteral("@@空值@@");

// Written in this order by the save, before and after the day fields' place in it.
const char *const kFirstKeys[] = {
    "Public/AppId",       "Public/AppKey",       "Public/TC",           "Public/FS",          "Public/JD",
    "Public/CodeBarStorage", "Public/SRF",       "Public/JSFS",         "Public/QXFS",        "Public/QXBTL",
    "Public/QXSTR",       "Public/GXType",       "Public/GXPort",       "Public/CardType",    "Public/CardPort",
    "POS/DH",             "POS/QX",              "POS/DY",              "POS/LJ",             "POS/BX",
    "Public/PH_Auto",     "GSP/GenerateDHD",     "GSP/GenerateSHD",     "GSP/GenerateYSD",    "GSP/GenerateDHD_Days",
    "GSP/GenerateCFD_QT", "GSP/GenerateCFD_HT",  "YB/InterfaceType",    "YB/UserId",          "YB/Password",
    "YB/TradeType",       "YB/District",
};
// The two lists decide what is saved. A control registered by iniControl but absent from both is
// loaded and shown, yet its edits are never written. A listed key without a control is passed over
// in silence. A new ini option therefore needs a control in a page builder and an entry here.
const char *const kLaterKeys[] = {
    "GSP/ExecuteRepairPlan",    "GSP/ExecuteRepair",     "GSP/RepairCommon",   "GSP/RepairImportant",
    "GSP/RepairPlan_Alert_Days", "GSP/Repair_Alert_Days", "GSP/ExecuteCheckPlan", "GSP/ExecuteCheck",
    "GSP/CheckPlan_Alert_Days", "GSP/Check_Alert_Days",  "SMS/msgCodeId",      "SMS/msgFirst",
    "SMS/msgRemark",            "SMS/msgCz",             "SMS/msgXf",
};

// The count comes from std::size at the call, so entries can be added to a list without touching a
// number elsewhere. The conversion is Latin-1, which suits these keys because they are plain
// ASCII.
QStringList keyList(const char *const *keys, std::size_t count)
{
    QStringList list;
    for (std::size_t i = 0; i < count; ++i)
        list << QLatin1String(keys[i]);
    return list;
}


// Numbering starts at 1 and includes count: numbered("COM", 3) gives COM1, COM2, COM3. The texts
// are what a Choice control stores, so they are ini values as well as captions.
QStringList numbered(const char *prefix, int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items << QLatin1String(prefix) + QString::number(i);
    return items;
}

// Pages are laid out as two label and field pairs side by side: labels in columns 0 and 2, fields
// in the stretching columns 1 and 3. That is why a field over the full width is placed with a span
// of 3, and a group box with a span of 4.
QGridLayout *gridOf(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return grid;
}

} // namespace

// Checks the text typed for a number of decimals. An empty return means accepted, with the result
// in value; otherwise the return is the message to show and value is left as it was. " 2 " is
// trimmed and gives 2, "5" is refused as out of range, and "x" as not an integer.
QString DecimalPlacesEntry(const QString &text, QVariant &value)
{
    const QString entry = text.trimmed();
    // Blank is a legal entry and differs from 0: it yields a null value, which the caller in
    // openData turns into a cleared field.
    if (entry.isEmpty()) {
        value = QVariant();
        return {};
    }
    const QString caption = QStringLiteral("保留小数位位数");
    int places = 0;
    if (!TryParseInteger(nullptr, entry, QString(), places))
        return QStringLiteral("[%1]的值[%2]不是合法的整数！").arg(caption, text);
    if (places < 0 || places > 4)
        return QStringLiteral("[%1]的值[%2]超出允许范围[0 - 4]！").arg(caption, text);
    value = places;
    return {};
}

// Finds enabled partners whose code equals the entry regardless of case, or whose initials match
// it as TypedTextCondition defines. The supplier flag limits DWLX to 1, otherwise to 2, 3 or 4.
// The query must already have a connection, since its dialect shapes the initials condition.
// Several rows may come back, ordered by code, so callers have to allow for none, one or many.
void OpenDefaultPartnerQuery(db::Dataset &query, const QString &entry, bool supplier)
{
    const QString typed = entry.trimmed().isEmpty() ? kNoEntry : entry.trimmed();
    const db::Connection &c = *query.GetConnection();
    const SqlCondition initials = TypedTextCondition(c.dialect(), typed, TypedInitials);
    // Both markers are filled by a single arg call, so a percent marker that happens to be inside
    // the initials condition is not replaced by the second text. Only fixed texts and the
    // generated condition go into the statement; what the user typed is passed as a parameter.
    query.SetSQL(QStringLiteral("select * from BM_WLDW where (upper(BM)=upper(?) or %1) "
                                "and DWLX in (%2) and QY_FLAG=? order by BM")
                     .arg(initials.sql, supplier ? QStringLiteral("1") : QStringLiteral("2,3,4")));
    // Parameters are bound by position: the code first, then however many the initials condition
    // brings, then the enabled flag. The order has to follow the question marks in the statement
    // above.
    query.SetParams(QVariantList{typed} + initials.params + QVariantList{QStringLiteral("T")});
    query.Open();
}

// Applies several cached datasets as one unit. Any dataset that refuses raises an error before the
// commit, so the tables are not committed half changed. All datasets must use the connection given
// here, as the transaction is opened on that one.
void ApplyTogether(db::Connection &conn, const QList<db::Dataset *> &datasets)
{
    db::Transaction tx(conn);
    for (db::Dataset *ds : datasets)
        if (!ds->ApplyUpdates(false))
            throw db::DbError(QStringLiteral("保存被取消"));
    tx.commit();
    // Runs only once the database has committed. Doing it inside the first loop would mark the
    // changes of an earlier dataset as done even when a later one fails, and a second try at
    // saving would then miss them.
    for (db::Dataset *ds : datasets)
        ds->CommitUpdates();
}

// Gives code in this namespace the core lookup under the same name; the qualified call is needed,
// because an unqualified one would find this function and recurse.
QColor OptionColor(const QString &text)
{
    return core::OptionColor(text);
}

// ---- the dialog ------------------------------------------------------------------------------

TFormZT_Option::TFormZT_Option(QWidget *owner) : QDialog(owner), m_binder(SQL_XTBL, this)
{
    setObjectName(QStringLiteral("FormZT_Option"));
    setWindowTitle(QStringLiteral("账套选项"));
    // Stays null when the data module or its ini file is absent. Loading then shows the fallbacks,
    // and writeIniKeys does nothing.
    m_defaultIni = FormDM && FormDM->DefaultIni ? FormDM->DefaultIni.get() : nullptr;
    // Has to come before the pages are built: the builders read SQL_XTBL and SQL_JSFS directly,
    // and hand SQL_GZFS, SQL_KM and SQL_XS to lookups and grids.
    openData();

    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The order of these calls fixes the tab indexes that are used as bare numbers further on: 2
    // is the accounts page and 5 the GSP page, in the visibility calls below and in btnSaveClick.
    // Inserting a page before them means changing those numbers.
    PageControl1->addTab(buildGeneralPage(), QStringLiteral("常规"));
    PageControl1->addTab(buildCounterPage(), QStringLiteral("前台"));
    PageControl1->addTab(buildAccountsPage(), QStringLiteral("会计科目"));
    PageControl1->addTab(buildDecimalsPage(), QStringLiteral("小数位"));
    PageControl1->addTab(buildPagingPage(), QStringLiteral("分页"));
    PageControl1->addTab(buildGspPage(), QStringLiteral("GSP"));
    PageControl1->addTab(buildWeChatPage(), QStringLiteral("微信模版消息"));
    PageControl1->addTab(buildInsurancePage(), QStringLiteral("医保"));
    PageControl1->addTab(buildOtherPage(), QStringLiteral("其它"));
    layout->addWidget(PageControl1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *save = new QPushButton(QStringLiteral("保存[&S]"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    for (QPushButton *b : {save, exit}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field
        // would then press one. Here Enter is meant to move to the next control, see eventFilter.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnSaveClick(); }); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);

    // Possible only after all the builders have run, as they are what fills m_ini. The partner
    // rows below likewise need their edits and labels to exist.
    fillIniControls();
    showPartner(false, SQL_XTBL.FieldByName(QStringLiteral("DEFAULT_KH")).AsString());
    showPartner(true, SQL_XTBL.FieldByName(QStringLiteral("DEFAULT_GHS")).AsString());
    // A hidden tab keeps its index and its controls. The pages can therefore be built
    // unconditionally, and the fields of a hidden page are still loaded, checked and saved with
    // the rest.
    PageControl1->setTabVisible(2, Settings().AccountSetEnabled);
    PageControl1->setTabVisible(5, Session().LoginName.toLower() == QLatin1String("admin"));
    PageControl1->setCurrentIndex(0);
    // Comes last so that findChildren sees the finished dialog; a widget created later would not
    // get the Enter handling unless the filter is installed on it too.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    resize(760, 560);
}

TFormZT_Option::~TFormZT_Option() = default;

// Opens the five datasets on the main connection, the same one ApplyTogether later opens its
// transaction on. SQL_XTBL, SQL_XS and SQL_KM are edited; SQL_GZFS and SQL_JSFS only feed lists.
void TFormZT_Option::openData()
{
    db::Connection *c = &MainDb();
    for (db::Dataset *ds : {&SQL_XTBL, &SQL_XS, &SQL_KM, &SQL_GZFS, &SQL_JSFS})
        ds->SetConnection(c);
    SQL_XTBL.SetSQL(QStringLiteral("select * from GG_XTBL"));
    SQL_XS.SetSQL(QStringLiteral("select * from GG_TB_XS order by XH"));
    SQL_KM.SetSQL(QStringLiteral("select * from GG_KM order by ID"));
    SQL_GZFS.SetSQL(QStringLiteral("select * from GG_JGGZFS"));
    SQL_JSFS.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
    SQL_JSFS.SetParams({QStringLiteral("T")});
    // Set before opening, so edits in these three collect in memory until btnSaveClick applies
    // them together. Leaving the dialog by the exit button applies none of them.
    for (db::Dataset *ds : {&SQL_XTBL, &SQL_XS, &SQL_KM})
        ds->SetCachedUpdates(true);
    for (db::Dataset *ds : {&SQL_XTBL, &SQL_XS, &SQL_KM, &SQL_GZFS, &SQL_JSFS})
        ds->Open();
    // Takes over the conversion of what is typed in the decimals grid. A refused text is reported
    // and ends in db::Abort, so the code that sets the field is not reached and the field keeps
    // its former value.
    SQL_XS.FieldByName(QStringLiteral("XSW")).OnSetText = [this](db::Field &field, const QString &text) {
        QVariant places;
        const QString refusal = DecimalPlacesEntry(text, places);
        if (!refusal.isEmpty()) {
            ShowMsgBox(this, refusal, QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
            throw db::Abort();
        }
        if (places.isNull())
            field.Clear();
        else
            field.SetAsInteger(places.toInt());
    };
}

// Creates the control that fits the kind and registers it, which is all an ini option needs to be
// loaded. Text and Secret become a line edit, Flag a check box, the other three a combo box;
// callers and the load and save routines rely on this when they cast the widget without a check.
// The caption is used by Flag alone, the other kinds get their label from the caller.
QWidget *TFormZT_Option::iniControl(QWidget *owner, const QString &section, const QString &key, Kind kind,
                                    const QString &caption, const QStringList &items, const QString &fallback)
{
    QWidget *w = nullptr;
    switch (kind) {
    case Kind::Text:
    case Kind::Secret: {
        auto *edit = new QLineEdit(owner);
        if (kind == Kind::Secret)
            edit->setEchoMode(QLineEdit::Password);
        w = edit;
        break;
    }
    case Kind::Flag:
        w = new QCheckBox(caption, owner);
        break;
    case Kind::Index:
    case Kind::Choice:
    case Kind::Code: {
        auto *combo = new QComboBox(owner);
        // Only a Choice without items accepts free text, as the input method field does. With
        // items, as for the ports, the user is held to the list.
        combo->setEditable(kind == Kind::Choice && items.isEmpty());
        combo->addItems(items);
        w = combo;
        break;
    }
    }
    // Gives every control a predictable object name, for example Ini_Public_AppId.
    w->setObjectName(QStringLiteral("Ini_%1_%2").arg(section, key));
    // The registry holds plain pointers; the widgets belong to their Qt parents inside the dialog.
    // The fallback is kept for fillIniControls, which needs it when the key is missing.
    m_ini.append({section, key, kind, w, fallback});
    return w;
}

// Looks a control up regardless of case, unlike the exact comparison in writeIniKeys. Returns null
// for a pair that was never registered.
QWidget *TFormZT_Option::IniControl(const QString &section, const QString &key) const
{
    for (const IniBinding &b : m_ini)
        if (b.section.compare(section, Qt::CaseInsensitive) == 0 && b.key.compare(key, Qt::CaseInsensitive) == 0)
            return b.widget;
    return nullptr;
}

QWidget *TFormZT_Option::buildGeneralPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    // The helper given the binder ties its fields to columns of SQL_XTBL. The account group below
    // uses a helper without one, because its controls belong to the ini file and are only placed.
    LabelledFields fields(grid, page, &m_binder);
    fields.edit(0, 0, QStringLiteral("全称："), QStringLiteral("DWMC"), 3);
    fields.edit(1, 0, QStringLiteral("简称："), QStringLiteral("DWJC"), 3);
    fields.edit(2, 0, QStringLiteral("地址："), QStringLiteral("DZ"), 3);
    fields.edit(3, 0, QStringLiteral("电话："), QStringLiteral("DH"), 3);

    auto *account = new QGroupBox(QStringLiteral("应用账户"), page);
    auto *accountGrid = gridOf(account);
    LabelledFields accountFields(accountGrid, account);
    accountFields.place(0, 0, QStringLiteral("账号："), iniControl(account, kPublic, QStringLiteral("AppId"), Kind::Text));
    accountFields.place(0, 2, QStringLiteral("密钥："), iniControl(account, kPublic, QStringLiteral("AppKey"), Kind::Secret));
    grid->addWidget(account, 4, 0, 1, 4);

    fields.place(5, 0, QStringLiteral("汉字输入法："), iniControl(page, kPublic, QStringLiteral("SRF"), Kind::Choice));
    auto *settlement = static_cast<QComboBox *>(iniControl(page, kPublic, QStringLiteral("JSFS"), Kind::Code));
    // Each entry shows code and name but carries the code alone as its data. A row with BM 01 and
    // MC 现金 reads "01 现金", while 01 is what gets saved and what fillIniControls searches for.
    for (SQL_JSFS.First(); !SQL_JSFS.Eof(); SQL_JSFS.Next())
        settlement->addItem(SQL_JSFS.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char(' ')
                                + SQL_JSFS.FieldByName(QStringLiteral("MC")).AsString(),
                            SQL_JSFS.FieldByName(QStringLiteral("BM")).AsString());
    fields.place(6, 0, QStringLiteral("结算方式："), settlement);

    auto partnerRow = [&](int row, const QString &label, bool supplier) {
        auto *line = new QHBoxLayout;
        // References to the members, so that one lambda can build both rows and still leave the
        // new widgets in Edit_GHS or Edit_KH, and in the matching label, for showPartner to find.
        QLineEdit *&edit = supplier ? Edit_GHS : Edit_KH;
        QLabel *&name = supplier ? Label_GHS : Label_KH;
        edit = new QLineEdit(page);
        edit->setObjectName(supplier ? QStringLiteral("Edit_GHS") : QStringLiteral("Edit_KH"));
        edit->setMaxLength(15);
        auto *pick = new QPushButton(QStringLiteral("..."), page);
        pick->setObjectName(supplier ? QStringLiteral("btnGHS") : QStringLiteral("btnKH"));
        pick->setAutoDefault(false);
        name = new QLabel(page);
        name->setObjectName(supplier ? QStringLiteral("Label_GHS") : QStringLiteral("Label_KH"));
        line->addWidget(edit);
        line->addWidget(pick);
        line->addWidget(name, 1);
        auto *label_ = new QLabel(label, page);
        label_->setBuddy(edit);
        grid->addWidget(label_, row, 0);
        grid->addLayout(line, row, 1, 1, 3);
        // editingFinished also fires when the field merely loses focus. The modified flag limits
        // the lookup to text the user really typed; showPartner clears it after setting a code.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, supplier] {
            if (edit->isModified())
                RunGuarded(this, [this, supplier] { PartnerEntered(supplier); });
        });
        connect(pick, &QPushButton::clicked, this, [this, supplier] { RunGuarded(this, [=, this] { PartnerButtonClick(supplier); }); });
    };
    partnerRow(7, QStringLiteral("客  户："), false);
    partnerRow(8, QStringLiteral("供货商："), true);

    auto *barcodeLine = new QHBoxLayout;
    QWidget *barcode = iniControl(page, kPublic, QStringLiteral("CodeBarStorage"), Kind::Text, {}, {},
                                  QStringLiteral("DB_Codebar.mdb"));
    auto *browse = new QPushButton(page);
    browse->setObjectName(QStringLiteral("btnBarcodeFile"));
    browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] { btnBarcodeFileClick(); });
    barcodeLine->addWidget(barcode, 1);
    barcodeLine->addWidget(browse);
    grid->addWidget(new QLabel(QStringLiteral("药品条码库文件："), page), 9, 0);
    grid->addLayout(barcodeLine, 9, 1, 1, 3);
    grid->setRowStretch(10, 1);
    return page;
}

QWidget *TFormZT_Option::buildCounterPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    // Pairs of ini key in the POS section and caption. The loop below sets them three to a row, so
    // the fifth, index 4, lands in row 1, column 1. Only the first is on when its key is missing.
    const char *const flags[][2] = {{"DH", "自动新增单号"}, {"QX", "自动弹出钱箱"}, {"DY", "自动打印小票"},
                                    {"LJ", "相同药品自动累加"}, {"BX", "营业员必选"}};
    for (int i = 0; i < 5; ++i)
        grid->addWidget(iniControl(page, kPos, QLatin1String(flags[i][0]), Kind::Flag, QString::fromUtf8(flags[i][1]), {},
                                   i == 0 ? QStringLiteral("1") : QStringLiteral("0")),
                        i / 3, i % 3);

    auto *drawer = new QGroupBox(QStringLiteral("钱箱"), page);
    LabelledFields drawerFields(gridOf(drawer), drawer);
    QStringList ports = numbered("LPT", 3) + numbered("COM", 6) + numbered("USB", 3);
    ports << QStringLiteral("指令") << QStringLiteral("驱动");
    drawerFields.place(0, 0, QStringLiteral("弹出方式(端口)："),
                       iniControl(drawer, kPublic, QStringLiteral("QXFS"), Kind::Choice, {}, ports));
    drawerFields.place(0, 2, QStringLiteral("波特率："),
                       iniControl(drawer, kPublic, QStringLiteral("QXBTL"), Kind::Choice, {},
                                  {QStringLiteral("1800"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")},
                                  QStringLiteral("9600")));
    // The whole line is both the shown text and the stored value, number prefix included.
    // Rewording an entry would leave settings saved under the old text without a match in the
    // list.
    const QStringList codes = {
        QStringLiteral("01:chr(27)+'p'+chr(7)"),
        QStringLiteral("02:chr(27)+'p'+chr(0)+chr(60)+chr(255)"),
        QStringLiteral("03:chr(27)+'p'+chr(1)+chr(60)+chr(255)"),
        QStringLiteral("04:chr(27)+chr(112)+chr(0)+chr(25)+chr(250)"),
        QStringLiteral("05:chr(16)+chr(20)+chr(1)+chr(0)+chr(5)"),
        QStringLiteral("06:chr(27)+'p'+chr(48)+chr(55)+chr(121)"),
        QStringLiteral("07:Chr(27)+'p'+Chr(0)+Chr(100)+Chr(150)"),
    };
    drawerFields.place(1, 0, QStringLiteral("控 制 符(指令)："),
                       iniControl(drawer, kPublic, QStringLiteral("QXSTR"), Kind::Choice, {}, codes), 3);
    btnTestDrawer = new QPushButton(QStringLiteral("测试钱箱"), drawer);
    btnTestDrawer->setObjectName(QStringLiteral("btnTestDrawer"));
    connect(btnTestDrawer, &QPushButton::clicked, this, &TFormZT_Option::TestDrawerClick);
    drawerFields.grid()->addWidget(btnTestDrawer, 2, 3);
    grid->addWidget(drawer, 2, 0, 1, 4);

    auto *display = new QGroupBox(QStringLiteral("顾显配置"), page);
    LabelledFields displayFields(gridOf(display), display);
    displayFields.place(0, 0, QStringLiteral("型号："),
                        iniControl(display, kPublic, QStringLiteral("GXType"), Kind::Choice, {},
                                   {QStringLiteral("HK-VC110"), QStringLiteral("VT-LED8CV"), QStringLiteral("DIY PD-LED8"),
                                    QStringLiteral("LANPOS IC-851")}));
    displayFields.place(0, 2, QStringLiteral("端口："),
                        iniControl(display, kPublic, QStringLiteral("GXPort"), Kind::Choice, {}, numbered("COM", 8)));
    grid->addWidget(display, 3, 0, 1, 4);

    auto *reader = new QGroupBox(QStringLiteral("磁卡.IC卡读写器配置"), page);
    LabelledFields readerFields(gridOf(reader), reader);
    readerFields.place(0, 0, QStringLiteral("型号："),
                       iniControl(reader, kPublic, QStringLiteral("CardType"), Kind::Choice, {},
                                  {QStringLiteral("HCE300"), QStringLiteral("YLE300"), QStringLiteral("YLE4442"),
                                   QStringLiteral("JBC2900"), QStringLiteral("DKQ-116D"), QStringLiteral("DKQ-A16D"),
                                   QStringLiteral("URF-R330"), QStringLiteral("SURE_7AS")}));
    readerFields.place(0, 2, QStringLiteral("端口："),
                       iniControl(reader, kPublic, QStringLiteral("CardPort"), Kind::Choice, {},
                                  numbered("COM", 8) << QStringLiteral("USB")));
    grid->addWidget(reader, 4, 0, 1, 4);

    auto *advert = new QGroupBox(QStringLiteral("广告词配置"), page);
    QGridLayout *advertGrid = gridOf(advert);
    LabelledFields advertFields(advertGrid, advert, &m_binder);
    DBMemo_Adv = advertFields.memo(0, 0, QStringLiteral("内容："), QStringLiteral("Adv_Word"), 3);
    ComboBox_Font = new QComboBox(advert);
    ComboBox_Font->setObjectName(QStringLiteral("ComboBox_Font"));
    ComboBox_Font->setEditable(true);
    ComboBox_Font->addItems(QFontDatabase::families());
    advertFields.place(1, 0, QStringLiteral("字体："), ComboBox_Font);
    QLineEdit *size = advertFields.edit(1, 2, QStringLiteral("大小："), QStringLiteral("Adv_FontSize"));
    // Kept as a member because updatePreview reads the size from this field. The edit itself is
    // bound to its column, whereas font and color have free combo boxes that btnSaveClick copies
    // to the row.
    m_fontSize = size;
    ComboBox_Color = new QComboBox(advert);
    ComboBox_Color->setObjectName(QStringLiteral("ComboBox_Color"));
    ComboBox_Color->setEditable(true);
    ComboBox_Color->addItems(core::OptionColorNames());
    advertFields.place(2, 0, QStringLiteral("颜色："), ComboBox_Color);
    grid->addWidget(advert, 5, 0, 1, 4);

    // Both texts are set before the signals are connected, so filling them does not redraw the
    // preview piecemeal; the one call at the end does it. That call needs the memo, the size field
    // and both combo boxes to exist already.
    ComboBox_Font->setCurrentText(SQL_XTBL.FieldByName(QStringLiteral("Adv_FontName")).AsString());
    ComboBox_Color->setCurrentText(SQL_XTBL.FieldByName(QStringLiteral("Adv_FontColor")).AsString());
    connect(ComboBox_Font, &QComboBox::currentTextChanged, this, [this] { updatePreview(); });
    connect(ComboBox_Color, &QComboBox::currentTextChanged, this, [this] { updatePreview(); });
    connect(size, &QLineEdit::textChanged, this, [this] { updatePreview(); });
    updatePreview();
    return page;
}

// Shows the advert text in the chosen font, size and color while the user is still choosing. It
// changes the look of the memo only, nothing in the row.
void TFormZT_Option::updatePreview()
{
    QFont font(ComboBox_Font->currentText());
    bool ok = false;
    const int points = m_fontSize->text().toInt(&ok);
    // Sizes from 1 to 199 are taken. With an empty field, a word, 0 or 200 the font keeps the
    // default size it was constructed with, so half-typed input cannot break the preview.
    if (ok && points > 0 && points < 200)
        font.setPointSize(points);
    DBMemo_Adv->setFont(font);
    QPalette palette = DBMemo_Adv->palette();
    palette.setColor(QPalette::Text, OptionColor(ComboBox_Color->currentText()));
    DBMemo_Adv->setPalette(palette);
}

// The account names are fixed; the code column has a button that leads to AccountButtonClick.
// Changes stay in the cache of SQL_KM until the dialog is saved.
QWidget *TFormZT_Option::buildAccountsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    DBGrid_KM = new ui::DataGrid(page);
    DBGrid_KM->setObjectName(QStringLiteral("DBGrid_KM"));
    DBGrid_KM->setDataset(&SQL_KM);
    DBGrid_KM->addColumn(QStringLiteral("KMMC"), QStringLiteral("科目名称"), 200).setReadOnly(true);
    DBGrid_KM->addColumn(QStringLiteral("KMBM"), QStringLiteral("科目编码"), 160).setAlwaysShowEditButton(true);
    connect(DBGrid_KM, &ui::DataGrid::editButtonClicked, this,
            [this] { RunGuarded(this, [this] { AccountButtonClick(); }); });
    layout->addWidget(DBGrid_KM);
    return page;
}

// Only the decimals column can be edited, and its input passes through the OnSetText handler
// installed in openData, so the grid needs no check of its own.
QWidget *TFormZT_Option::buildDecimalsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    DBGrid_XS = new ui::DataGrid(page);
    DBGrid_XS->setObjectName(QStringLiteral("DBGrid_XS"));
    DBGrid_XS->setDataset(&SQL_XS);
    DBGrid_XS->addColumn(QStringLiteral("XM"), QStringLiteral("项目"), 200).setReadOnly(true);
    DBGrid_XS->addColumn(QStringLiteral("XSW"), QStringLiteral("保留小数位位数"), 120);
    layout->addWidget(DBGrid_XS);
    return page;
}

QWidget *TFormZT_Option::buildPagingPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    LabelledFields fields(grid, page, &m_binder);
    grid->addWidget(new QLabel(QStringLiteral("每页显示行数"), page), 0, 0, 1, 2);
    // The position in this list decides the column: the first window goes to PageSize1 in grid row
    // 1, the seventh to PageSize7 in row 7. Reordering the captions would attach them to other
    // columns.
    const char *const windows[] = {"药品资料输入窗口：", "药品资料选择窗口：", "往来单位输入窗口：", "往来单位选择窗口：",
                                   "会员管理窗口：",     "会员卡清单窗口：",   "短信群发窗口："};
    for (int i = 0; i < 7; ++i)
        fields.edit(i + 1, 0, QString::fromUtf8(windows[i]), QStringLiteral("PageSize%1").arg(i + 1));
    fields.check(8, 0, QStringLiteral("强制分页"), QStringLiteral("ForcePage"));
    grid->setRowStretch(9, 1);
    return page;
}

QWidget *TFormZT_Option::buildGspPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    LabelledFields fields(grid, page, &m_binder);
    fields.check(0, 0, QStringLiteral("严格按照GSP标准流程操作"), QStringLiteral("GspCheck"));
    fields.check(0, 2, QStringLiteral("在业务单据中电子监管码必输"), QStringLiteral("JG_NEED"));
    fields.check(1, 0, QStringLiteral("调拨单需走收货和验收流程"), QStringLiteral("QR_DBD"));
    fields.check(1, 2, QStringLiteral("必须凭处方销售处方药"), QStringLiteral("CF_NEED"));
    fields.check(2, 0, QStringLiteral("调拨单需走扫码复核流程"), QStringLiteral("FH_NEED"));
    auto *months = new QHBoxLayout;
    months->addWidget(new QLabel(QStringLiteral("距离有效期小于"), page));
    auto *monthEdit = new QLineEdit(page);
    monthEdit->setObjectName(QStringLiteral("DBEdit_LIMIT_JXQX"));
    // Bound by hand, as this field sits in the middle of a sentence and not in the label and field
    // pairs that LabelledFields lays out.
    m_binder.bind(monthEdit, QStringLiteral("LIMIT_JXQX"));
    months->addWidget(monthEdit);
    months->addWidget(new QLabel(QStringLiteral("个月的药品不能调拨出库"), page));
    months->addStretch();
    grid->addLayout(months, 2, 2, 1, 2);

    // "每月" + day + text: a check box and its day field.
    auto dayRow = [this](QWidget *owner, QGridLayout *g, int row, const gsp_reminders::MonthlyReminder &r,
                         const char *text) {
        // Key names and default day come from the reminder constants, so this dialog and other
        // users of those constants agree on them. The two controls are registered separately,
        // hence a day can be stored while its flag is off.
        auto *line = new QHBoxLayout;
        line->addWidget(iniControl(owner, kGsp, QLatin1String(r.flag), Kind::Flag, QStringLiteral("每月"), {},
                                   QStringLiteral("0")));
        // The cast holds because Kind::Text makes a line edit. The edit is returned so that the
        // caller can keep it in a member; btnSaveClick checks those four members before it writes.
        auto *day = static_cast<QLineEdit *>(
            iniControl(owner, kGsp, QLatin1String(r.dayKey), Kind::Text, {}, {}, QLatin1String(r.defaultDay)));
        day->setMaximumWidth(50);
        line->addWidget(day);
        line->addWidget(new QLabel(QString::fromUtf8(text), owner));
        line->addStretch();
        g->addLayout(line, row, 0, 1, 4);
        return day;
    };
    auto *repair = new QGroupBox(QStringLiteral("养护提醒"), page);
    QGridLayout *repairGrid = gridOf(repair);
    Edit_RepairPlanDay = dayRow(repair, repairGrid, 0, gsp_reminders::kRepairPlan, "号提醒制作养护计划");
    Edit_RepairDay = dayRow(repair, repairGrid, 1, gsp_reminders::kRepair, "号提醒进行药品养护(执行养护计划)");
    repairGrid->addWidget(iniControl(repair, kGsp, QStringLiteral("RepairCommon"), Kind::Flag,
                                     QStringLiteral("每天提醒距上次养护日期>=30天的常规药品"), {}, QStringLiteral("0")),
                          2, 0, 1, 4);
    repairGrid->addWidget(iniControl(repair, kGsp, QStringLiteral("RepairImportant"), Kind::Flag,
                                     QStringLiteral("每天提醒距上次养护日期>=15天的重点养护药品"), {}, QStringLiteral("0")),
                          3, 0, 1, 4);
    grid->addWidget(repair, 3, 0, 1, 4);

    auto *check = new QGroupBox(QStringLiteral("陈列药品检查提醒"), page);
    QGridLayout *checkGrid = gridOf(check);
    Edit_CheckPlanDay = dayRow(check, checkGrid, 0, gsp_reminders::kCheckPlan, "号提醒制作陈列药品检查计划");
    Edit_CheckDay = dayRow(check, checkGrid, 1, gsp_reminders::kCheck, "号提醒进行陈列药品检查(执行陈列药品检查计划)");
    grid->addWidget(check, 4, 0, 1, 4);

    auto *generate = new QGroupBox(QStringLiteral("根据采购入库单自动生成相关GSP单据"), page);
    QGridLayout *generateGrid = gridOf(generate);
    generateGrid->addWidget(iniControl(generate, kGsp, QStringLiteral("GenerateDHD"), Kind::Flag,
                                       QStringLiteral("采购订货单"), {}, QStringLiteral("0")), 0, 0);
    generateGrid->addWidget(iniControl(generate, kGsp, QStringLiteral("GenerateSHD"), Kind::Flag,
                                       QStringLiteral("采购收货单"), {}, QStringLiteral("0")), 0, 1);
    generateGrid->addWidget(iniControl(generate, kGsp, QStringLiteral("GenerateYSD"), Kind::Flag,
                                       QStringLiteral("采购验收单"), {}, QStringLiteral("0")), 0, 2);
    auto *ahead = new QHBoxLayout;
    ahead->addWidget(new QLabel(QStringLiteral("生成采购订货单的日期提前"), generate));
    auto *days = static_cast<QLineEdit *>(iniControl(generate, kGsp, QStringLiteral("GenerateDHD_Days"), Kind::Text, {},
                                                     {}, QStringLiteral("0")));
    days->setMaximumWidth(50);
    ahead->addWidget(days);
    ahead->addWidget(new QLabel(QStringLiteral("天"), generate));
    ahead->addStretch();
    generateGrid->addLayout(ahead, 1, 0, 1, 4);
    grid->addWidget(generate, 5, 0, 1, 4);

    auto *prescriptions = new QGroupBox(QStringLiteral("根据销售出库单自动生成处方单"), page);
    QGridLayout *prescriptionGrid = gridOf(prescriptions);
    prescriptionGrid->addWidget(iniControl(prescriptions, kGsp, QStringLiteral("GenerateCFD_QT"), Kind::Flag,
                                           QStringLiteral("前台零售自动生成处方单"), {}, QStringLiteral("0")), 0, 0);
    prescriptionGrid->addWidget(iniControl(prescriptions, kGsp, QStringLiteral("GenerateCFD_HT"), Kind::Flag,
                                           QStringLiteral("后台零售自动生成处方单"), {}, QStringLiteral("0")), 0, 1);
    grid->addWidget(prescriptions, 6, 0, 1, 4);
    grid->setRowStretch(7, 1);
    return page;
}

// Everything on this page lives in the SMS section of the ini file, so the helper gets no binder.
// The two message texts have fallbacks, which appear when their keys are missing.
QWidget *TFormZT_Option::buildWeChatPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    LabelledFields fields(grid, page);
    fields.place(0, 0, QStringLiteral("微信账号(WID)："), iniControl(page, kSms, QStringLiteral("msgCodeId"), Kind::Text), 3);
    fields.place(1, 0, QStringLiteral("模版消息抬头："),
                 iniControl(page, kSms, QStringLiteral("msgFirst"), Kind::Text, {}, {}, QStringLiteral("您在本店消费情况如下：")), 3);
    fields.place(2, 0, QStringLiteral("模版消息备注："),
                 iniControl(page, kSms, QStringLiteral("msgRemark"), Kind::Text, {}, {}, QStringLiteral("欢迎您的再次光临！")), 3);
    grid->addWidget(iniControl(page, kSms, QStringLiteral("msgCz"), Kind::Flag, QStringLiteral("充值完成后发送通知消息"), {},
                               QStringLiteral("0")),
                    3, 0, 1, 2);
    grid->addWidget(iniControl(page, kSms, QStringLiteral("msgXf"), Kind::Flag, QStringLiteral("消费完成后发送通知消息"), {},
                               QStringLiteral("0")),
                    3, 2, 1, 2);
    grid->setRowStretch(4, 1);
    return page;
}

// The shown text of the interface type is the stored value, and 无 means none. AfterOptions
// compares against that same text, so the entry cannot be reworded here alone.
QWidget *TFormZT_Option::buildInsurancePage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    LabelledFields fields(grid, page);
    fields.place(0, 0, QStringLiteral("接口类型："),
                 iniControl(page, kYb, QStringLiteral("InterfaceType"), Kind::Choice, {},
                            {QStringLiteral("无"), QStringLiteral("银海"), QStringLiteral("中软"), QStringLiteral("东软"),
                             QStringLiteral("万达"), QStringLiteral("浙大网新"), QStringLiteral("东软二维码")},
                            QStringLiteral("无")));
    fields.place(1, 0, QStringLiteral("机构编号："), iniControl(page, kYb, QStringLiteral("UserId"), Kind::Text));
    fields.place(2, 0, QStringLiteral("登录密码："), iniControl(page, kYb, QStringLiteral("Password"), Kind::Secret));
    fields.place(3, 0, QStringLiteral("业务类型："), iniControl(page, kYb, QStringLiteral("TradeType"), Kind::Text));
    fields.place(4, 0, QStringLiteral("所在地区："), iniControl(page, kYb, QStringLiteral("District"), Kind::Text));
    grid->setRowStretch(5, 1);
    return page;
}

QWidget *TFormZT_Option::buildOtherPage()
{
    auto *page = new QWidget;
    QGridLayout *grid = gridOf(page);
    LabelledFields fields(grid, page, &m_binder);
    fields.check(0, 0, QStringLiteral("允许负库存"), QStringLiteral("ALLOW_FKC"));
    fields.check(0, 2, QStringLiteral("低于成本均价销售时提示"), QStringLiteral("TS_AUTO"));
    fields.check(1, 0, QStringLiteral("通过供货商限制采购订货时商品的选择"), QStringLiteral("LIMIT_GHS"));
    fields.check(1, 2, QStringLiteral("入库时根据进价跟踪方式自动生成售价"), QStringLiteral("JG_AUTO"));
    fields.check(2, 0, QStringLiteral("根据员工岗位限制其在业务单据中是否显示"), QStringLiteral("LIMIT_GW"));
    fields.check(2, 2, QStringLiteral("根据员工部门限制其在业务单据中是否显示"), QStringLiteral("LIMIT_YG"));
    fields.check(3, 0, QStringLiteral("前台退货时必须参考销售出库单"), QStringLiteral("LIMIT_XSD"));

    // The list offers three rates; any number typed is taken.
    fields.combo(4, 0, QStringLiteral("税率(%)："), QStringLiteral("RT"), {QString(), QStringLiteral("4"), QStringLiteral("17")},
                 true);
    fields.lookup(5, 0, QStringLiteral("进价跟踪方式："), QStringLiteral("JJ_GZFS"), SQL_GZFS, QStringLiteral("ZD"),
                  QStringLiteral("SM"));
    fields.lookup(5, 2, QStringLiteral("售价跟踪方式："), QStringLiteral("SJ_GZFS"), SQL_GZFS, QStringLiteral("ZD"),
                  QStringLiteral("SM"));
    fields.edit(6, 0, QStringLiteral("会员每累计消费："), QStringLiteral("JF"));
    grid->addWidget(new QLabel(QStringLiteral("元,积1分"), page), 6, 2);
    fields.edit(7, 0, QStringLiteral("会员每消耗积分："), QStringLiteral("DX"));
    grid->addWidget(new QLabel(QStringLiteral("分,兑现金1元"), page), 7, 2);
    fields.combo(8, 0, QStringLiteral("盘点单价取值于："), QStringLiteral("DJ_PDD"),
                 {QStringLiteral("成本价"), QStringLiteral("批发价"), QStringLiteral("零售价"), QStringLiteral("会员价"),
                  QStringLiteral("售价一"), QStringLiteral("售价二"), QStringLiteral("售价三"), QStringLiteral("售价四"),
                  QStringLiteral("售价五")},
                 false);

    // A second helper on the same grid, this time without the binder: the rows from here on are
    // ini settings, while those above are columns of SQL_XTBL.
    LabelledFields plain(grid, page);
    // Kind::Index stores the position in the list and not the text. The captions may be reworded
    // freely, but changing their order or inserting one would give settings already saved another
    // meaning.
    plain.place(9, 0, QStringLiteral("员工提成计算方法"),
                iniControl(page, kPublic, QStringLiteral("TC"), Kind::Index, {},
                           {QStringLiteral("根据员工资料中设置的提成比率计算"), QStringLiteral("根据药品资料中设置的提成比率计算")},
                           QStringLiteral("0")),
                3);
    plain.place(10, 0, QStringLiteral("药品图例(片)存放方式"),
                iniControl(page, kPublic, QStringLiteral("FS"), Kind::Index, {},
                           {QStringLiteral("数据库(二进制形式)"), QStringLiteral("硬  盘(文件形式)")}, QStringLiteral("0")),
                3);
    // The amounts' decimals are the index; the program reads 2 (分) when the key is missing.
    plain.place(11, 0, QStringLiteral("销售额精度"),
                iniControl(page, kPublic, QStringLiteral("JD"), Kind::Index, {},
                           {QStringLiteral("元"), QStringLiteral("角"), QStringLiteral("分")}, QStringLiteral("2")));
    grid->addWidget(iniControl(page, kPublic, QStringLiteral("PH_Auto"), Kind::Flag,
                               QStringLiteral("自动弹出生产批号选择窗口"), {}, QStringLiteral("0")),
                    12, 0, 1, 4);
    grid->setRowStretch(13, 1);
    return page;
}

// Loads every registered control, converting by kind. Without an ini file each control gets its
// fallback, so the dialog still shows sensible values.
void TFormZT_Option::fillIniControls()
{
    for (const IniBinding &b : m_ini) {
        const QString stored = m_defaultIni ? m_defaultIni->ReadString(b.section, b.key, b.fallback) : b.fallback;
        switch (b.kind) {
        case Kind::Text:
            static_cast<QLineEdit *>(b.widget)->setText(stored);
            break;
        case Kind::Secret:
            // The counterpart of encryptSecret in writeIniKeys: the file holds the sealed form,
            // the edit holds the plain text behind a password echo.
            static_cast<QLineEdit *>(b.widget)->setText(OpenSealedSetting(stored));
            break;
        case Kind::Flag:
            // Flags are read with ReadBool and not from the text fetched above, with a fallback of
            // "1" counting as on and any other as off.
            static_cast<QCheckBox *>(b.widget)->setChecked(
                m_defaultIni ? m_defaultIni->ReadBool(b.section, b.key, b.fallback == QLatin1String("1"))
                             : b.fallback == QLatin1String("1"));
            break;
        case Kind::Index: {
            auto *combo = static_cast<QComboBox *>(b.widget);
            const int index = stored.toInt();
            // Text that is not a number converts to 0, and a position outside the list is also
            // brought to 0. With three entries, a stored 2 selects the third and a stored 3 the
            // first.
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
            break;
        }
        // An editable combo box takes any stored text. A fixed one has to find it in its list;
        // findText returns -1 for an unknown text, which leaves nothing selected.
        case Kind::Choice: {
            auto *combo = static_cast<QComboBox *>(b.widget);
            if (combo->isEditable())
                combo->setCurrentText(stored);
            else
                combo->setCurrentIndex(combo->findText(stored));
            break;
        }
        case Kind::Code: {
            auto *combo = static_cast<QComboBox *>(b.widget);
            // Searches the entry data, meaning the bare code, because the visible text also
            // contains the name. A code that is no longer among the enabled rows leaves the box
            // without a selection.
            combo->setCurrentIndex(combo->findData(stored));
            break;
        }
        }
    }
}

// Writes the listed keys in list order, each in the form its kind has in fillIniControls; the two
// switches must be changed together. An error from the ini file is not caught here but passes to
// btnSaveClick, and keys written before it stay written.
void TFormZT_Option::writeIniKeys(const QStringList &keys)
{
    if (!m_defaultIni)
        return;
    for (const QString &entry : keys) {
        // Splits at the first slash: "GSP/RepairCommon" gives section GSP and key RepairCommon.
        // The key part runs to the end of the entry, so a further slash would belong to the key.
        const QString section = entry.section(QLatin1Char('/'), 0, 0);
        const QString key = entry.section(QLatin1Char('/'), 1);
        const auto it = std::find_if(m_ini.cbegin(), m_ini.cend(), [&](const IniBinding &b) {
            return b.section == section && b.key == key;
        });
        if (it == m_ini.cend())
            continue;
        switch (it->kind) {
        case Kind::Text:
            m_defaultIni->WriteString(section, key, static_cast<QLineEdit *>(it->widget)->text());
            break;
        case Kind::Secret:
            m_defaultIni->WriteString(section, key, sys::encryptSecret(static_cast<QLineEdit *>(it->widget)->text()));
            break;
        case Kind::Flag:
            m_defaultIni->WriteBool(section, key, static_cast<QCheckBox *>(it->widget)->isChecked());
            break;
        case Kind::Index:
            // A combo box without a selection reports -1; it is stored as 0, the same entry
            // fillIniControls falls back to.
            m_defaultIni->WriteInteger(section, key, qMax(0, static_cast<QComboBox *>(it->widget)->currentIndex()));
            break;
        case Kind::Choice:
            m_defaultIni->WriteString(section, key, static_cast<QComboBox *>(it->widget)->currentText());
            break;
        case Kind::Code:
            m_defaultIni->WriteString(section, key, static_cast<QComboBox *>(it->widget)->currentData().toString());
            break;
        }
    }
}

// Puts a code into the field and its name beside it. It touches the display only; callers set the
// column in SQL_XTBL themselves.
void TFormZT_Option::showPartner(bool supplier, const QString &code)
{
    QLineEdit *edit = supplier ? Edit_GHS : Edit_KH;
    QLabel *name = supplier ? Label_GHS : Label_KH;
    edit->setText(code);
    // Marks the text as not typed by the user, so that leaving the field does not start another
    // lookup through editingFinished.
    edit->setModified(false);
    // Cleared before the search, so an empty or unknown code never stands next to the name of the
    // previous partner.
    name->clear();
    if (code.isEmpty())
        return;
    db::Dataset found(&MainDb());
    OpenDefaultPartnerQuery(found, code, supplier);
    if (!found.IsEmpty())
        name->setText(found.FieldByName(QStringLiteral("MC")).AsString());
}

// Turns what was typed, a code or initials, into the code stored as the default partner. A blank
// entry finds nothing, because the query swaps in its placeholder; no warning is shown then, and
// the default is cleared.
void TFormZT_Option::PartnerEntered(bool supplier)
{
    const QString column = supplier ? QStringLiteral("DEFAULT_GHS") : QStringLiteral("DEFAULT_KH");
    QLineEdit *edit = supplier ? Edit_GHS : Edit_KH;
    const QString entry = edit->text().trimmed();
    db::Dataset found(&MainDb());
    OpenDefaultPartnerQuery(found, entry, supplier);
    if (found.IsEmpty() && !entry.isEmpty()) {
        ShowMsgBox(this, NoneMatching(supplier ? QStringLiteral("供货商") : QStringLiteral("客户")),
                   QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    } else if (found.RecordCount() >= 2 && PickPartnerRow(found)) {
        // Cancelled: the default stays as it was.
        showPartner(supplier, SQL_XTBL.FieldByName(column).AsString());
        return;
    }
    const QString code = found.IsEmpty() ? QString() : found.FieldByName(QStringLiteral("BM")).AsString();
    // Goes into the cached row, so the new default reaches the database only with the save. The
    // display is refreshed from the code found, which replaces typed initials by the real code.
    SQL_XTBL.FieldByName(column).SetAsString(code);
    showPartner(supplier, code);
}

// The same outcome as typing a code, but by way of the selection window. Giving up there returns
// early and leaves both the row and the display alone.
void TFormZT_Option::PartnerButtonClick(bool supplier)
{
    QString code, name;
    if (!ChoosePartner(code, name, supplier ? QStringLiteral("GHS") : QStringLiteral("KH")))
        return;
    SQL_XTBL.FieldByName(supplier ? QStringLiteral("DEFAULT_GHS") : QStringLiteral("DEFAULT_KH")).SetAsString(code);
    showPartner(supplier, code);
}

void TFormZT_Option::AccountButtonClick()
{
    // With no rows there is no current record to take the code, so the selection window is not
    // opened at all.
    if (SQL_KM.IsEmpty())
        return;
    QStringList path;
    QString fullName, auxKind;
    if (!ChooseAccountPath(QStringLiteral("1"), path, fullName, auxKind) || path.isEmpty())
        return;
    // The selection returns the path through the account tree; its last element, the account
    // actually chosen, is stored in the current row.
    SQL_KM.FieldByName(QStringLiteral("KMBM")).SetAsString(path.last());
}

// Tries the drawer with what is on screen, saved or not. OpenCashDrawer is handed only the parent
// window, so the three choices travel through the shared Settings; the ini file is not written,
// and the values remain in Settings after the test.
void TFormZT_Option::TestDrawerClick()
{
    auto choice = [this](const char *key) {
        const auto *combo = qobject_cast<const QComboBox *>(IniControl(kPublic, QLatin1String(key)));
        // qobject_cast accepts null, so a key without a control, or one that is not a combo box,
        // yields an empty text instead of a crash.
        return combo ? combo->currentText() : QString();
    };
    core::SettingsVars &st = core::Settings();
    st.DrawerPort = choice("QXFS");
    st.DrawerCode = choice("QXSTR");
    st.DrawerBaud = choice("QXBTL");
    core::OpenCashDrawer(this);
}

// Puts the chosen path into the registered text field; like any other ini value it is written when
// the dialog is saved. Cancelling leaves the field as it was.
void TFormZT_Option::btnBarcodeFileClick()
{
    QFileDialog dialog(this, QStringLiteral("选择条码库文件"), sys::programPath(QStringLiteral("DATA")),
                       QStringLiteral("Access files (*.mdb);;SQLite files (*.db)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("mdb"));
    if (ui::runModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        static_cast<QLineEdit *>(IniControl(kPublic, QStringLiteral("CodeBarStorage")))->setText(dialog.selectedFiles().first());
}

// Saves in a fixed order: finish the current edit, check the days, write the ini keys, then the
// database. Returns true only when all of it went through, and leaves the dialog open in either
// case.
bool TFormZT_Option::btnSaveClick()
{
    // The field being typed into hands its text to the row first.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        // Losing focus is what makes an edit finish, including the partner lookup tied to
        // editingFinished. Without it, the text last typed could be missing from the row when
        // saving starts by keyboard, where focus need not move. Focus is given back so the user
        // stays in place.
        focus->clearFocus();
        focus->setFocus();
    }
    // Checked before anything is written, so a refusal leaves the settings as they were.
    const std::pair<QLineEdit *, const char *> days[] = {
        {Edit_RepairPlanDay, "养护计划制作日期"},
        {Edit_RepairDay, "养护计划执行日期"},
        {Edit_CheckPlanDay, "陈列药品检查计划制作日期"},
        {Edit_CheckDay, "陈列药品检查计划执行日期"},
    };
    // Stops at the first bad field, brings its page to the front and puts the cursor there, so the
    // message from the check refers to something visible. Index 5 is the GSP page as added in the
    // constructor.
    for (const auto &[edit, caption] : days) {
        if (!IsValidInteger(this, edit->text().trimmed(), QString::fromUtf8(caption))) {
            PageControl1->setCurrentWidget(PageControl1->widget(5));
            edit->setFocus();
            return false;
        }
    }
    try {
        writeIniKeys(keyList(kFirstKeys, std::size(kFirstKeys)));
        writeIniKeys(keyList(kLaterKeys, std::size(kLaterKeys)));
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, kSaveFailed, QString::fromUtf8(e.what()), kSaveCaption, MB_OK);
        return false;
    }
    // The ini keys are already written at this point and lie outside the transaction below, which
    // covers the three datasets only. After a database error their edits are still pending, so
    // saving can be tried again.
    try {
        // Without a row in GG_XTBL there is nothing to put font and color into, and the fields are
        // not touched.
        if (!SQL_XTBL.IsEmpty()) {
            // Sets a field only if the value differs, so saving an unchanged dialog does not mark
            // the row as edited.
            auto setIfChanged = [this](const QString &field, const QString &value) {
                if (SQL_XTBL.FieldByName(field).AsString() != value)
                    SQL_XTBL.FieldByName(field).SetAsString(value);
            };
            setIfChanged(QStringLiteral("Adv_FontName"), ComboBox_Font->currentText());
            setIfChanged(QStringLiteral("Adv_FontColor"), ComboBox_Color->currentText());
        }
        ApplyTogether(MainDb(), {&SQL_XS, &SQL_KM, &SQL_XTBL});
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, kSaveFailed, e.driverText(), kSaveCaption, MB_OK);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kSaveCaption, MB_OK);
    return true;
}

// Makes Enter go to the next control, as users of keyboard entry forms expect. It sees the keys of
// every widget that existed when the constructor installed it.
bool TFormZT_Option::eventFilter(QObject *watched, QEvent *event)
{
    // Keys arrive at the inner widgets of a grid as well, such as a cell editor, so descendants
    // count too. Enter inside a grid is left to the grid, and on a push button to the button.
    const bool inGrid = (DBGrid_KM && (watched == DBGrid_KM || DBGrid_KM->isAncestorOf(qobject_cast<QWidget *>(watched))))
                        || (DBGrid_XS && (watched == DBGrid_XS || DBGrid_XS->isAncestorOf(qobject_cast<QWidget *>(watched))));
    if (!inGrid && event->type() == QEvent::KeyPress && !qobject_cast<QPushButton *>(watched)
        && !qobject_cast<QPlainTextEdit *>(watched->parent())) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true swallows the key, which also keeps QDialog from acting on it. If
        // EnterToNextControl does not move on, the event takes its normal course.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- after the dialog ------------------------------------------------------------------------

void AfterOptions(TFormMain &main)
{
    // Must run first: the menu rights, the caption and the insurance type below should come from
    // the values just saved, not from those read earlier.
    LoadSystemSettings();
    // The transfer receipt items follow the setting; the operator's rights are as they were.
    main.ApplyMenuRights();
    main.setWindowTitle(TFormMain::FrameCaption());
    CreateInsuranceModule();
    // All insurance menus are hidden before the ones of the chosen type are shown. Otherwise a
    // change from one interface to another would leave the menus of both visible; with 无 they all
    // stay hidden.
    main.ShowInsuranceMenus(QStringLiteral("all"), false);
    if (Settings().YbInterfaceType != QStringLiteral("无"))
        main.ShowInsuranceMenus(Settings().YbInterfaceType, true);
}

} // namespace lumora::shell
