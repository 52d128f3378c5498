/*
 * Edits one member together with the cards issued to that member, and saves, writes or prints
 * them. LoadMember opens the member row, or prepares a new one, and openCards then opens the cards
 * under the same code. Both datasets cache their changes, so nothing typed reaches the database
 * until Save passes them to SaveMemberWithCards. Field events keep dependent values in step: the
 * level sets discount and price, and the category gives a new member its code. Writing a card,
 * recharging and printing save first and stop if that fails. Closing asks about unsaved changes
 * and stores the validity period for later cards.
 */
#include "members/cards/card_issue.h"

#include "core/devices/card_reader.h"
#include "core/dm.h"
#include "core/forms/field_binder.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/printing/print_format.h"
#include "core/printing/print_variables.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/text/codes.h"
#include "members/cards/card_actions.h"
#include "members/cards/card_rules.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/tool_bars.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::members {

using core::MB_ICONINFORMATION;
using core::MB_ICONWARNING;
using core::MB_OK;
using core::ShowMsgBox;

namespace {

const QString kHint = QStringLiteral("提示：");
// These texts are both the captions of the check boxes and the words looked for in JWBS. Rewording
// one means that histories stored with the old word no longer tick its box.
const char *const kHistory[] = {"糖尿病", "高血压", "心脏病", "皮肤病", "常用药", "保健品", "儿童用药"};

// The constructor calls this in its initializer list, so without a connection the exception comes
// before any control is built.
db::Connection &mainConnection()
{
    if (!core::FormDM || !core::FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *core::FormDM->MainConnection;
}

// Reads the validity period in days that done() stored at an earlier close. A missing ini file or
// a text that is not a number gives 365: "730" gives 730, "abc" gives 365. Zero and negative
// numbers are taken as they are.
int readValidDays()
{
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return 365;
    bool ok = false;
    const int days = core::FormDM->DefaultIni->ReadString(QStringLiteral("HY"), QStringLiteral("YXQX"), QStringLiteral("365"))
                         .toInt(&ok);
    return ok ? days : 365;
}

QDateTime day(const QDate &d)
{
    return QDateTime(d, QTime(0, 0));
}

} // namespace

// The result is never null, because new either succeeds or throws; OpenCardIssue relies on this
// and uses it without a test.
std::unique_ptr<TFormHY_Card_Sale> TFormHY_Card_Sale::CreateForMember(QWidget *owner, const QString &code)
{
    return std::unique_ptr<TFormHY_Card_Sale>(new TFormHY_Card_Sale(owner, code));
}

// The order matters: defaults, rights and the two look-up lists come first, then the controls
// bound to them, and LoadMember last, because it uses the binder, the history boxes and the
// defaults.
TFormHY_Card_Sale::TFormHY_Card_Sale(QWidget *owner, const QString &code)
    : QDialog(owner), SQL_HY(&mainConnection()), SQL_CARD(&mainConnection()), Levels(&mainConnection()),
      Categories(&mainConnection())
{
    setObjectName(QStringLiteral("TFormHY_Card_Sale"));
    setWindowTitle(QStringLiteral("发放会员卡"));
    QString doublePoints, autoUpgrade;
    core::GetDefaultMemberLevel(m_defaultLevel, m_defaultPrice, doublePoints, autoUpgrade, m_defaultDiscount);
    // CheckSpecialRight answers true when the right is missing, hence the negation. A member not
    // yet saved can be edited even without this right.
    m_canEdit = !core::CheckSpecialRight(nullptr, QStringLiteral("HY_BJ"));
    m_validDays = readValidDays();
    resolvePrintFormat();

    Levels.SetSQL(QStringLiteral("select BM,MC,ZK,JG,SB_FLAG,SJ_FLAG from BM_HYJB order by BM"));
    Levels.Open();
    // Only categories whose QY_FLAG is "T" are offered.
    Categories.SetSQL(QStringLiteral("select BM,MC,CC from BM_DWLB where LX=3 and QY_FLAG=? order by BM"));
    Categories.SetParams({QStringLiteral("T")});
    core::IndentTreeList(Categories, QString());

    // With cached updates, Post only puts a row into the local cache. This lets LoadMember and
    // openCards post prepared rows before the operator has decided to save.
    SQL_HY.SetCachedUpdates(true);
    SQL_HY.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
    SQL_CARD.SetCachedUpdates(true);
    SQL_CARD.SetSQL(QStringLiteral("select * from HY_CARD where KHBM=? order by CARD"));
    buildControls();
    LoadMember(code);
    // A member code was given, so the operator most likely comes for the cards; otherwise the
    // focus stays with the member fields.
    if (!code.trimmed().isEmpty())
        DBGrid_Card->setFocus();
}

TFormHY_Card_Sale::~TFormHY_Card_Sale() = default;

// Runs once, before the first LoadMember. The datasets are opened and reopened later under the
// same controls.
void TFormHY_Card_Sale::buildControls()
{
    auto *bar = new QToolBar(this);
    // Takes the member pointer by reference and fills it, so one call creates the button, names it
    // and puts it on the given bar.
    const auto tool = [&](QToolButton *&b, const char *name, const char *caption, QToolBar *on) {
        b = new QToolButton(on);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        on->addWidget(b);
    };
    tool(tbSave, "tbSave", "保存[&S]", bar);
    tool(tbRead, "tbRead", "读卡[&R]", bar);
    tool(tbWrite, "tbWrite", "写卡[&W]", bar);
    tool(tbCZ, "tbCZ", "充值[&C]", bar);
    tool(tbPrint, "tbPrint", "打印[&P]", bar);
    tool(tbPrintFormat, "tbPrintFormat", "格式[&G]", bar);
    tool(tbExit, "tbExit", "退出[&E]", bar);
    // Only an ID-card reader reads a card into the member.
    ui::setControlVisible(tbRead, core::Settings().CardReaderType.startsWith(QLatin1String("DKQ")));

    m_binder = std::make_unique<core::FieldBinder>(SQL_HY, this);
    m_binder->ManageEnabled = false;
    auto *grid = new QGridLayout;
    core::LabelledFields fields(grid, this, m_binder.get());
    // btChoice takes column 2 of the first row, so the right-hand fields start at column 3. Fields
    // that run across the window span 4 columns.
    DBEdit_BM = fields.edit(0, 0, QStringLiteral("会员编码："), QStringLiteral("BM"));
    btChoice = new QPushButton(QStringLiteral("…"), this);
    btChoice->setObjectName(QStringLiteral("btChoice"));
    btChoice->setAutoDefault(false);
    grid->addWidget(btChoice, 0, 2);
    DBEdit_MC = fields.edit(0, 3, QStringLiteral("会员名称："), QStringLiteral("MC"));
    DBLookup_LB = fields.lookup(1, 0, QStringLiteral("会员类别："), QStringLiteral("LB"), Categories, QStringLiteral("BM"),
                                QStringLiteral("MC"));
    DBLookup_HYJB = fields.lookup(1, 3, QStringLiteral("会员级别："), QStringLiteral("HYJB"), Levels, QStringLiteral("BM"),
                                  QStringLiteral("MC"));
    fields.edit(2, 0, QStringLiteral("适用折扣："), QStringLiteral("SYZK"));
    fields.combo(2, 3, QStringLiteral("适用价格："), QStringLiteral("SYJG"),
                 {QStringLiteral("批发价"), QStringLiteral("零售价"), QStringLiteral("会员价"), QStringLiteral("售价一"),
                  QStringLiteral("售价二"), QStringLiteral("售价三"), QStringLiteral("售价四"), QStringLiteral("售价五")},
                 false);
    fields.edit(3, 0, QStringLiteral("电话："), QStringLiteral("DH"));
    fields.edit(3, 3, QStringLiteral("手机："), QStringLiteral("SJ"));
    fields.combo(4, 0, QStringLiteral("性别："), QStringLiteral("XB"), {QStringLiteral("男"), QStringLiteral("女")}, false);
    fields.edit(4, 3, QStringLiteral("生日："), QStringLiteral("SR"));
    fields.edit(5, 0, QStringLiteral("地址："), QStringLiteral("DZ"), 4);
    fields.edit(6, 0, QStringLiteral("单位职业："), QStringLiteral("DWZY"), 4);
    DBEdit_JWBS = fields.edit(7, 0, QStringLiteral("既往病史："), QStringLiteral("JWBS"), 4);
    fields.edit(8, 0, QStringLiteral("备注："), QStringLiteral("BZ"), 4);
    DBCheckBox_SJ_FLAG = fields.check(9, 0, QStringLiteral("根据累计积分的多少自动升级"), QStringLiteral("SJ_FLAG"), 4);

    auto *history = new QHBoxLayout;
    for (const char *item : kHistory) {
        auto *box = new QCheckBox(QString::fromUtf8(item), this);
        HistoryBoxes << box;
        history->addWidget(box);
        // clicked reports the operator only. toggled would also fire on the setChecked calls in
        // showHistoryBoxes and write the history back while it is merely being shown.
        connect(box, &QCheckBox::clicked, this, [this, box] { core::RunGuarded(this, [this, box] { HistoryBoxClick(box); }); });
    }

    DBGrid_Card = new ui::DataGrid(this);
    DBGrid_Card->setObjectName(QStringLiteral("DBGrid_Card"));
    DBGrid_Card->addColumn(QStringLiteral("CARD"), QStringLiteral("卡号"));
    DBGrid_Card->addColumn(QStringLiteral("FKRQ"), QStringLiteral("发卡日期"));
    DBGrid_Card->addColumn(QStringLiteral("YXQZ"), QStringLiteral("有效期至"));
    DBGrid_Card->addColumn(QStringLiteral("STATE"), QStringLiteral("状态"))
        .setPickItems({QStringLiteral("在用"), QStringLiteral("挂失"), QStringLiteral("停用")}, true);
    DBGrid_Card->addColumn(QStringLiteral("BZ"), QStringLiteral("备注"));
    // Grid and navigator share the dataset's current row, and that row decides which card
    // tbWriteClick writes.
    DBGrid_Card->setDataset(&SQL_CARD);
    auto *navigator = new QToolBar(this);
    tool(btFirst, "btFirst", "|<", navigator);
    tool(btPrior, "btPrior", "<", navigator);
    tool(btNext, "btNext", ">", navigator);
    tool(btLast, "btLast", ">|", navigator);
    tool(btInsert, "btInsert", "+", navigator);
    tool(btDelete, "btDelete", "-", navigator);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(grid);
    layout->addLayout(history);
    layout->addWidget(new QLabel(QStringLiteral("发卡记录："), this));
    layout->addWidget(navigator);
    layout->addWidget(DBGrid_Card, 1);

    // The handler is captured by value because the connection outlives this function. The
    // RunGuarded wrapper is the same for each tool button connected through it.
    const auto on = [this](QToolButton *b, void (TFormHY_Card_Sale::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { core::RunGuarded(this, [this, handler] { (this->*handler)(); }); });
    };
    on(tbSave, &TFormHY_Card_Sale::tbSaveClick);
    on(tbRead, &TFormHY_Card_Sale::tbReadClick);
    on(tbWrite, &TFormHY_Card_Sale::tbWriteClick);
    on(tbCZ, &TFormHY_Card_Sale::tbCZClick);
    on(tbPrint, &TFormHY_Card_Sale::tbPrintClick);
    on(tbPrintFormat, &TFormHY_Card_Sale::tbPrintFormatClick);
    // reject ends in done(), so this button also passes the question about unsaved data.
    connect(tbExit, &QToolButton::clicked, this, &QDialog::reject);
    connect(btChoice, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btChoiceClick(); }); });
    connect(btFirst, &QToolButton::clicked, this, [this] { SQL_CARD.First(); });
    connect(btPrior, &QToolButton::clicked, this, [this] { SQL_CARD.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [this] { SQL_CARD.Next(); });
    connect(btLast, &QToolButton::clicked, this, [this] { SQL_CARD.Last(); });
    // Append runs OnNewRecord, which fills dates, state and operator; the card number is left to
    // be entered.
    connect(btInsert, &QToolButton::clicked, this, [this] { core::RunGuarded(this, [this] { SQL_CARD.Append(); }); });
    connect(btDelete, &QToolButton::clicked, this, [this] {
        core::RunGuarded(this, [this] {
            if (SQL_CARD.Active() && !SQL_CARD.IsEmpty())
                SQL_CARD.Delete();
        });
    });
    // Another code typed into the code box shows that member.
    connect(DBEdit_BM, &QLineEdit::editingFinished, this, [this] {
        core::RunGuarded(this, [this] {
            // Nothing happens when the box is empty or still shows the loaded code. While a member
            // is new, the box holds the code being given to it, and loading would throw the entry
            // away.
            const QString typed = DBEdit_BM->text().trimmed();
            if (!typed.isEmpty() && SQL_HY.Active() && typed != SQL_HY.FieldByName(QStringLiteral("BM")).AsString().trimmed()
                && !m_newMember)
                LoadMember(typed);
        });
    });
}

// LoadMember calls this after opening the row and filling in a new member's starting values. At
// the first load those values therefore go in before there is a rule to react to them.
void TFormHY_Card_Sale::installFieldRules()
{
    SQL_HY.FieldByName(QStringLiteral("MC")).OnChange = [](db::Field &f) {
        f.DataSet().FieldByName(QStringLiteral("JP")).SetAsString(core::GetPinyinInitials(f.AsString()));
    };
    // Locate moves Levels to the chosen row, and the four values below are read from there. They
    // replace whatever the member had, including a discount entered by hand. An unknown level
    // changes nothing.
    SQL_HY.FieldByName(QStringLiteral("HYJB")).OnChange = [this](db::Field &f) {
        if (!Levels.Locate(QStringLiteral("BM"), {f.AsString()}))
            return;
        db::Dataset &m = f.DataSet();
        m.FieldByName(QStringLiteral("SYZK")).SetValue(Levels.FieldByName(QStringLiteral("ZK")).AsFloat());
        m.FieldByName(QStringLiteral("SYJG")).SetAsString(Levels.FieldByName(QStringLiteral("JG")).AsString());
        m.FieldByName(QStringLiteral("SB_FLAG")).SetAsString(Levels.FieldByName(QStringLiteral("SB_FLAG")).AsString());
        m.FieldByName(QStringLiteral("SJ_FLAG")).SetAsString(Levels.FieldByName(QStringLiteral("SJ_FLAG")).AsString());
    };
    // The category is remembered even for an existing member, since LoadMember gives it to the
    // next new one. An existing member keeps its code, under which its cards are stored.
    SQL_HY.FieldByName(QStringLiteral("LB")).OnChange = [this](db::Field &f) {
        m_lastCategory = f.AsString();
        if (!m_newMember)
            return;
        // A new member takes the next code of its category, and its first card that code.
        const QString code = core::NextCode(QString(), f.AsString(), QStringLiteral("0001"), QStringLiteral("BM_WLDW"),
                                            QStringLiteral("lb"));
        // Without a code for the category, the member keeps the present code and card list.
        if (code.isEmpty())
            return;
        f.DataSet().FieldByName(QStringLiteral("BM")).SetAsString(code);
        openCards(code);
    };
    // Covers typing in the text box as well as HistoryBoxClick, so boxes and text agree whichever
    // was changed.
    SQL_HY.FieldByName(QStringLiteral("JWBS")).OnChange = [this](db::Field &) { showHistoryBoxes(); };

}

// openCards installs these after each Open and before its own Append, so the card it adds also
// gets the defaults.
void TFormHY_Card_Sale::installCardRules()
{
    SQL_CARD.OnNewRecord = [this](db::Dataset &c) {
        const QDate today = core::Session().CurrentRQ;
        c.FieldByName(QStringLiteral("FKRQ")).SetAsDateTime(day(today));
        // With m_validDays at 365, the card ends 365 days after its issue date.
        c.FieldByName(QStringLiteral("YXQZ")).SetAsDateTime(day(today.addDays(m_validDays)));
        c.FieldByName(QStringLiteral("STATE")).SetAsString(kCardInUse);
        c.FieldByName(QStringLiteral("CZY")).SetAsString(core::Session().OperatorName);
    };
    // A changed end date becomes the period for the next cards: an end 730 days after FKRQ sets
    // m_validDays to 730, and done() keeps it. The default date gives back the same count and so
    // changes nothing.
    SQL_CARD.FieldByName(QStringLiteral("YXQZ")).OnChange = [this](db::Field &f) {
        const QDate issued = f.DataSet().FieldByName(QStringLiteral("FKRQ")).AsDateTime().date();
        const QDate until = f.AsDateTime().date();
        // daysTo returns 0 when either date is invalid, so without this test a cleared date would
        // set the period to 0.
        if (issued.isValid() && until.isValid())
            m_validDays = int(issued.daysTo(until));
    };
    // Handles text entered for the field. SetAsString at the end stores the value without coming
    // back here. An empty number skips the look-up, and so does one held by an orphan entry, which
    // passes as free.
    SQL_CARD.FieldByName(QStringLiteral("CARD")).OnSetText = [this](db::Field &f, const QString &text) {
        const QString number = text.trimmed();
        if (!number.isEmpty()) {
            // A deleted member's card gives its number up only when the save runs.
            const CardHolder holder = HolderOfCard(mainConnection(), number);
            if (holder.held && !holder.orphan) {
                // The number shown stays the old one.
                ShowMsgBox(this, CardTakenText(holder), kHint, MB_OK | MB_ICONWARNING);
                return;
            }
        }
        f.SetAsString(number);
    };
}

// Shows the cards of one code, and is called again when a new member's code changes. It closes
// first, because the new parameter takes effect at the next Open.
void TFormHY_Card_Sale::openCards(const QString &code)
{
    SQL_CARD.Close();
    SQL_CARD.SetParams({code});
    SQL_CARD.Open();
    installCardRules();
    // Collected before a first card is added below, so the set holds just the numbers that came
    // from the database. SaveMemberWithCards receives it beside the current rows.
    m_loadedCards.clear();
    for (int row = 0; row < SQL_CARD.RecordCount(); ++row)
        m_loadedCards.insert(SQL_CARD.ValueAt(row, SQL_CARD.FieldByName(QStringLiteral("CARD"))).toString().trimmed());
    // A member without cards gets one numbered like the member code: code 0010001 gives card
    // 0010001. It is a pending change, so closing asks about saving even if nothing was typed.
    if (SQL_CARD.IsEmpty()) {
        SQL_CARD.Append();
        SQL_CARD.FieldByName(QStringLiteral("CARD")).SetAsString(code);
        SQL_CARD.Post();
    }
    SQL_CARD.First();
}

// A code that is not found, the empty one included, starts a new member with that code instead of
// an error. m_newMember records this and steers the editing rights, the code box and the category
// rule until a save.
void TFormHY_Card_Sale::LoadMember(const QString &code)
{
    SQL_HY.Close();
    SQL_HY.SetParams({code.trimmed()});
    SQL_HY.Open();
    m_newMember = SQL_HY.IsEmpty();
    if (m_newMember) {
        SQL_HY.Append();
        const auto set = [this](const char *field, const QVariant &value) {
            SQL_HY.FieldByName(QLatin1String(field)).SetValue(value);
        };
        set("BM", code.trimmed());
        set("LB", m_lastCategory);
        set("DH", QString());
        set("SJ", QString());
        set("LLBM", core::Session().OperatorDept);
        set("LLR", core::Session().OperatorCode);
        set("DWLX", 3);
        set("HYJB", m_defaultLevel);
        set("SYJG", m_defaultPrice);
        set("SYZK", m_defaultDiscount);
        set("DJRQ", day(core::Session().CurrentRQ));
        set("XYTS", 360);
        set("SJ_FLAG", QStringLiteral("T"));
        set("QY_FLAG", QStringLiteral("T"));
        // Posted at once, so the row is back in browse state before rules and controls work on it.
        SQL_HY.Post();
    }
    installFieldRules();
    // A new member is editable for everyone who can open the window; an existing one needs the
    // right checked in the constructor.
    m_binder->setReadOnly(!(m_newMember || m_canEdit));
    m_binder->refresh();
    showHistoryBoxes();
    // Takes the code from the row instead of the argument, so the cards are looked up under the
    // code as the member row holds it.
    openCards(SQL_HY.FieldByName(QStringLiteral("BM")).AsString().trimmed());
}

// A box is ticked when its caption occurs anywhere in the history, whatever stands between the
// words. A text holding 高血压 and 糖尿病 ticks those two boxes, and free text around them does no harm.
void TFormHY_Card_Sale::showHistoryBoxes()
{
    const QString history = SQL_HY.Active() ? SQL_HY.FieldByName(QStringLiteral("JWBS")).AsString() : QString();
    for (QCheckBox *box : std::as_const(HistoryBoxes)) {
        box->setChecked(history.contains(box->text()));
        box->setEnabled(m_newMember || m_canEdit);
    }
}

// Starts from the present text and adds or removes one word, so remarks typed beside the words go
// through WithMedicalHistory instead of being rebuilt from the boxes.
void TFormHY_Card_Sale::HistoryBoxClick(QCheckBox *box)
{
    if (!SQL_HY.Active() || SQL_HY.IsEmpty())
        return;
    const QString history = WithMedicalHistory(SQL_HY.FieldByName(QStringLiteral("JWBS")).AsString(), box->text(),
                                               box->isChecked());
    SQL_HY.Edit();
    SQL_HY.FieldByName(QStringLiteral("JWBS")).SetAsString(history);
    SQL_HY.Post();
    // The text was changed through the dataset, so the bound edit box has to be told to show it.
    m_binder->refresh();
}

// True means the data was stored, and callers that write, recharge or print depend on it. quiet
// leaves out only the success message; refusals and errors are still shown, so those callers
// simply return on false.
bool TFormHY_Card_Sale::Save(bool quiet)
{
    MemberSave saved;
    try {
        saved = SaveMemberWithCards(mainConnection(), SQL_HY, SQL_CARD, m_loadedCards);
    } catch (const db::Abort &) {
        // An Abort ends the save without a further message here.
        return false;
    }
    if (!saved.refusal.isEmpty()) {
        ShowMsgBox(this, saved.refusal, kHint, MB_OK | MB_ICONWARNING);
        // The refusal names the field to correct. A name other than LB, BM or MC, or none, sends
        // the focus to the card list.
        if (saved.focusField == QLatin1String("LB"))
            DBLookup_LB->setFocus();
        else if (saved.focusField == QLatin1String("BM"))
            DBEdit_BM->setFocus();
        else if (saved.focusField == QLatin1String("MC"))
            DBEdit_MC->setFocus();
        else
            DBGrid_Card->setFocus();
        return false;
    }
    if (!saved.error.isEmpty()) {
        core::ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), saved.error, kHint, MB_OK | MB_ICONWARNING);
        return false;
    }
    // From here on the code is fixed: a category change no longer assigns another one, and a
    // different code typed into the box loads that member.
    m_newMember = false;
    // The saved numbers become the starting set for the next save in the same window.
    m_loadedCards.clear();
    for (int row = 0; row < SQL_CARD.RecordCount(); ++row)
        m_loadedCards.insert(SQL_CARD.ValueAt(row, SQL_CARD.FieldByName(QStringLiteral("CARD"))).toString().trimmed());
    if (!quiet)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormHY_Card_Sale::tbSaveClick()
{
    Save(false);
}

void TFormHY_Card_Sale::tbReadClick()
{
    if (!SQL_HY.Active() || SQL_HY.IsEmpty())
        return;
    // The reader may fill a card row too, so one must exist before the call.
    if (SQL_CARD.IsEmpty())
        SQL_CARD.Append();
    core::ReadIdCardInto(this, SQL_HY, &SQL_CARD, core::IdCardMode::Member);
    m_binder->refresh();
}

// Saves first, so the number written to the card is one the database already holds. A refused or
// failed save has shown its message, and nothing is written.
void TFormHY_Card_Sale::tbWriteClick()
{
    if (!Save(true) || SQL_CARD.IsEmpty())
        return;
    core::WriteMemberCard(this, SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString().trimmed(),
                          SQL_CARD.FieldByName(QStringLiteral("KHBM")).AsString().trimmed());
}

// The recharge window gets only the member code, so the member must be stored before it opens. The
// right is checked after the save, which therefore stands even if the recharge is refused.
void TFormHY_Card_Sale::tbCZClick()
{
    if (!Save(true) || SQL_CARD.IsEmpty())
        return;
    if (core::CheckSpecialRight(this, QStringLiteral("HY_CZ")))
        return;
    OpenRecharge(this, SQL_CARD.FieldByName(QStringLiteral("KHBM")).AsString().trimmed());
}

// Called when the window is built and after the format setup. A failure leaves an empty file name
// instead of an exception, so the window opens even without a print format.
void TFormHY_Card_Sale::resolvePrintFormat()
{
    m_printFile.clear();
    m_printPreview = false;
    try {
        core::ResolveDocPrintFormat(m_printFile, m_printPreview, QStringLiteral("HYK"));
    } catch (const std::exception &) {
        // Told when the operator prints.
        m_printFile.clear();
    }
}

void TFormHY_Card_Sale::tbPrintClick()
{
    if (!Save(true))
        return;
    if (m_printFile.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("没有找到[会员卡]的打印格式文件！"), kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    // The report is laid out from the open datasets, which match the database after the save
    // above.
    core::ShowOrPrintReport(LayOutPrint(report::ReportTemplate::fromFile(m_printFile)), m_printPreview, this);
}

// SQL_ZB and SQL_MX are the names under which a template finds the member and the cards, so they
// must stay as they are for existing templates.
report::LaidOutReport TFormHY_Card_Sale::LayOutPrint(const report::ReportTemplate &tpl)
{
    report::ReportEngine engine(tpl);
    engine.registerDataset(QStringLiteral("SQL_ZB"), &SQL_HY);
    engine.registerDataset(QStringLiteral("SQL_MX"), &SQL_CARD);
    const QString level = Levels.Lookup(QStringLiteral("BM"), {SQL_HY.FieldByName(QStringLiteral("HYJB")).AsString()},
                                        QStringLiteral("MC"))
                              .toString();
    // HYJB is answered here with the level's name, since the member row holds just its code.
    // Returning nullopt passes other names on to the general resolver.
    engine.setVariableResolver(report::chainResolvers(
        {[level](const QString &name) -> std::optional<QString> {
             if (name.compare(QLatin1String("HYJB"), Qt::CaseInsensitive) == 0)
                 return level;
             return std::nullopt;
         },
         core::PrintVariableResolver(&SQL_HY, &SQL_CARD, windowTitle(), 0)}));
    report::LaidOutReport laidOut = engine.layout();
    // Laying out the cards moves the dataset's current row, so it is put back on the first card
    // for the grid.
    if (!SQL_CARD.IsEmpty())
        SQL_CARD.First();
    return laidOut;
}

void TFormHY_Card_Sale::tbPrintFormatClick()
{
    core::OpenPrintFormatSetup(QStringLiteral("DJ"), QStringLiteral("HYK"), this);
    // The setup may have changed the file or the preview choice, so both are resolved again for
    // the next print.
    resolvePrintFormat();
}

// A cancelled choice leaves the current member in place.
void TFormHY_Card_Sale::btChoiceClick()
{
    QString code, name;
    if (core::ChoosePartner(code, name, QStringLiteral("KH")))
        LoadMember(code);
}

// The state tests catch a row still being typed; UpdatesPending catches rows posted to the cache
// but not yet saved. Either alone would miss the other case.
bool TFormHY_Card_Sale::editing() const
{
    return SQL_HY.State() != db::DatasetState::Browse || SQL_CARD.State() != db::DatasetState::Browse
           || SQL_HY.UpdatesPending() || SQL_CARD.UpdatesPending();
}

// Accept, reject, Esc and the window's close button all come through here, so one question covers
// every way out. Returning without the base call keeps the window open, and the second button is
// preset so that a hasty Enter does not discard data.
void TFormHY_Card_Sale::done(int result)
{
    if (editing()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
               != core::IDYES)
        return;
    // Stored only on a real exit, whether or not the cards were saved. readValidDays picks it up
    // the next time the window is built.
    if (core::FormDM && core::FormDM->DefaultIni)
        core::FormDM->DefaultIni->WriteString(QStringLiteral("HY"), QStringLiteral("YXQX"), QString::number(m_validDays));
    QDialog::done(result);
}

} // namespace lumora::members
