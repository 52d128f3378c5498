/*
 * Builds and runs the purchase acceptance form on top of ArrivalForm. A panel below the lines
 * edits the checks of the current line through m_line, and field handlers keep the accepted
 * quantity in step with the arrived one. Lines can be filled from an order or a receipt; both ways
 * copy columns into SQL_MX and then recalculate. Pictures live in a second dataset, SQL_YSD_TP,
 * opened on first need and tied to a line by its XH. Signing writes a name into the current line,
 * and is closed once the document is audited.
 */
#include "purchasing/arrival/acceptance.h"

#include "core/dm.h"
#include "core/signoff/sign_off.h"
#include "platform/ui/messages.h"
#include "purchasing/arrival/check_pictures.h"
#include "purchasing/kinds.h"
#include "purchasing/arrival/rejection_report.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::purchasing {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Tag given to the controls bound to check fields; the two buttons in the panel do not get it.
constexpr int kHeaderTag = 9;

// One shared list for the pass or fail boxes. The texts are also the stored values, so they must
// agree with kCheckDefaults.
const QStringList &passes()
{
    static const QStringList items{QStringLiteral("合格"), QStringLiteral("不合格")};
    return items;
}

// The same for the boxes that record whether something is present.
const QStringList &presence()
{
    static const QStringList items{QStringLiteral("有"), QStringLiteral("无")};
    return items;
}

// The check columns of a new line and their defaults.
const struct
{
    // Field name in SQL_MX. The values are UTF-8 literals, which is why LineAdded converts them
    // with fromUtf8.
    const char *column;
    const char *value;
} kCheckDefaults[] = {{"CY_WG", "合格"}, {"CY_BZ", "合格"}, {"CY_BQ", "合格"}, {"CY_SMS", "有"},
                      {"CY_HGZ", "有"},  {"JYBGS", "有"},  {"ZLZK", "合格"},  {"YSJL", "合格"}};

} // namespace

// The base constructor comes first because buildPanel places its widgets around the base's grid
// and footer. FormCreate runs last, when the bound controls and the line columns are in place.
TFormCG_YSD::TFormCG_YSD(QWidget *parent)
    : ArrivalForm(PurchasingKind(QStringLiteral("YSD")),
                  QStringLiteral("根据GSP要求，必须先采购才能验收！\r正确的操作方法是：点击[参考]，选择相应的[采购订货单]或[采购收货单]。"),
                  parent),
      SQL_YSD_TP(RegisterDocumentDataset(QStringLiteral("YSD_TP")))
{
    buildPanel();
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, true, true},    {"YXQZ", "有效期至", 80, true, true},
        {"JLDW", "单位", 40, false, true},       {"DHRQ", "到货日期", 80, true, true},
        {"SL", "到货数量", 70, true, true},      {"YJ", "原价", 70, true, false},
        {"YJ_HS", "含税原价", 70, true, false},  {"ZK", "折扣(%)", 60, true, false},
        {"DJ", "单价", 70, true, true},          {"DJ_HS", "含税单价", 70, true, false},
        {"JE", "金额", 80, true, true},          {"RT", "税率(%)", 60, true, false},
        {"SE", "税额", 70, true, false},         {"HJ", "价税合计", 80, true, false},
        {"JS", "整件数", 60, true, true},        {"SS", "散装数", 60, true, true},
        {"PFJ", "批发价", 70, true, true},       {"LSJ", "零售价", 70, true, true},
        {"HYJ", "会员价", 70, true, true},       {"BZ", "备注", 120, true, true},
    });
    FormCreate();
}

TFormCG_YSD::~TFormCG_YSD() = default;

// Creates the check controls, binds each to its line field and hooks up the three buttons. The
// widgets have Qt parents, which delete them.
void TFormCG_YSD::buildPanel()
{
    auto *panel = new QGroupBox(QStringLiteral("当前行药品验收情况："), this);
    panel->setObjectName(QStringLiteral("Panel_Check"));
    auto *grid = new QGridLayout(panel);
    auto edit = [panel](const char *name) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto list = [panel](const char *name, const QStringList &items) {
        auto *c = new QComboBox(panel);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        return c;
    };
    DBEdit_CY_SL = edit("DBEdit_CY_SL");
    DBEdit_CY_HG = edit("DBEdit_CY_HG");
    DBComboBox_CY_WG = list("DBComboBox_CY_WG", passes());
    DBComboBox_CY_BZ = list("DBComboBox_CY_BZ", passes());
    DBComboBox_CY_BQ = list("DBComboBox_CY_BQ", passes());
    DBComboBox_CY_SMS = list("DBComboBox_CY_SMS", presence());
    DBComboBox_CY_HGZ = list("DBComboBox_CY_HGZ", presence());
    DBEdit_HGSL = edit("DBEdit_HGSL");
    DBComboBox_JYBGS = list("DBComboBox_JYBGS", presence());
    DBComboBox_ZLZK = list("DBComboBox_ZLZK", passes());
    DBComboBox_YSJL = list("DBComboBox_YSJL", passes());
    DBEdit_YSR2 = edit("DBEdit_YSR2");
    // Neither typed into nor reached by Tab: the second acceptor's name is entered by btSignClick
    // after a password.
    DBEdit_YSR2->setReadOnly(true);
    DBEdit_YSR2->setFocusPolicy(Qt::NoFocus);
    btSign = new QPushButton(QStringLiteral("签字"), panel);
    btSign->setObjectName(QStringLiteral("btSign"));
    btPicture = new QPushButton(QStringLiteral("图片"), panel);
    btPicture->setObjectName(QStringLiteral("btPicture"));

    // One row per control: its caption, the line field it edits and the widget. The order decides
    // the place in the grid.
    const struct
    {
        const char *caption;
        const char *field;
        QWidget *control;
    } places[] = {{"抽样数量：", "CY_SL", DBEdit_CY_SL},         {"抽样合格数量：", "CY_HG", DBEdit_CY_HG},
                  {"抽样外观：", "CY_WG", DBComboBox_CY_WG},     {"抽样包装：", "CY_BZ", DBComboBox_CY_BZ},
                  {"抽样标签：", "CY_BQ", DBComboBox_CY_BQ},     {"抽样说明书：", "CY_SMS", DBComboBox_CY_SMS},
                  {"合格证：", "CY_HGZ", DBComboBox_CY_HGZ},     {"验收合格数量：", "HGSL", DBEdit_HGSL},
                  {"检验报告书：", "JYBGS", DBComboBox_JYBGS},   {"质量状况：", "ZLZK", DBComboBox_ZLZK},
                  {"验收结论：", "YSJL", DBComboBox_YSJL},       {"验收人二：", "YSR2", DBEdit_YSR2}};
    int index = 0;
    for (const auto &p : places) {
        // Four pairs of label and control to a row, so each pair takes two columns. Index 5 lands
        // in row 1, label in column 2 and control in column 3. The twelve entries fill rows 0 to
        // 2, which leaves row 3 for the buttons; a thirteenth entry would collide with them.
        grid->addWidget(new QLabel(QString::fromUtf8(p.caption), panel), index / 4, (index % 4) * 2);
        grid->addWidget(p.control, index / 4, (index % 4) * 2 + 1);
        SetControlTag(p.control, kHeaderTag);
        // The table holds line edits and combo boxes and nothing else, which is what makes the
        // static_cast in the other branch valid. Another kind of widget needs its own branch.
        if (auto *e = qobject_cast<QLineEdit *>(p.control))
            m_line.bind(e, QLatin1String(p.field));
        else
            m_line.bind(static_cast<QComboBox *>(p.control), QLatin1String(p.field));
        ++index;
    }
    grid->addWidget(btSign, 3, 0);
    grid->addWidget(btPicture, 3, 1);
    m_line.ManageEnabled = false;
    m_line.FormattedNumbers = true;
    // A value the field does not accept is reported to the user with the reason given.
    m_line.WriteRefused = [this](const QString &reason) {
        ShowMsgBox(this, reason, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    };
    // Below the lines, above the barcode box and the footer.
    if (auto *layout = qobject_cast<QVBoxLayout *>(this->layout()))
        layout->insertWidget(layout->indexOf(DBGridEh1) + 1, panel);

    btJSBGD = new QPushButton(QStringLiteral("登记<<药品拒收报告单>>(&B)"), Panel_Footer);
    btJSBGD->setObjectName(QStringLiteral("btJSBGD"));
    FooterLayout()->addWidget(btJSBGD, 1, 0);
    connect(btSign, &QPushButton::clicked, this, &TFormCG_YSD::btSignClick);
    connect(btPicture, &QPushButton::clicked, this, &TFormCG_YSD::btPictureClick);
    connect(btJSBGD, &QPushButton::clicked, this, &TFormCG_YSD::btJSBGDClick);
}

// ---- lines --------------------------------------------------------------------------------------

void TFormCG_YSD::InstallLineFieldHandlers()
{
    // The base goes first: its OnChange for SL is picked up below and called from the new handler.
    // The other way round, the base could replace the handler set here.
    ArrivalForm::InstallLineFieldHandlers();
    // Every change of the arrived quantity, line arithmetic on or off, is accepted whole; the
    // acceptor lowers HGSL afterwards.
    db::Field &quantity = SQL_MX.FieldByName(QStringLiteral("SL"));
    // A copy, not a reference, since the field's own handler is overwritten in the next statement.
    // It may be empty, hence the test before the call.
    const std::function<void(db::Field &)> arithmetic = quantity.OnChange;
    quantity.OnChange = [this, arithmetic](db::Field &f) {
        if (arithmetic)
            arithmetic(f);
        db::Field &accepted = SQL_MX.FieldByName(QStringLiteral("HGSL"));
        // Writes only on a real difference. If 100 arrived and 95 were accepted, changing the
        // arrival to 120 sets the accepted quantity to 120 and the 95 has to be entered again.
        if (accepted.Value() != f.Value())
            accepted.SetValue(f.Value());
    };
    // Typed text goes through the decimal parser, with the field's caption passed along to name
    // it.
    SQL_MX.FieldByName(QStringLiteral("HGSL")).OnSetText = [](db::Field &f, const QString &t) {
        SetDecimalFieldText(f, t, QStringLiteral("验收合格数量"));
    };
}

// Gives a new line its check results, so the acceptor needs to change only what differs from the
// usual case.
void TFormCG_YSD::LineAdded()
{
    for (const auto &d : kCheckDefaults)
        SQL_MX.FieldByName(QLatin1String(d.column)).SetAsString(QString::fromUtf8(d.value));
}

void TFormCG_YSD::LineDeleting()
{
    // The line's pictures go with it, with the next save.
    const QVariant key = SQL_MX.FieldByName(QStringLiteral("XH")).Value();
    // A line without a key cannot own a picture row, and without an open header there is no
    // document to look under.
    if (key.isNull() || !OpenPictures())
        return;
    // PictureRow appends a row only when none is found for the key, so a single delete is enough.
    // A line that never had pictures finds nothing and is left at that.
    if (SQL_YSD_TP.Locate(QStringLiteral("SN"), {key}))
        SQL_YSD_TP.Delete();
}

// ---- pictures -----------------------------------------------------------------------------------

bool TFormCG_YSD::OpenPictures()
{
    // The query needs the header's ID, so callers get false when no document is open.
    if (!HeaderOpen())
        return false;
    // An active dataset is used as it stands. Querying again here would drop rows that were posted
    // to it but not yet saved.
    if (!SQL_YSD_TP.Active()) {
        SQL_YSD_TP.SetSQL(QStringLiteral("select * from YSD_TP where ID=?"));
        SQL_YSD_TP.SetParams({HeaderText(QStringLiteral("ID"))});
        SQL_YSD_TP.Open();
    }
    return true;
}

// Leaves SQL_YSD_TP standing on the row of the current line, adding one if needed. False means
// there is no document or no line, and the dataset must not be used then.
bool TFormCG_YSD::PictureRow()
{
    if (!OpenPictures() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return false;
    // The line's XH is stored as SN in the picture table; together with the document's ID it links
    // the two.
    const qint64 key = SQL_MX.FieldByName(QStringLiteral("XH")).AsInteger();
    if (SQL_YSD_TP.Locate(QStringLiteral("SN"), {key}))
        return true;
    // The new row carries just its two keys and is posted at once, so the dialog starts on a
    // finished row and not in the middle of an insert.
    SQL_YSD_TP.Append();
    SQL_YSD_TP.FieldByName(QStringLiteral("ID")).SetAsString(HeaderText(QStringLiteral("ID")));
    SQL_YSD_TP.FieldByName(QStringLiteral("SN")).SetAsInteger(key);
    SQL_YSD_TP.Post();
    return true;
}

void TFormCG_YSD::btPictureClick()
{
    // Audited or not: an audited acceptance only shows its pictures.
    if (!PictureRow())
        return;
    // The dialog is told "T" for an audited document and "F" otherwise. It gets the dataset itself
    // and no line key, so it depends on the position PictureRow has just set.
    TFormGSP_CheckPic dialog(this, Audited() ? QStringLiteral("T") : QStringLiteral("F"), SQL_YSD_TP);
    ui::runModal(dialog);
}

void TFormCG_YSD::btJSBGDClick()
{
    // A new report; nothing of the acceptance goes into it.
    TFormGSP_YPJSBGD_Add dialog(this, nullptr);
    ui::runModal(dialog);
}

// ---- signature ----------------------------------------------------------------------------------

void TFormCG_YSD::DocumentLoaded()
{
    // An audited acceptance keeps its signatures.
    btSign->setEnabled(HeaderOpen() && !Audited());
}

// Both arguments are ignored: the button follows the state the document is in now, so the same
// line serves auditing and its reversal.
void TFormCG_YSD::AfterAudit(AuditDirection, bool)
{
    btSign->setEnabled(HeaderOpen() && !Audited());
}

// Signs the current line, not the whole document; each line holds its own second acceptor.
void TFormCG_YSD::btSignClick()
{
    // Tests the state again instead of relying on the disabled button, and also requires a line to
    // write to.
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    // A true result ends the signing with the line untouched. The department and the post name are
    // handed over as conditions for the signer; of what comes back, only the name is stored.
    if (SignWithPassword(code, name, OwningDepartment(), QStringLiteral("验收岗"), this))
        return;
    SQL_MX.FieldByName(QStringLiteral("YSR2")).SetAsString(name);
    // Setting the field may have put the line into editing. Posting keeps the signature in the
    // line at once, and is skipped when there is nothing to post.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

// ---- references ---------------------------------------------------------------------------------

QList<ReferenceSource> TFormCG_YSD::ReferenceSources()
{
    // The receipt goes in second place, after the base's first source. Inserting at 1 requires
    // that the base list is not empty.
    QList<ReferenceSource> sources = ArrivalForm::ReferenceSources();
    sources.insert(1, {QStringLiteral("采购收货单(&S)"), QStringLiteral("PopupMenu1_SHD"),
                       [this] { PopupMenu1_SHDClick(); }, {}});
    return sources;
}

// Copies one order line into the current line of SQL_MX. Batch number and production date are not
// taken from the order, unlike in fillReceiptLine.
void TFormCG_YSD::FillOrderLine(const db::Dataset &row, const QVariant &orderDate)
{
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "YXQX", "JLDW", "MJSL"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    SQL_MX.FieldByName(QStringLiteral("DHRQ")).SetValue(orderDate);
    // What was ordered, in its packs; the tax rate stays empty, the prices are the order's. The
    // packs go first: each of them changed derives the quantity from the packs.
    for (const char *column : {"JS", "SS", "SL", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "CB", "PFJ", "LSJ", "HYJ"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    bool on = true;
    // Recalculates as if the quantity had just been typed, after the copied prices are in, so that
    // the amounts agree with both.
    RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
}

// Fills the acceptance from a chosen purchase receipt: first the header link and partner, then the
// lines.
void TFormCG_YSD::PopupMenu1_SHDClick()
{
    if (ReferenceRefused())
        return;
    const QString chosen = PickReference(QStringLiteral("SHD_ZB"), QStringLiteral("采购收货单"));
    // Nothing has been changed up to here, so leaving without a choice keeps the document as it
    // was.
    if (chosen.isEmpty())
        return;
    SetReferenceUsed(true);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("ID_SHD"), chosen);
    QSqlQuery receipt = Connection().query(QStringLiteral("select DWBM,DWMC,RQ from SHD_ZB where ID=?"), {chosen});
    QVariant receiptDate;
    // If the receipt's header is not found, the partner stays as it is and the date stays null,
    // while the lines are still read.
    if (receipt.next()) {
        receiptDate = receipt.value(2);
        SetPartnerAsIs(receipt.value(0).toString(), receipt.value(1).toString());
    }
    db::Dataset rows(&Connection());
    // Ordered by NB so the lines arrive in the receipt's own sequence.
    rows.SetSQL(QStringLiteral("select * from SHD_MX where ID=? order by NB"));
    rows.SetParams({chosen});
    rows.Open();
    // The lambda takes receiptDate by reference, so it must not be kept beyond this call.
    FillLinesFrom(rows, [&](const db::Dataset &row) { fillReceiptLine(row, receiptDate); });
}

// The receipt's counterpart of FillOrderLine. The goods have already been received, so batch
// number, production date and expiry date are copied too.
void TFormCG_YSD::fillReceiptLine(const db::Dataset &row, const QVariant &receiptDate)
{
    for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH", "YXQX", "SCRQ",
                               "YXQZ", "JLDW", "MJSL"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    SQL_MX.FieldByName(QStringLiteral("DHRQ")).SetValue(receiptDate);
    // Packs come before the quantity for the same reason as with an order, but here the tax rate
    // RT is copied as well. Setting SL also sets HGSL through the change handler: a receipt line
    // of 50 starts with 50 accepted.
    for (const char *column :
         {"JS", "SS", "SL", "RT", "YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "CB", "PFJ", "LSJ", "HYJ"})
        SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
    bool on = true;
    RecalcEditedLine(QStringLiteral("SL"), SQL_MX, on);
}

} // namespace lumora::purchasing
