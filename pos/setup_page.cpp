/*
 * Edits the settings that the counter keeps in Default.ini. The constructor fills the boxes partly
 * from the loaded settings and partly straight from the file; saving writes the file and leaves
 * the loaded settings alone. The drawer test does the opposite: it changes the loaded settings and
 * not the file. Closing brings the two together by loading the settings again, so a save takes
 * effect and a mere test is dropped.
 */
#include "pos/setup_page.h"

#include "core/devices/cash_drawer.h"
#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/session/version.h"
#include "platform/ini/ini_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace lumora::pos {

namespace {

const QString kPublic = QStringLiteral("Public");
const QString kPos = QStringLiteral("POS");

// Counts from 1: the prefix LPT with a count of 3 gives LPT1, LPT2, LPT3, and a count of 0 gives
// an empty list.
QStringList numbered(const QString &prefix, int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items << prefix + QString::number(i);
    return items;
}

// core::FormDM and its DefaultIni must exist before this is called, and so before the page is
// created.
ini::IniFile &defaultIni()
{
    return *core::FormDM->DefaultIni;
}

// One check box of the [POS] section: the ini key, which also ends the box's object name, the
// caption, and the state to show when the file has no value.
struct Switch
{
    const char *key;
    const char *caption;
    bool byDefault;
};
// The constructor and BitBtn1Click pair these rows by index with their own arrays of check boxes,
// so the three orders must agree. A new row also needs both arrays and both loop limits of 5
// extended.
const Switch kSwitches[] = {
    {"DH", "自动新增单号", true}, {"QX", "自动弹出钱箱", false}, {"DY", "自动打印小票", false},
    {"LJ", "相同药品自动累加", false}, {"BX", "营业员必选", false},
};

} // namespace

// Takes the names from the plugin files: libabcplatforminputcontextplugin.so loses everything from
// the first dot, then "lib", then the common suffix, and gives "abc". A missing folder gives no
// files, and the list is then empty or holds only the environment's choice.
QStringList InstalledInputMethods()
{
    QStringList names;
    const QString suffix = QStringLiteral("platforminputcontextplugin");
    QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforminputcontexts"));
    for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name)) {
        QString name = file.section(QLatin1Char('.'), 0, 0);
        if (name.startsWith(QLatin1String("lib")))
            name.remove(0, 3);
        if (name.endsWith(suffix))
            name.chop(suffix.size());
        // A file named by the bare suffix leaves nothing and is skipped; two files that reduce to
        // the same name are listed once.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    // The method chosen by the environment is put first when no plugin file bears its name; one
    // already listed keeps its place.
    const QString chosen = qEnvironmentVariable("QT_IM_MODULE");
    if (!chosen.isEmpty() && !names.contains(chosen))
        names.prepend(chosen);
    return names;
}

// The settlement query is opened first because the look-up list is copied from it, and the event
// filter is installed last because findChildren sees only widgets that already exist.
TFormSetupPosCS::TFormSetupPosCS(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormSetupPosCS"));
    setWindowTitle(QStringLiteral("参数配置 ") + QLatin1String(core::ProgramVersion));
    const core::SettingsVars &st = core::Settings();

    SQL_BM_JSFS.SetConnection(core::FormDM->MainConnection.get());
    SQL_BM_JSFS.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
    // Only rows whose QY_FLAG is "T" are offered.
    SQL_BM_JSFS.SetParams({QStringLiteral("T")});
    SQL_BM_JSFS.Open();

    auto *layout = new QVBoxLayout(this);
    auto *general = new QGridLayout;
    layout->addLayout(general);
    // A pair takes two grid columns, so a second pair in the same row starts at column 2. The
    // label is created without a parent and gets one from the grid, which must already belong to a
    // window or group box.
    auto place = [](QGridLayout *grid, int row, int column, const QString &label, QWidget *control) {
        grid->addWidget(new QLabel(label), row, column);
        grid->addWidget(control, row, column + 1);
    };

    // [Public] SRF is not part of the loaded settings; the page shows what Default.ini holds.
    ComboBox_SRF = combo(QStringLiteral("ComboBox_SRF"), InstalledInputMethods(),
                         defaultIni().ReadString(kPublic, QStringLiteral("SRF")));
    place(general, 0, 0, QStringLiteral("汉字输入法："), ComboBox_SRF);

    auto *drawer = new QGroupBox(QStringLiteral("钱箱配置"), this);
    auto *drawerGrid = new QGridLayout(drawer);
    QStringList ports = numbered(QStringLiteral("LPT"), 3) + numbered(QStringLiteral("COM"), 6)
                        + numbered(QStringLiteral("USB"), 3);
    ports << QStringLiteral("指令") << QStringLiteral("驱动");
    // Like the other boxes made by combo, this one is editable, so a stored port outside the list
    // is still shown and saved.
    ComboBox_QXFS = combo(QStringLiteral("ComboBox_QXFS"), ports, st.DrawerPort);
    place(drawerGrid, 0, 0, QStringLiteral("弹出方式(端口)："), ComboBox_QXFS);
    ComboBox_QXBTL = combo(QStringLiteral("ComboBox_QXBTL"),
                           {QStringLiteral("1800"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")},
                           st.DrawerBaud);
    place(drawerGrid, 0, 2, QStringLiteral("波特率："), ComboBox_QXBTL);
    // The chosen line is kept as a whole, its leading number included, both for the test and in
    // the ini file.
    ComboBox_QXSTR = combo(QStringLiteral("ComboBox_QXSTR"),
                           {QStringLiteral("01:chr(27)+'p'+chr(7)"),
                            QStringLiteral("02:Chr(27)+'p'+Chr(0)+Chr(17)+Chr(8)"),
                            QStringLiteral("03:Chr(27)+'p'+Chr(0)+Chr(5)+Chr(255)"),
                            QStringLiteral("04:Chr(27)+'p'+Chr(0)+Chr(50)+Chr(200)"),
                            QStringLiteral("05:Chr(27)+'p'+Chr(0)+Chr(60)+Chr(255)"),
                            QStringLiteral("06:Chr(27)+'p'+Chr(0)+Chr(60)+Chr(240)"),
                            QStringLiteral("07:Chr(27)+'p'+Chr(0)+Chr(100)+Chr(150)")},
                           st.DrawerCode);
    // Placed by hand and not by place: the box spans columns 1 and 2 for its long texts and leaves
    // column 3 to the test button.
    drawerGrid->addWidget(new QLabel(QStringLiteral("控 制 符(指令)：")), 1, 0);
    drawerGrid->addWidget(ComboBox_QXSTR, 1, 1, 1, 2);
    BitBtn_Test = new QPushButton(QStringLiteral("测试钱箱"), drawer);
    BitBtn_Test->setObjectName(QStringLiteral("BitBtn_Test"));
    BitBtn_Test->setAutoDefault(false);
    drawerGrid->addWidget(BitBtn_Test, 1, 3);
    layout->addWidget(drawer);

    auto *display = new QGroupBox(QStringLiteral("顾显配置"), this);
    auto *displayGrid = new QGridLayout(display);
    ComboBox_GXType = combo(QStringLiteral("ComboBox_GXType"),
                            {QStringLiteral("HK-VC110"), QStringLiteral("VT-LED8CV"), QStringLiteral("DIY PD-LED8"),
                             QStringLiteral("LANPOS IC-851")},
                            st.DisplayType);
    place(displayGrid, 0, 0, QStringLiteral("型号："), ComboBox_GXType);
    ComboBox_GXPort = combo(QStringLiteral("ComboBox_GXPort"), numbered(QStringLiteral("COM"), 8), st.DisplayPort);
    place(displayGrid, 0, 2, QStringLiteral("端口："), ComboBox_GXPort);
    layout->addWidget(display);

    auto *reader = new QGroupBox(QStringLiteral("磁卡.IC卡读写器配置"), this);
    auto *readerGrid = new QGridLayout(reader);
    ComboBox_CardType = combo(QStringLiteral("ComboBox_CardType"),
                              {QStringLiteral("HCE300"), QStringLiteral("YLE300"), QStringLiteral("YLE4442"),
                               QStringLiteral("JBC2900"), QStringLiteral("DKQ-116D"), QStringLiteral("DKQ-A16D"),
                               QStringLiteral("URF-R330"), QStringLiteral("SURE_7AS")},
                              st.CardReaderType);
    place(readerGrid, 0, 0, QStringLiteral("型号："), ComboBox_CardType);
    ComboBox_CardPort = combo(QStringLiteral("ComboBox_CardPort"),
                              numbered(QStringLiteral("COM"), 8) << QStringLiteral("USB"), st.CardReaderPort);
    place(readerGrid, 0, 2, QStringLiteral("端口："), ComboBox_CardPort);
    layout->addWidget(reader);

    // The settlement look-up: the box shows the code, the list code and name, the text beside the name.
    auto *methods = new QGridLayout;
    layout->addLayout(methods);
    // Not editable, unlike the boxes from combo, so its text is the code of a listed row or empty.
    DBLookupComboboxEh_JSFS = new QComboBox(this);
    DBLookupComboboxEh_JSFS->setObjectName(QStringLiteral("DBLookupComboboxEh_JSFS"));
    // Column 0 holds the code (BM), column 1 the name (MC).
    auto *model = new QStandardItemModel(0, 2, DBLookupComboboxEh_JSFS);
    // Copies the rows, so the list no longer depends on the dataset that done closes.
    for (SQL_BM_JSFS.First(); !SQL_BM_JSFS.Eof(); SQL_BM_JSFS.Next())
        model->appendRow({new QStandardItem(SQL_BM_JSFS.FieldByName(QStringLiteral("BM")).AsString()),
                          new QStandardItem(SQL_BM_JSFS.FieldByName(QStringLiteral("MC")).AsString())});
    // A code that is no longer listed is still shown and written back as it stands.
    if (!st.DefaultSettlement.isEmpty() && model->findItems(st.DefaultSettlement, Qt::MatchExactly, 0).isEmpty())
        model->appendRow({new QStandardItem(st.DefaultSettlement), new QStandardItem()});
    // The usual popup list would show the code column only; a table shows the name next to it.
    auto *view = new QTableView(DBLookupComboboxEh_JSFS);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setStretchLastSection(true);
    DBLookupComboboxEh_JSFS->setModel(model);
    DBLookupComboboxEh_JSFS->setView(view);
    DBLookupComboboxEh_JSFS->setModelColumn(0);
    DBLookupComboboxEh_JSFS->setMaxVisibleItems(12);
    // Setting the model has already selected the first row, so the index is always set here: to
    // the stored code's row, or to -1 when there is none and nothing should appear chosen.
    const QList<QStandardItem *> current = model->findItems(st.DefaultSettlement, Qt::MatchExactly, 0);
    DBLookupComboboxEh_JSFS->setCurrentIndex(current.isEmpty() ? -1 : current.first()->row());
    StaticText_JSFS = new QLabel(this);
    StaticText_JSFS->setObjectName(QStringLiteral("StaticText_JSFS"));
    place(methods, 0, 0, QStringLiteral("结算方式："), DBLookupComboboxEh_JSFS);
    methods->addWidget(StaticText_JSFS, 0, 2);
    // Called once by hand, since the signal is connected only afterwards and the first selection
    // would leave the name label empty.
    DBLookupComboboxEh_JSFSKeyValueChanged();
    connect(DBLookupComboboxEh_JSFS, &QComboBox::currentIndexChanged, this,
            [this] { DBLookupComboboxEh_JSFSKeyValueChanged(); });

    ComboBox_YB = combo(QStringLiteral("ComboBox_YB"), {QStringLiteral("无"), QStringLiteral("银海")}, st.YbInterfaceType);
    place(methods, 1, 0, QStringLiteral("医保接口类型："), ComboBox_YB);

    auto *own = new QGroupBox(QStringLiteral("个性配置"), this);
    auto *ownGrid = new QGridLayout(own);
    // Addresses of the members, so that the loop can store each new box in its own field.
    QCheckBox **boxes[] = {&CheckBox_DH, &CheckBox_QX, &CheckBox_DY, &CheckBox_LJ, &CheckBox_BX};
    for (int i = 0; i < 5; ++i) {
        auto *box = new QCheckBox(QString::fromUtf8(kSwitches[i].caption), own);
        box->setObjectName(QStringLiteral("CheckBox_") + QLatin1String(kSwitches[i].key));
        // Read from the file itself, so the box shows what was last saved there.
        box->setChecked(defaultIni().ReadBool(kPos, QLatin1String(kSwitches[i].key), kSwitches[i].byDefault));
        // Three boxes to a row: i = 3 starts the second row.
        ownGrid->addWidget(box, i / 3, i % 3);
        *boxes[i] = box;
    }
    layout->addWidget(own);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BitBtn1 = new QPushButton(QStringLiteral("保存[&O]"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("退出[&E]"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        // Enter moves between the controls on this page, so no button may react to it as the
        // default one.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn_Test, &QPushButton::clicked, this, [this] { BitBtn_TestClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Searches the whole tree, so controls inside the group boxes are included. Buttons are left
    // out and keep their own handling of keys.
    for (QWidget *w : findChildren<QWidget *>())
        if (!qobject_cast<QPushButton *>(w))
            w->installEventFilter(this);
}

TFormSetupPosCS::~TFormSetupPosCS() = default;

// The text is set after the items, because filling an empty box selects its first item and would
// show that in place of the stored value. NoInsert keeps typed text from being added to the list.
QComboBox *TFormSetupPosCS::combo(const QString &name, const QStringList &items, const QString &shown)
{
    auto *box = new QComboBox(this);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setEditText(shown);
    return box;
}

// Writes the texts as they stand, an empty one included, and leaves the page open. The loaded
// settings change only when the page closes.
void TFormSetupPosCS::BitBtn1Click()
{
    ini::IniFile &ini = defaultIni();
    // For JSFS the box's text is the settlement code and not its name, because the model column is
    // 0.
    const std::pair<const char *, QString> keys[] = {
        {"SRF", ComboBox_SRF->currentText()},
        {"QXFS", ComboBox_QXFS->currentText()},
        {"QXBTL", ComboBox_QXBTL->currentText()},
        {"QXSTR", ComboBox_QXSTR->currentText()},
        {"GXType", ComboBox_GXType->currentText()},
        {"GXPort", ComboBox_GXPort->currentText()},
        {"CardType", ComboBox_CardType->currentText()},
        {"CardPort", ComboBox_CardPort->currentText()},
        {"JSFS", DBLookupComboboxEh_JSFS->currentText()},
    };
    for (const auto &[key, value] : keys)
        ini.WriteString(kPublic, QLatin1String(key), value);
    ini.WriteString(QStringLiteral("YB"), QStringLiteral("InterfaceType"), ComboBox_YB->currentText());
    QCheckBox *boxes[] = {CheckBox_DH, CheckBox_QX, CheckBox_DY, CheckBox_LJ, CheckBox_BX};
    for (int i = 0; i < 5; ++i)
        ini.WriteBool(kPos, QLatin1String(kSwitches[i].key), boxes[i]->isChecked());
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), core::MB_OK | core::MB_ICONINFORMATION);
}

// OpenCashDrawer is given only the window, so the values to try are put into the shared settings
// first. They stay there until done reloads them, however often the test is run.
void TFormSetupPosCS::BitBtn_TestClick()
{
    core::SettingsVars &st = core::Settings();
    st.DrawerPort = ComboBox_QXFS->currentText();
    st.DrawerCode = ComboBox_QXSTR->currentText();
    st.DrawerBaud = ComboBox_QXBTL->currentText();
    core::OpenCashDrawer(this);
}

// Index -1 means nothing is chosen and clears the name. Otherwise item(row, 1) exists, because
// each row was added with two items, the one for an unlisted code included.
void TFormSetupPosCS::DBLookupComboboxEh_JSFSKeyValueChanged()
{
    const int row = DBLookupComboboxEh_JSFS->currentIndex();
    const auto *model = static_cast<QStandardItemModel *>(DBLookupComboboxEh_JSFS->model());
    StaticText_JSFS->setText(row < 0 ? QString() : model->item(row, 1)->text());
}

// Returning true swallows the key press once the focus move was made; when EnterToNextControl
// declines, Enter goes its normal way.
bool TFormSetupPosCS::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && core::EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Runs for every result, so leaving without a save reloads as well. The flag keeps a second call
// from loading again.
void TFormSetupPosCS::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        // What was saved takes effect; what a drawer test only tried is undone.
        core::LoadSystemSettings();
        SQL_BM_JSFS.Close();
    }
    QDialog::done(result);
}

} // namespace lumora::pos
