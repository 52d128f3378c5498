/*
 * Checks the routines that forms share: input checks with their messages, typed figures, price and
 * warehouse lookups, read-only display, document state, resources and outside programs. Routines
 * that show a message are run under a ScriptedResponder, which is told beforehand what will appear
 * and answers in the user's place. The lookups run against rows that each test inserts, mostly
 * through small helpers on the fixtures, and conn() or main() is used to read or change stored
 * data directly. Session date, settings and an environment variable are shared state, so the tests
 * set the values they depend on before calling.
 */
#include "core/forms/form_routines.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QResource>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace lumora::core {
namespace {

using ::lumora::testing::ScriptedResponder;

const QString kCaption = QStringLiteral("提示：");

// --- Checks --------------------------------------------------------------------------------

struct CheckCase
{
    const char *what;
    // True means refused: the routine has shown its message and the caller should stop. False lets
    // the caller go on.
    std::function<bool()> check;
    const char *message; // nullptr: accepted silently
};

// The return value and the message have to agree, so one column of the table gives both: a case
// with a text must return true and show it, a case without one must return false.
TEST(Checks, RefusalsShowTheirMessage)
{
    ResetSession();
    // Expiry is judged against the session's date and not the computer's clock. With it fixed at
    // 21 December, the 20th has expired and the 21st itself is still good.
    Session().CurrentRQ = QDate(2026, 12, 21);
    // A single space counts as empty, and the comparison of two texts minds letter case. For
    // dates, the last argument of 1 adds the expiry check, while 0 leaves the format check alone,
    // so a past date passes and month 13 does not. An empty date is refused as not filled in, but
    // 长期 and a dash stand for no fixed date and pass.
    const std::vector<CheckCase> cases = {
        {"filled", [] { return CheckFilled(nullptr, QStringLiteral(" "), QStringLiteral("客户")); }, "请先填写[客户]！"},
        {"filled ok", [] { return CheckFilled(nullptr, QStringLiteral("01"), QStringLiteral("客户")); }, nullptr},
        {"selected", [] { return CheckSelected(nullptr, {}, QStringLiteral("部门")); }, "请先选择[部门]！"},
        {"signed", [] { return CheckSigned(nullptr, {}, QStringLiteral("复核人")); }, "[复核人]还没有签字！"},
        {"not zero", [] { return CheckNotZero(nullptr, QStringLiteral("数量"), 0.0); }, "[数量]不能为零！"},
        {"not zero ok", [] { return CheckNotZero(nullptr, QStringLiteral("数量"), 0.01); }, nullptr},
        {"warn if", [] { return WarnIf(nullptr, true, QStringLiteral("不可以")); }, "不可以"},
        {"warn if not", [] { return WarnIf(nullptr, false, QStringLiteral("不可以")); }, nullptr},
        {"different case", [] { return WarnIfDifferent(nullptr, QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("不一致")); }, "不一致"},
        {"same", [] { return WarnIfDifferent(nullptr, QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("不一致")); }, nullptr},
        {"date empty", [] { return CheckDateField(nullptr, {}, QStringLiteral("效期"), 1); }, "请先填写[效期]！"},
        {"date indefinite", [] { return CheckDateField(nullptr, QStringLiteral("长期"), QStringLiteral("效期"), 1); }, nullptr},
        {"date dash", [] { return CheckDateField(nullptr, QStringLiteral("-"), QStringLiteral("效期"), 1); }, nullptr},
        {"date garbage", [] { return CheckDateField(nullptr, QStringLiteral("2026-13-01"), QStringLiteral("效期"), 0); }, "[效期]格式不正确！"},
        {"date expired", [] { return CheckDateField(nullptr, QStringLiteral("2026-12-20"), QStringLiteral("效期"), 1); }, "[效期]已过期！"},
        {"date today", [] { return CheckDateField(nullptr, QStringLiteral("2026-12-21"), QStringLiteral("效期"), 1); }, nullptr},
        {"date past, no flag", [] { return CheckDateField(nullptr, QStringLiteral("2026/1/5"), QStringLiteral("效期"), 0); }, nullptr},
    };
    for (const CheckCase &c : cases) {
        // Each case has its own responder, so an expectation cannot be met by the message of
        // another case.
        ScriptedResponder responder;
        if (c.message)
            responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok)
                .withCaption(kCaption)
                .withIcon(ui::Icon::Warning)
                .withButtons(ui::Buttons::Ok);
        EXPECT_EQ(c.check(), c.message != nullptr) << c.what;
    }
    // Takes the fixed date out again, so that later tests do not run on it.
    ResetSession();
}

// An empty label asks for a plain yes or no, without a message. These checks return true for valid
// input, the reverse of the refusal checks above.
TEST(Checks, ParseChecksAreSilentWithoutALabel)
{
    ScriptedResponder responder;
    double d = 7;
    int i = 7;
    EXPECT_FALSE(TryParseDecimal(nullptr, {}, {}, d));
    // One more than the largest 32-bit integer, so it has to fail and not wrap round to a negative
    // number.
    EXPECT_FALSE(TryParseInteger(nullptr, QStringLiteral("2147483648"), {}, i));
    EXPECT_FALSE(IsValidDate(nullptr, QStringLiteral("2026-02-29"), {}));
    // A failed parse leaves the caller's variable as it was, which is why both were set to 7
    // beforehand.
    EXPECT_EQ(d, 7);
    EXPECT_EQ(i, 7);

    // A number may leave out the digit before the point, and 2024 is a leap year, so 29 February
    // is valid there and not in 2026. A time after the date is accepted too.
    EXPECT_TRUE(TryParseDecimal(nullptr, QStringLiteral("-.5"), QStringLiteral("单价"), d));
    EXPECT_DOUBLE_EQ(d, -0.5);
    EXPECT_TRUE(TryParseInteger(nullptr, QStringLiteral("-12"), QStringLiteral("天数"), i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(IsValidDate(nullptr, QStringLiteral("2024-02-29 13:05"), QStringLiteral("日期")));
    EXPECT_TRUE(IsValidInteger(nullptr, QStringLiteral("+3"), QStringLiteral("天数")));

    // Scripted after the valid inputs, so the three messages belong to the three refusals that
    // follow, in this order.
    responder.expectMessage(QStringLiteral("[单价]不是合法的小数！"), ui::Answer::Ok).withCaption(kCaption).withIcon(ui::Icon::Warning);
    responder.expectMessage(QStringLiteral("[天数]不是合法的整数！"), ui::Answer::Ok).withCaption(kCaption);
    responder.expectMessage(QStringLiteral("[日期]不是合法的日期！"), ui::Answer::Ok).withCaption(kCaption);
    // The exponent form is refused as a decimal, and a whole number written with a decimal part is
    // refused as an integer.
    EXPECT_FALSE(TryParseDecimal(nullptr, QStringLiteral("1e3"), QStringLiteral("单价"), d));
    EXPECT_FALSE(IsValidInteger(nullptr, QStringLiteral("1.0"), QStringLiteral("天数")));
    EXPECT_FALSE(IsValidDate(nullptr, QStringLiteral("明天"), QStringLiteral("日期")));
}

// What a typed figure gives or why it is refused, against numeric(18,4) unless the case says
// otherwise. Nothing is shown: the callers show the refusal in their own way.
TEST(TypedFigures, AFigureMustBeANumberThatFitsItsColumnAndKeepsItsSign)
{
    ScriptedResponder responder;
    // Twelve digits with two of them after the point leave ten before it. The default of 18 and 4
    // leaves fourteen.
    const FigureRange amount{12, 2};
    struct Case
    {
        const char *typed;
        FigureRange range;
        FigureSign sign;
        std::optional<double> value;
        const char *refusal;
    } cases[] = {
        {" 12.5 ", {}, FigureSign::Any, 12.5, ""},
        {"", {}, FigureSign::Any, 0, ""},
        {"-3", {}, FigureSign::Any, -3, ""},
        {"1.23456", {}, FigureSign::Any, 1.23456, ""},
        {"99999999999999", {}, FigureSign::Any, 99999999999999.0, ""},
        {"-99999999999999", {}, FigureSign::Any, -99999999999999.0, ""},
        {"100000000000000", {}, FigureSign::Any, std::nullopt, "[数量]的值[100000000000000]超出允许范围！"},
        {"99999999999999.99999", {}, FigureSign::Any, std::nullopt, "[数量]的值[99999999999999.99999]超出允许范围！"},
        {"99999999999999999999", {}, FigureSign::Any, std::nullopt, "[数量]的值[99999999999999999999]超出允许范围！"},
        {"-99999999999999999999", {}, FigureSign::Any, std::nullopt, "[数量]的值[-99999999999999999999]超出允许范围！"},
        {"9999999999.99", amount, FigureSign::Any, 9999999999.99, ""},
        {"10000000000", amount, FigureSign::Any, std::nullopt, "[数量]的值[10000000000]超出允许范围！"},
        {"9999999999.995", amount, FigureSign::Any, std::nullopt, "[数量]的值[9999999999.995]超出允许范围！"},
        {"nan", {}, FigureSign::Any, std::nullopt, "[数量]的值[nan]不是合法的数字！"},
        {"inf", {}, FigureSign::Any, std::nullopt, "[数量]的值[inf]不是合法的数字！"},
        {"-inf", {}, FigureSign::Any, std::nullopt, "[数量]的值[-inf]不是合法的数字！"},
        {"1e308", {}, FigureSign::Any, std::nullopt, "[数量]的值[1e308]不是合法的数字！"},
        {"12 5", {}, FigureSign::Any, std::nullopt, "[数量]的值[12 5]不是合法的数字！"},
        {"-0.5", {}, FigureSign::NotNegative, std::nullopt, "[数量]不能为负数！"},
        {"0", {}, FigureSign::NotNegative, 0, ""},
        {"0", {}, FigureSign::Positive, std::nullopt, "[数量]必须大于零！"},
        {"0.00001", {}, FigureSign::Positive, std::nullopt, "[数量]必须大于零！"},
        {"0.5", {}, FigureSign::Positive, 0.5, ""},
    };
    for (const Case &c : cases) {
        const TypedFigure f = ReadTypedFigure(QString::fromLatin1(c.typed), QStringLiteral("数量"), c.range, c.sign);
        EXPECT_EQ(f.value, c.value) << c.typed;
        EXPECT_EQ(f.refusal, QString::fromUtf8(c.refusal)) << c.typed;
    }
    // Four hundred digits read as infinity; the message shows the start of such a text.
    const TypedFigure huge = ReadTypedFigure(QString(400, QLatin1Char('9')), QStringLiteral("调减"));
    EXPECT_FALSE(huge.value);
    // The message quotes the first 30 characters and an ellipsis, so a very long text cannot blow
    // up the message box.
    EXPECT_EQ(huge.refusal, QStringLiteral("[调减]的值[") + QString(30, QLatin1Char('9')) + QStringLiteral("…]超出允许范围！"));

    // A figure worked out from typed ones shows its value.
    EXPECT_EQ(FigureRefusal(2e300, QStringLiteral("实盘数量")), QStringLiteral("[实盘数量]的值[2e+300]超出允许范围！"));
    // A calculated value is written out in full at this size, so the user can see which digit is
    // too many. Not-a-number is refused as out of range here, because there is no typed text to
    // call invalid.
    EXPECT_EQ(FigureRefusal(100000000000005.0, QStringLiteral("调减")),
              QStringLiteral("[调减]的值[100000000000005]超出允许范围！"));
    EXPECT_EQ(FigureRefusal(std::nan(""), QStringLiteral("数量")), QStringLiteral("[数量]的值[nan]超出允许范围！"));
    // No sign is asked for in this call, so a negative figure within the range passes.
    EXPECT_TRUE(FigureRefusal(-5, QStringLiteral("数量")).isEmpty());

    // The slips' prompts: no number means none and one; a number must fit, in cents.
    EXPECT_EQ(ReadWholeDiscount(QStringLiteral("abc")).value, 100);
    EXPECT_EQ(ReadWholeDiscount(QStringLiteral("1e308")).value, 100);
    // Half a cent goes up: 90.125 has an exact binary form, so the result does not depend on how
    // the number happens to be stored.
    EXPECT_EQ(ReadWholeDiscount(QStringLiteral(" 90.125 ")).value, 90.13);
    EXPECT_EQ(ReadWholeDiscount(QStringLiteral("-1")).refusal, QStringLiteral("[整单折扣]不能为负数！"));
    EXPECT_EQ(ReadWholeDiscount(QStringLiteral("100000000000000")).refusal,
              QStringLiteral("[整单折扣]的值[100000000000000]超出允许范围！"));
    EXPECT_EQ(ReadDoses(QStringLiteral("x")).value, 1);
    EXPECT_EQ(ReadDoses(QStringLiteral("3")).value, 3);
    // Nine digits are the most a dose count can have, and the tenth is refused.
    EXPECT_EQ(ReadDoses(QStringLiteral("999999999")).value, 999999999);
    EXPECT_EQ(ReadDoses(QStringLiteral("1000000000")).refusal, QStringLiteral("[付(副)数]的值[1000000000]超出允许范围！"));
}

// The limits for typed figures come from the declared column, looked up without regard to letter
// case. A column that is text, unknown or without a table falls back to 18 and 4, so a caller gets
// a usable range in any case.
TEST(TypedFigures, TheRangeIsTheCataloguesNumericColumn)
{
    const auto same = [](const FigureRange &r, int precision, int scale) {
        return r.precision == precision && r.scale == scale;
    };
    EXPECT_TRUE(same(ColumnFigureRange(QStringLiteral("XSD_ZB"), QStringLiteral("TJE")), 18, 4));
    EXPECT_TRUE(same(ColumnFigureRange(QStringLiteral("skd_zb"), QStringLiteral("zje")), 12, 2)) << "letter case ignored";
    EXPECT_TRUE(same(ColumnFigureRange(QStringLiteral("BM_YP"), QStringLiteral("MJSL")), 16, 4));
    // Not numeric, not declared: numeric(18,4).
    EXPECT_TRUE(same(ColumnFigureRange(QStringLiteral("XSD_ZB"), QStringLiteral("DWBM")), 18, 4));
    EXPECT_TRUE(same(ColumnFigureRange(QStringLiteral("XSD_ZB"), QStringLiteral("NOSUCH")), 18, 4));
    EXPECT_TRUE(same(ColumnFigureRange(QString(), QStringLiteral("TJE")), 18, 4));
}

// The price captions and their columns are matched by position in the two lists, so an entry added
// to one has to be added to the other at the same place. Passing true puts the cost price in front
// of the rest.
TEST(Tables, PriceKindsAndPaymentKinds)
{
    EXPECT_EQ(GetPriceKindNames(false), QStringLiteral("批发价,零售价,会员价,售价一,售价二,售价三,售价四,售价五"));
    EXPECT_EQ(GetPriceKindNames(true), QStringLiteral("成本价,批发价,零售价,会员价,售价一,售价二,售价三,售价四,售价五"));
    const QStringList captions = GetPriceKindNames(true).split(QLatin1Char(','));
    const QStringList columns = QStringLiteral("CBJJ,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5").split(QLatin1Char(','));
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(GetPriceKindColumn(captions[i]), columns[i]);
    // An unknown caption gives the fallback column if the caller names one, and LSJ otherwise.
    EXPECT_EQ(GetPriceKindColumn(QStringLiteral("特价"), QStringLiteral("HYJ")), QStringLiteral("HYJ"));
    EXPECT_EQ(GetPriceKindColumn(QStringLiteral("特价")), QStringLiteral("LSJ"));

    // The position in this list is the payment code. Code 7 has no name, which is also why it is
    // missing from the list of codes checked below.
    const QStringList names = {"现金", "存款", "储值卡", "医保卡", "代金券", "支付宝支付", "微信支付", "", "积分兑现金", "多帐户"};
    for (int code = 0; code < names.size(); ++code)
        EXPECT_EQ(GetPaymentKindName(QString::number(code)), names[code]) << code;
    for (const char *bad : {"7", "10", "-1", "x", ""})
        EXPECT_EQ(GetPaymentKindName(QString::fromLatin1(bad)), QString()) << bad;
    EXPECT_EQ(GetPaymentKindCodes(), QStringLiteral("0,1,2,3,4,5,6,8,9"));
    EXPECT_EQ(GetInvoiceKinds(), QStringLiteral("收据,普通发票,增值税发票"));
}

// --- Form routines -------------------------------------------------------------------------

TEST(FormRoutines, NavigateRecordSetsTheButtons)
{
    db::Dataset rows;
    rows.AddField(QStringLiteral("BM"), db::FieldType::String, 10);
    rows.CreateDataSet();
    QPushButton prior, next;
    rows.Append();
    rows.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1"));
    rows.Post();
    // After the single post the dataset stands on its only row, which is first and last at once,
    // so neither direction is open.
    NavigateRecord(&prior, &next, &rows, {});
    EXPECT_FALSE(prior.isEnabled());
    EXPECT_FALSE(next.isEnabled()) << "one row: both disabled";

    for (const char *bm : {"2", "3"}) {
        rows.Append();
        rows.FieldByName(QStringLiteral("BM")).SetAsString(QString::fromLatin1(bm));
        rows.Post();
    }
    rows.First();
    NavigateRecord(&prior, &next, &rows, QStringLiteral("N"));
    EXPECT_EQ(rows.RecNo(), 2);
    EXPECT_TRUE(prior.isEnabled());
    EXPECT_TRUE(next.isEnabled());
    NavigateRecord(&prior, &next, &rows, QStringLiteral("N"));
    EXPECT_EQ(rows.RecNo(), 3);
    EXPECT_TRUE(prior.isEnabled());
    EXPECT_FALSE(next.isEnabled());
    // Going from row 3 to row 1 takes two steps back, and the first row disables the prior button
    // in turn.
    NavigateRecord(&prior, &next, &rows, QStringLiteral("P"));
    NavigateRecord(&prior, &next, &rows, QStringLiteral("P"));
    EXPECT_EQ(rows.RecNo(), 1);
    EXPECT_FALSE(prior.isEnabled());

    // Without a dataset the buttons go, also from a tool bar, which would show them again.
    QWidget host;
    auto *hostLayout = new QVBoxLayout(&host);
    auto *p = new QPushButton(&host);
    auto *n = new QPushButton(&host);
    auto *bar = new QToolBar(&host);
    // A tool bar decides through its actions whether a widget is visible. Hiding the button alone
    // would not last, so these two go into a bar and are checked next to the plain ones.
    auto *barPrior = new QToolButton(bar);
    auto *barNext = new QToolButton(bar);
    bar->addWidget(barPrior);
    bar->addWidget(barNext);
    for (QWidget *w : {static_cast<QWidget *>(p), static_cast<QWidget *>(n), static_cast<QWidget *>(bar)})
        hostLayout->addWidget(w);
    // Children of a window that is not shown are never visible, so without this the checks at the
    // end would pass whatever NavigateRecord did.
    host.show();
    NavigateRecord(p, n, nullptr, QStringLiteral("N"));
    NavigateRecord(barPrior, barNext, nullptr, QStringLiteral("N"));
    // Gives the tool bar its chance to lay itself out again, which is when it would bring a hidden
    // button back.
    QCoreApplication::processEvents();
    for (QWidget *w : {static_cast<QWidget *>(p), static_cast<QWidget *>(n), static_cast<QWidget *>(barPrior),
                       static_cast<QWidget *>(barNext)})
        EXPECT_FALSE(w->isVisible());
}

// The call does not return until the dialog is closed, so what to do with the dialog has to be
// scripted beforehand. The handler reads the texts while it is open and returns the result that
// ends it.
TEST(FormRoutines, ShowLongMessageIsModal)
{
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormShowMessage"), [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("数据检测"));
        // The responder matched the dialog by the name TFormShowMessage, and the cast relies on
        // that name standing for this class.
        auto &dialog = static_cast<TFormShowMessage &>(d);
        EXPECT_EQ(dialog.Prompt()->text(), QStringLiteral("以下药品没有条码："));
        EXPECT_EQ(dialog.Body()->toPlainText(), QStringLiteral("0001\n0002"));
        return int(QDialog::Accepted);
    });
    ShowLongMessage(QStringLiteral("数据检测"), QStringLiteral("以下药品没有条码："), QStringLiteral("0001\n0002"));
}

// A field that cannot be edited takes the colour of a button as its background. The colours are
// compared with the application's palette and not with fixed values, so the test holds under any
// style.
TEST(FormRoutines, EditableStyling)
{
    QLineEdit edit;
    SetDBEditEditable(&edit, false);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.palette().color(QPalette::Base), QApplication::palette(&edit).color(QPalette::Button));
    SetDBEditEditable(&edit, true);
    EXPECT_FALSE(edit.isReadOnly());
    EXPECT_EQ(edit.palette().color(QPalette::Base), QApplication::palette(&edit).color(QPalette::Base));
}

// Builds a document form with a panel for each tag that matters, turns it into a viewer and checks
// each control. What happens depends on the control's kind, its own tag and the tag of its panel.
TEST(FormRoutines, MakeFormReadOnlyTurnsADocumentIntoAViewer)
{
    // Declared before the form on purpose: the form becomes its child, and locals are destroyed in
    // reverse order, so the form goes first. The other way round, the main window would try to
    // delete a form that lives on the stack.
    QMainWindow mainWindow;
    mainWindow.setGeometry(100, 100, 800, 600);
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *lines = new QTableView;
    auto *dataGrid = new ui::DataGrid;
    // Title colour, edit button and frozen column are set to something other than the viewer's
    // state, so that the checks can see which of them were reset and which were kept.
    dataGrid->addColumn(QStringLiteral("YPBM")).setTitleColor(Qt::blue);
    dataGrid->column(0).setAlwaysShowEditButton(true);
    dataGrid->setFrozenColumnCount(1);
    auto *hiddenGrid = new QTableView;
    // Tag 1 on a grid marks one that a viewer does not show, while the untagged grids stay visible
    // and lose their editing.
    SetControlTag(hiddenGrid, 1);
    auto *toolbar = new QWidget;
    // A panel with tag 111 disappears as a whole. Panels with 222 and 333 stay, and their contents
    // are handled one by one.
    SetControlTag(toolbar, 111);
    auto *header = new QWidget;
    SetControlTag(header, 222);
    auto *headerEdit = new QLineEdit(header);
    auto *headerCombo = new QComboBox(header);
    auto *headerCheck = new QCheckBox(header);
    auto *headerDate = new QDateEdit(header);
    auto *picker = new QToolButton(header);
    auto *plainButton = new QPushButton(QStringLiteral("打印"), header);
    auto *footer = new QWidget;
    SetControlTag(footer, 333);
    auto *footerEdit = new QLineEdit(footer);
    auto *footerCheck = new QCheckBox(footer);
    auto *taggedButton = new QPushButton(QStringLiteral("结算"), footer);
    // Inside the panel with tag 333 a button with a tag of its own is hidden, and one without,
    // such as the one for closing, stays usable.
    SetControlTag(taggedButton, 5);
    auto *untaggedButton = new QPushButton(QStringLiteral("关闭"), footer);
    // Panels keep tool bars too, and a tool bar shows what its actions say.
    auto *headerBar = new QToolBar(header);
    auto *barPicker = new QToolButton(headerBar);
    headerBar->addWidget(barPicker);
    auto *footerBar = new QToolBar(footer);
    auto *barTagged = new QToolButton(footerBar);
    SetControlTag(barTagged, 5);
    auto *barUntagged = new QToolButton(footerBar);
    footerBar->addWidget(barTagged);
    footerBar->addWidget(barUntagged);
    auto *formBar = new QToolBar;
    // The same tag on a panel inside a tool bar: the panel has to go, but the bar around it has no
    // tag and stays.
    auto *barPanel = new QWidget(formBar);
    SetControlTag(barPanel, 111);
    (new QVBoxLayout(barPanel))->addWidget(new QLabel(QStringLiteral("状态"), barPanel));
    formBar->addWidget(barPanel);
    for (QWidget *w : {static_cast<QWidget *>(lines), static_cast<QWidget *>(dataGrid),
                       static_cast<QWidget *>(hiddenGrid), toolbar, header, footer, static_cast<QWidget *>(formBar)})
        layout->addWidget(w);
    new QVBoxLayout(header);
    for (QWidget *w : {static_cast<QWidget *>(headerEdit), static_cast<QWidget *>(headerCombo),
                       static_cast<QWidget *>(headerCheck), static_cast<QWidget *>(headerDate),
                       static_cast<QWidget *>(picker), static_cast<QWidget *>(plainButton),
                       static_cast<QWidget *>(headerBar)})
        header->layout()->addWidget(w);
    new QVBoxLayout(footer);
    for (QWidget *w : {static_cast<QWidget *>(footerEdit), static_cast<QWidget *>(footerCheck),
                       static_cast<QWidget *>(taggedButton), static_cast<QWidget *>(untaggedButton),
                       static_cast<QWidget *>(footerBar)})
        footer->layout()->addWidget(w);
    form.resize(400, 300);
    // Shown before the change, as a document is when it is turned into a viewer, so that hiding
    // has something to act on.
    form.show();

    MakeFormReadOnly(&form, &mainWindow);
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.parentWidget(), &mainWindow);
    // The form is centred on the main window's outer frame, title bar included, by adding half its
    // own size to its corner.
    EXPECT_EQ(form.pos() + form.rect().center(), mainWindow.frameGeometry().center());
    // Qt hides a widget that gets a new parent, so the form is shown again before the visibility
    // checks, which would otherwise be false for every control.
    form.show();

    EXPECT_EQ(lines->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(dataGrid->isReadOnly());
    // The coloured title goes back to the ordinary text colour, since there is nothing left to
    // point out in a column that cannot be edited.
    EXPECT_EQ(dataGrid->column(0).titleColor(), dataGrid->palette().color(QPalette::WindowText));
    EXPECT_FALSE(dataGrid->column(0).alwaysShowEditButton());
    // The frozen part of a data grid is a view inside the grid. It must not be taken for one of
    // the form's own grids and hidden.
    EXPECT_TRUE(dataGrid->frozenView()->isVisible());
    EXPECT_TRUE(lines->isVisible());
    EXPECT_FALSE(hiddenGrid->isVisible());
    EXPECT_FALSE(toolbar->isVisible());
    // Inputs stay visible but disabled, so their contents can still be read. The tool button next
    // to them is disabled and hidden as well, because it would only serve to change them.
    for (QWidget *w : {static_cast<QWidget *>(headerEdit), static_cast<QWidget *>(headerCombo),
                       static_cast<QWidget *>(headerCheck), static_cast<QWidget *>(headerDate)})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_TRUE(plainButton->isVisible() && plainButton->isEnabled()) << "other controls stay";
    EXPECT_FALSE(footerEdit->isEnabled());
    // A check box is treated differently by panel: disabled under tag 222, hidden under tag 333.
    EXPECT_FALSE(footerCheck->isVisible());
    EXPECT_FALSE(taggedButton->isVisible());
    EXPECT_TRUE(untaggedButton->isVisible());
    // As with the navigation buttons, the tool bars get time to lay themselves out, so a widget
    // hidden behind its action's back would reappear before these checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(barPicker->isVisible());
    EXPECT_FALSE(barPicker->isEnabled());
    EXPECT_FALSE(barTagged->isVisible());
    EXPECT_TRUE(barUntagged->isVisible());
    EXPECT_FALSE(barPanel->isVisible());
    EXPECT_TRUE(formBar->isVisible());
}

// --- Database look-ups ---------------------------------------------------------------------

class FormRoutinesTest : public testing::CoreTest
{
protected:

    // Adds one warehouse whose name is the word 仓库 followed by its code. Enabled is the default,
    // since most cases need that.
    void warehouse(const QString &bm, const QString &dept, const QString &storage, const QString &enabled = QStringLiteral("T"))
    {
        insert(QStringLiteral("BM_CK"), {{"BM", bm}, {"MC", QStringLiteral("仓库") + bm}, {"BMBM", dept},
                                         {"CCTJ", storage}, {"QY_FLAG", enabled}});
    }

    void drug(const QString &bm, const QVariantMap &more = {})
    {
        QVariantMap values{{"BM", bm}, {"MC", QStringLiteral("药") + bm}};
        // Values given by the caller are merged last and replace the two defaults where the names
        // are equal.
        values.insert(more);
        insert(QStringLiteral("BM_YP"), values);
    }
};

TEST_P(FormRoutinesTest, OwningDepartmentAndDefaultWarehouse)
{
    // The head office "01" 总部 comes with every account set.
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", "内科"}, {"FL", "01"}, {"LX", "科室"}});
    // A department marked as 科室 belongs to the one its FL column names, so 0101 leads to 01. A
    // head office owns itself, and an unknown code gives an empty text.
    EXPECT_EQ(GetOwningDepartment(QStringLiteral("0101")), QStringLiteral("01"));
    EXPECT_EQ(GetOwningDepartment(QStringLiteral("01")), QStringLiteral("01"));
    EXPECT_EQ(GetOwningDepartment(QStringLiteral("09")), QString());
    db::Dataset departments(&main());
    departments.SetSQL(QStringLiteral("select BM,FL,LX from BM_BM order by BM desc"));
    departments.Open();
    // With a dataset the current row answers and the code is not used, which the impossible code
    // shows. The descending order puts the sub-department before its owner, so the row it stands
    // on is not already the answer.
    EXPECT_EQ(GetOwningDepartment(QStringLiteral("ignored"), &departments), QStringLiteral("01"));

    warehouse(QStringLiteral("0201"), QStringLiteral("02"), QStringLiteral("常温"));
    warehouse(QStringLiteral("0202"), QStringLiteral("02"), QStringLiteral("冷藏"));
    warehouse(QStringLiteral("0203"), QStringLiteral("02"), QStringLiteral("冷藏"), QStringLiteral("F"));
    struct Case { const char *dept, *storage, *code, *name; };
    // A warehouse is proposed only when the choice is clear. Department 02 has two enabled ones,
    // which leaves it open, but just one of them is cold, as 0203 is disabled. A department with
    // none at all gets its own code followed by 01 and a standard name, though not when a storage
    // condition was asked for.
    const Case cases[] = {
        {"02", "", "", ""},                  // two enabled: the user chooses
        {"02", "冷藏", "0202", "仓库0202"},  // one with that condition
        {"02", "阴凉", "", ""},              // none with the condition
        {"03", "", "0301", "默认仓库"},      // none at all
        {"03", "冷藏", "", ""},
    };
    for (const Case &c : cases) {
        // Both start with a marker, so a result of two empty texts shows that they were cleared
        // and not merely left alone.
        QString code = QStringLiteral("x"), name = QStringLiteral("x");
        GetDefaultWarehouse(code, name, QString::fromUtf8(c.dept), QString::fromUtf8(c.storage));
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.dept << c.storage;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.dept << c.storage;
    }
}

// The same drug has a different place in the stock row, in the warehouse's own list and in the
// drug record, so each answer tells which source was used.
TEST_P(FormRoutinesTest, GoodsLocationPrefersStockThenWarehouseThenDrug)
{
    drug(QStringLiteral("Y1"), {{"HWBH", "D-1"}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "B1"},
                                        {"HWBH", "S-1"}, {"KYSL", 5}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "B0"},
                                        {"HWBH", "S-0"}, {"KYSL", 0}});
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"HWBH", "W-1"}});
    struct Case { const char *warehouse, *batch; int mode; const char *expected; };
    // The mode decides the first and the last step. Modes 1 and 3 look at the stock row of the
    // batch first, and the warehouse's list comes next in each mode. If that fails too, modes 0
    // and 3 take the place from the drug record, while 1 and 2 return the default that was passed
    // in.
    const Case cases[] = {
        {"0101", "B1", 1, "S-1"}, {"0101", "B1", 3, "S-1"},
        {"0101", "B1", 0, "W-1"}, {"0101", "B1", 2, "W-1"},  // the stock row only in modes 1 and 3
        {"0101", "B0", 1, "W-1"},                            // a row with nothing available is not used
        {"0102", "B1", 0, "D-1"}, {"0102", "B1", 3, "D-1"},
        {"0102", "B1", 1, "DEF"}, {"0102", "B1", 2, "DEF"},
        {"", "B1", 1, "DEF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetGoodsLocation(QStringLiteral("01"), QString::fromLatin1(c.warehouse), QStringLiteral("Y1"),
                                   QString::fromLatin1(c.batch), QStringLiteral("DEF"), c.mode),
                  QString::fromLatin1(c.expected))
            << c.warehouse << " " << c.batch << " mode " << c.mode;
}

// Fills the warehouse and place of each line. Without a given warehouse, the drug's storage
// condition picks one: Y1 is kept cold and gets 0102, and Y2 needs a condition that no warehouse
// here offers.
TEST_P(FormRoutinesTest, FillLineWarehousesUsesEachDrugsStorageCondition)
{
    warehouse(QStringLiteral("0101"), QStringLiteral("01"), QStringLiteral("常温"));
    warehouse(QStringLiteral("0102"), QStringLiteral("01"), QStringLiteral("冷藏"));
    drug(QStringLiteral("Y1"), {{"CCTJ", "冷藏"}, {"HWBH", "D-1"}});
    drug(QStringLiteral("Y2"), {{"CCTJ", "阴凉"}});
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y2"}, {"HWBH", "W-2"}});

    db::Dataset lines;
    for (const char *name : {"YPBM", "SCPH", "CKBM", "CKMC", "HWBH"})
        lines.AddField(QString::fromLatin1(name), db::FieldType::String, 20);
    lines.CreateDataSet();
    for (const char *bm : {"Y1", "", "Y2"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("YPBM")).SetAsString(QString::fromLatin1(bm));
        // A visible old value tells a line that was emptied from one that was skipped.
        lines.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("old"));
        lines.Post();
    }
    // Moves the dataset to the row it reads. For that reason the check that the routine returned
    // to row 1 has to come before the first use of this helper.
    auto row = [&](int recNo, const char *field) {
        lines.SetRecNo(recNo);
        return lines.FieldByName(QString::fromLatin1(field)).AsString();
    };

    FillLineWarehouses(lines, QStringLiteral("01"), {}, {});
    EXPECT_EQ(lines.RecNo(), 1);
    EXPECT_EQ(row(1, "CKBM"), QStringLiteral("0102"));
    // The warehouse's own list has no entry for Y1 in 0102, so the place comes from the drug
    // record.
    EXPECT_EQ(row(1, "HWBH"), QStringLiteral("D-1"));
    EXPECT_EQ(row(2, "CKBM"), QStringLiteral("old")) << "a line without a drug is skipped";
    EXPECT_EQ(row(3, "CKBM"), QString()) << "no warehouse with that condition: emptied";
    EXPECT_EQ(row(3, "CKMC"), QString());

    // A given warehouse applies to the lines whatever their storage condition. The place is still
    // looked up per drug, so Y2 now finds the entry of warehouse 0101.
    FillLineWarehouses(lines, QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("仓库0101"));
    EXPECT_EQ(row(1, "CKBM"), QStringLiteral("0101"));
    EXPECT_EQ(row(1, "HWBH"), QStringLiteral("D-1"));
    EXPECT_EQ(row(3, "CKMC"), QStringLiteral("仓库0101"));
    EXPECT_EQ(row(3, "HWBH"), QStringLiteral("W-2"));
}

TEST_P(FormRoutinesTest, PriceLookUps)
{
    drug(QStringLiteral("Y1"), {{"LSJ", 12.5}, {"HYJ", 11}});
    // The department has its own price of 0 in one column and 9.9 in the other, which separates a
    // stored zero from a missing row.
    insert(QStringLiteral("YP_PRICE"), {{"BMBM", "01"}, {"YPBM", "Y1"}, {"LSJ", 0}, {"HYJ", 9.9}});
    EXPECT_DOUBLE_EQ(GetDrugColumn(QStringLiteral("LSJ"), QStringLiteral("Y1")), 12.5);
    EXPECT_DOUBLE_EQ(GetDrugColumn(QStringLiteral("LSJ"), QStringLiteral("Y9")), 0);
    // The column argument has to be a plain column name. Anything longer raises an error and gives
    // no price.
    EXPECT_THROW(GetDrugColumn(QStringLiteral("LSJ from BM_YG --"), QStringLiteral("Y1")), db::DbError);
    EXPECT_DOUBLE_EQ(GetDepartmentPrice(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("LSJ"), 8), 0)
        << "a stored 0 is the department's price";
    EXPECT_DOUBLE_EQ(GetDepartmentPrice(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("HYJ"), 8), 9.9);
    // Department 02 has no row of its own, so the fallback passed in is used. If that is 0 as
    // well, the price comes from the drug record.
    EXPECT_DOUBLE_EQ(GetDepartmentPrice(QStringLiteral("02"), QStringLiteral("Y1"), QStringLiteral("LSJ"), 8), 8);
    EXPECT_DOUBLE_EQ(GetDepartmentPrice(QStringLiteral("02"), QStringLiteral("Y1"), QStringLiteral("LSJ"), 0), 12.5);

    insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", "金卡"}, {"full_discount", 88.5}});
    EXPECT_DOUBLE_EQ(GetMemberLevelDiscount(QStringLiteral("01")), 88.5);
    // An unknown member level gives 0, not 100, so a caller has to tell that apart from a real
    // discount.
    EXPECT_DOUBLE_EQ(GetMemberLevelDiscount(QStringLiteral("02")), 0);
}

TEST_P(FormRoutinesTest, PromotionPriceRule)
{
    // Stores a promotion as a header and one line for drug Y1. The document's own date is separate
    // from the first and last day on which it applies, since the first ranks promotions and the
    // other two limit them.
    auto promotion = [&](const QString &id, const QString &dept, const QDate &rq, const QDate &from, const QDate &to,
                         const QString &sh, double lsj) {
        insert(QStringLiteral("CXD_ZB"), {{"ID", id}, {"BMBM", dept}, {"RQ", QDateTime(rq, QTime(9, 0))},
                                          {"SSSJ1", QDateTime(from, QTime(0, 0))}, {"SSSJ2", QDateTime(to, QTime(0, 0))},
                                          {"SH", sh}});
        insert(QStringLiteral("CXD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", "Y1"}, {"LSJ", lsj}, {"LSJ_OLD", 20}});
    };
    promotion(QStringLiteral("P1"), QStringLiteral("%"), QDate(2026, 11, 1), QDate(2026, 12, 1), QDate(2026, 12, 31),
              QStringLiteral("T"), 15);
    promotion(QStringLiteral("P2"), QStringLiteral("12"), QDate(2026, 11, 5), QDate(2026, 12, 10), QDate(2026, 12, 21),
              QStringLiteral("T"), 14);
    // Not audited, and newer than the rest. If the audit mark were ignored, its price of 10 would
    // win for departments 1 and 12.
    promotion(QStringLiteral("P3"), QStringLiteral("12"), QDate(2026, 11, 30), QDate(2026, 12, 1), QDate(2026, 12, 31),
              QStringLiteral("F"), 10);
    promotion(QStringLiteral("P4"), QStringLiteral("1"), QDate(2026, 11, 20), QDate(2026, 12, 1), QDate(2026, 12, 31),
              QStringLiteral("T"), 13);

    struct Case { const char *dept; QDate date; double expected; };
    // Of the promotions that are audited, in force and meant for the department, the one with the
    // newest document date counts. A promotion reaches its own department and any shorter code
    // that its department code begins with, and the percent sign reaches them all.
    const Case cases[] = {
        {"1", QDate(2026, 12, 21), 13},  // P4 is the newest of P1, P2 (12 begins with 1) and P4
        {"12", QDate(2026, 12, 21), 14}, // a promotion for 1 does not reach 12; the last day counts
        {"12", QDate(2026, 12, 22), 15}, // after P2's period: the one for all departments
        {"12", QDate(2026, 12, 9), 15},
        {"3", QDate(2026, 12, 1), 15},   // the first day counts
        {"3", QDate(2026, 11, 30), 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(GetPromotionPrice(QString::fromLatin1(c.dept), QStringLiteral("Y1"), QStringLiteral("LSJ"), c.date),
                         c.expected)
            << c.dept << " " << c.date.toString(Qt::ISODate).toStdString();
    // A drug without a promotion gives 0, as does a day outside the periods.
    EXPECT_DOUBLE_EQ(GetPromotionPrice(QStringLiteral("1"), QStringLiteral("Y2"), QStringLiteral("LSJ"), QDate(2026, 12, 21)), 0);

    // Equal dates go to the later number, whatever order the rows were stored in; the earlier
    // number is stored first so that a scan in storage order would answer wrongly.
    auto sameDay = [&](const QString &id, double lsj) {
        insert(QStringLiteral("CXD_ZB"), {{"ID", id}, {"BMBM", "45"}, {"RQ", QDateTime(QDate(2026, 11, 1), QTime(9, 0))},
                                          {"SSSJ1", QDateTime(QDate(2026, 12, 1), QTime(0, 0))},
                                          {"SSSJ2", QDateTime(QDate(2026, 12, 31), QTime(0, 0))}, {"SH", "T"}});
        insert(QStringLiteral("CXD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", "Y3"}, {"LSJ", lsj}});
    };
    sameDay(QStringLiteral("CX0005"), 5);
    sameDay(QStringLiteral("CX0006"), 6);
    // Both documents are stored for 45. The code 4 is a beginning of it and finds them, but 456 is
    // longer and 46 differs, so neither does.
    const struct { const char *dept; double expected; } prefixes[] = {{"45", 6}, {"4", 6}, {"456", 0}, {"46", 0}};
    for (const auto &c : prefixes)
        EXPECT_DOUBLE_EQ(GetPromotionPrice(QString::fromLatin1(c.dept), QStringLiteral("Y3"), QStringLiteral("LSJ"),
                                           QDate(2026, 12, 15)),
                         c.expected)
            << c.dept;
}

// The newest earlier note for the same partner and drug supplies the prices. The function returns
// one of them, chosen by a setting, and copies the others into the current line.
TEST_P(FormRoutinesTest, LastPricesAreCopiedIntoTheLine)
{
    // The document kind gives the two table names, with _ZB for the header and _MX for the lines.
    // The notes are stored unaudited, so earlier prices count without an audit. The two
    // undiscounted prices are one higher, which keeps the four columns apart.
    auto note = [&](const QString &table, const QString &id, const QDate &rq, double dj, double djHs) {
        insert(table + QStringLiteral("_ZB"), {{"ID", id}, {"RQ", QDateTime(rq, QTime(10, 0))}, {"DWBM", "S1"}, {"SH", "F"}});
        insert(table + QStringLiteral("_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", "Y1"}, {"YJ", dj + 1}, {"YJ_HS", djHs + 1},
                                               {"DJ", dj}, {"DJ_HS", djHs}, {"ZK", 90}, {"RT", 13}});
    };
    note(QStringLiteral("RKD"), QStringLiteral("R1"), QDate(2026, 12, 1), 5, 5.65);
    note(QStringLiteral("RKD"), QStringLiteral("R2"), QDate(2026, 12, 9), 6, 6.78);
    note(QStringLiteral("XSD"), QStringLiteral("X1"), QDate(2026, 12, 9), 8, 9.04);

    db::Dataset header, line;
    header.AddField(QStringLiteral("DWBM"), db::FieldType::String, 15);
    header.CreateDataSet();
    header.Append();
    header.FieldByName(QStringLiteral("DWBM")).SetAsString(QStringLiteral("S1"));
    header.Post();
    line.AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
    for (const char *name : {"YJ", "YJ_HS", "DJ", "DJ_HS", "ZK", "RT"})
        line.AddField(QString::fromLatin1(name), db::FieldType::Float, 12, 2);
    line.CreateDataSet();
    // The line stays in the insert state, as it would while a user is still entering it, and the
    // copied prices go into that open row.
    line.Append();
    line.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));

    // The setting names the price column to return. Of the two purchase notes R2 is the newer, so
    // the result is 6.78, its price with tax.
    Settings().PurchasePriceTrack = QStringLiteral("DJ_HS");
    EXPECT_DOUBLE_EQ(GetLastPurchasePrice(header, line), 6.78);
    EXPECT_DOUBLE_EQ(line.FieldByName(QStringLiteral("DJ")).AsFloat(), 6);
    EXPECT_DOUBLE_EQ(line.FieldByName(QStringLiteral("YJ")).AsFloat(), 7);
    EXPECT_DOUBLE_EQ(line.FieldByName(QStringLiteral("ZK")).AsFloat(), 90);
    EXPECT_DOUBLE_EQ(line.FieldByName(QStringLiteral("RT")).AsFloat(), 13);

    // Sales have a setting and tables of their own. The copied sale price of 8 replaces the 6 of
    // the purchase in the line.
    Settings().SalePriceTrack = QStringLiteral("DJ");
    EXPECT_DOUBLE_EQ(GetLastSalePrice(header, line), 8);

    line.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y2"));
    // Y2 was never bought, so the result is 0 and the line still holds the 8 from the sale.
    EXPECT_DOUBLE_EQ(GetLastPurchasePrice(header, line), 0);
    EXPECT_DOUBLE_EQ(line.FieldByName(QStringLiteral("DJ")).AsFloat(), 8) << "no earlier price: the line is untouched";
}

// Adds up quantities over audited sales of one customer and one drug: 2 from X1 and 1.5 from X3.
// The 4 in X2 are not audited and the 7 belong to another drug. No sale at all gives 0.
TEST_P(FormRoutinesTest, AuditedSalesQuantity)
{
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"DWBM", "C1"}, {"SH", "T"}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X2"}, {"DWBM", "C1"}, {"SH", "F"}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X3"}, {"DWBM", "C1"}, {"SH", "T"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X1"}, {"XH", 1}, {"YPBM", "Y1"}, {"SL", 2}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X1"}, {"XH", 2}, {"YPBM", "Y2"}, {"SL", 7}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X2"}, {"XH", 1}, {"YPBM", "Y1"}, {"SL", 4}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X3"}, {"XH", 1}, {"YPBM", "Y1"}, {"SL", 1.5}});
    EXPECT_DOUBLE_EQ(GetAuditedSalesQty(QStringLiteral("C1"), QStringLiteral("Y1")), 3.5);
    EXPECT_DOUBLE_EQ(GetAuditedSalesQty(QStringLiteral("C2"), QStringLiteral("Y1")), 0);
}

// The combo for entry starts with 待定 and the one for filtering with 全部. After that come the
// enabled categories in the order of their codes, although they are stored the other way round
// here.
TEST_P(FormRoutinesTest, CategoryCombos)
{
    insert(QStringLiteral("BM_YXFL"), {{"BM", "02"}, {"MC", "B类"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YXFL"), {{"BM", "01"}, {"MC", "A类"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YXFL"), {{"BM", "03"}, {"MC", "停用"}, {"QY_FLAG", "F"}});
    QComboBox combo;
    // An entry left from earlier use, to show that filling replaces the list and does not add to
    // it.
    combo.addItem(QStringLiteral("旧项"));
    FillCategoryDBCombo(&combo, QStringLiteral("药品营销分类"));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("待定"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("A类"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("B类"));
    FillCategoryFilterCombo(&combo, QStringLiteral("特殊药品分类"));
    ASSERT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("全部"));
    // The kind of category is chosen by its name, and an unknown name raises an error where an
    // empty list could pass for a kind without entries.
    EXPECT_THROW(FillCategoryFilterCombo(&combo, QStringLiteral("药品类别")), db::DbError);

    db::Dataset query(&main());
    query.SetSQL(QStringLiteral("select MC from BM_YXFL order by BM desc"));
    query.Open();
    // Takes the rows as the query gives them: the disabled category is included, the order is the
    // query's own, and no extra first entry is added.
    FillComboFromQuery(query, &combo);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("停用"));
}

// --- Document state --------------------------------------------------------------------------

class DocumentStateTest : public FormRoutinesTest
{
protected:
    // One stored document of each kind, with different columns in use: a sale, a transfer with its
    // two further confirmations, and an opening document that is not yet audited.
    void SetUp() override
    {
        FormRoutinesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"SH", "T"}, {"PZH", ""}});
        insert(QStringLiteral("DBD_ZB"), {{"ID", "D1"}, {"SH", "T"}, {"PZH", "J1"}, {"QR", "F"}, {"YS", "F"}});
        insert(QStringLiteral("QCKMD_ZB"), {{"ID", "Q1"}, {"SH", "F"}});
    }

    // The dataset keeps the values as they were when it was opened. It therefore plays the form of
    // a user whose document is changed by somebody else in the meantime.
    std::unique_ptr<db::Dataset> open(const QString &table, const QString &id)
    {
        auto header = std::make_unique<db::Dataset>(&main());
        header->SetSQL(QStringLiteral("select * from %1 where ID=:ID").arg(table));
        header->SetParam(QStringLiteral("ID"), id);
        header->Open();
        return header;
    }

    // The message differs between the cases only in the name of the state that has changed.
    static QString message(const char *what)
    {
        return QStringLiteral("当前单据的") + QString::fromUtf8(what)
               + QStringLiteral("状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");
    }
};

// False means that nothing has changed and the action may go on. No message is scripted, as none
// should appear.
TEST_P(DocumentStateTest, AnUnchangedDocumentPasses)
{
    ScriptedResponder responder;
    auto sale = open(QStringLiteral("XSD_ZB"), QStringLiteral("X1"));
    auto transfer = open(QStringLiteral("DBD_ZB"), QStringLiteral("D1"));
    EXPECT_FALSE(CheckDocumentState(*sale, QStringLiteral("XSD")));
    EXPECT_FALSE(CheckDocumentState(*transfer, QStringLiteral("DBD")));

    // Removed behind the open dataset's back. There is no stored state left to compare with, and
    // that is not treated as a change.
    conn().execute(QStringLiteral("delete from XSD_ZB where ID=?"), {QStringLiteral("X1")});
    EXPECT_FALSE(CheckDocumentState(*sale, QStringLiteral("XSD"))) << "a deleted document is left to the action";
}

TEST_P(DocumentStateTest, ChangesByAnotherUserAreRefused)
{
    struct Case
    {
        const char *table, *id, *kind, *update, *what;
    };
    // An audit counts as changed if either the mark or the voucher number differs, so a number
    // that was added or removed gives the same message. A transfer is also compared on QR and YS.
    // When several states differ, as in the case with both SH and QR, the audit is reported and
    // the other is not.
    const Case cases[] = {
        {"XSD_ZB", "X1", "XSD", "update XSD_ZB set SH='F' where ID='X1'", "审核"},
        {"XSD_ZB", "X1", "XSD", "update XSD_ZB set PZH='记-3' where ID='X1'", "审核"},
        {"DBD_ZB", "D1", "DBD", "update DBD_ZB set PZH=null where ID='D1'", "审核"},
        {"DBD_ZB", "D1", "DBD", "update DBD_ZB set QR='T' where ID='D1'", "调入收货"},
        {"DBD_ZB", "D1", "DBD", "update DBD_ZB set YS='T' where ID='D1'", "调入验收"},
        {"DBD_ZB", "D1", "DBD", "update DBD_ZB set SH='F',QR='T' where ID='D1'", "审核"},
        {"QCKMD_ZB", "Q1", "QCKMD", "update QCKMD_ZB set SH='T' where ID='Q1'", "审核"},
    };
    for (const Case &c : cases) {
        auto header = open(QString::fromLatin1(c.table), QString::fromLatin1(c.id));
        // The change comes after the header was opened, so the dataset holds the old value and the
        // table the new one.
        conn().execute(QString::fromUtf8(c.update));
        {
            ScriptedResponder responder;
            responder.expectMessage(message(c.what), ui::Answer::Ok)
                .withCaption(kCaption)
                .withIcon(ui::Icon::Warning);
            EXPECT_TRUE(CheckDocumentState(*header, QString::fromLatin1(c.kind))) << c.update;
        }
        // Put the row back for the next case.
        conn().execute(QStringLiteral("delete from %1").arg(QString::fromLatin1(c.table)));
        if (QString::fromLatin1(c.table) == QLatin1String("XSD_ZB"))
            insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"SH", "T"}, {"PZH", ""}});
        else if (QString::fromLatin1(c.table) == QLatin1String("DBD_ZB"))
            insert(QStringLiteral("DBD_ZB"), {{"ID", "D1"}, {"SH", "T"}, {"PZH", "J1"}, {"QR", "F"}, {"YS", "F"}});
        else
            insert(QStringLiteral("QCKMD_ZB"), {{"ID", "Q1"}, {"SH", "F"}});
    }
}

// --- SQL utilities -------------------------------------------------------------------------

TEST_P(FormRoutinesTest, CatchingStatementsReportInsteadOfThrowing)
{
    QString error;
    EXPECT_TRUE(ExecuteCatch(QStringLiteral("insert into BM_HYJB (BM,MC) values (?,?)"), error,
                             {QStringLiteral("01"), QStringLiteral("普通")}));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(ExecuteCatch(QStringLiteral("insert into BM_HYJB (BM,MC) values (?,?)"), error,
                              {QStringLiteral("01"), QStringLiteral("again")}));
    EXPECT_FALSE(error.isEmpty()) << "the key violation is reported";

    db::Dataset query(&main());
    query.SetSQL(QStringLiteral("select * from BM_HYJB"));
    query.Open();
    QString queryError;
    // The query is used for the statement and ends up closed, so rows that were open in it before
    // are gone even after a failure.
    EXPECT_FALSE(ExecSQLCatch(QStringLiteral("update NO_SUCH_TABLE set X=1"), query, queryError));
    EXPECT_FALSE(queryError.isEmpty());
    EXPECT_FALSE(query.Active());
    queryError.clear();
    EXPECT_TRUE(ExecSQLCatch(QStringLiteral("update BM_HYJB set MC=? where BM=?"), query, queryError,
                             {QStringLiteral("金卡"), QStringLiteral("01")}));
    EXPECT_TRUE(queryError.isEmpty());
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_HYJB where BM='01'")).toString(), QStringLiteral("金卡"));

    const QVariant now = main().scalar(QStringLiteral("select ") + GetSqlNowFunction());
    // The function name has to fit the engine in use, so it is run and not compared as text. The
    // date alone is compared, since the two clocks need not agree to the second.
    EXPECT_EQ(db::convert::toDateTime(now).date(), QDate::currentDate());

    QString clause = QStringLiteral("kept");
    // A blank condition leaves the clause as it was, so a where built earlier is kept.
    MakeWhereClause(QStringLiteral("  "), clause);
    EXPECT_EQ(clause, QStringLiteral("kept"));
    MakeWhereClause(QStringLiteral("AND BM='1'"), clause);
    // The leading AND is replaced by where and the rest is taken over with its own space, which
    // accounts for the two spaces in the result.
    EXPECT_EQ(clause, QStringLiteral(" where  BM='1'"));
}

LUMORA_INSTANTIATE_ENGINES(FormRoutinesTest);
LUMORA_INSTANTIATE_ENGINES(DocumentStateTest);

// A file that cannot be opened reads as empty, so a comparison with expected contents fails in the
// ordinary way.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- Resources -----------------------------------------------------------------------------

// A Qt binary resource file holding prefix/name -> content, built with Qt's own rcc.
bool buildRcc(const QString &folder, const QString &output, const QString &prefix, const QString &name,
              const QByteArray &content)
{
    // The tool is taken from the Qt installation in use, not from the search path, so the file it
    // writes fits the library that reads it. The caller can skip its test when this returns false.
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    if (!QFileInfo(rcc).isExecutable())
        return false;
    QFile data(folder + QLatin1Char('/') + name);
    if (!data.open(QIODevice::WriteOnly))
        return false;
    data.write(content);
    // Closed before the tool runs, because another process reads the file and would miss data that
    // is still buffered here.
    data.close();
    QFile qrc(folder + QStringLiteral("/res.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    // The file is named without a folder, and rcc looks for it next to the list itself, so both
    // are written into the same folder.
    qrc.write(QStringLiteral("<RCC><qresource prefix=\"/%1\"><file>%2</file></qresource></RCC>").arg(prefix, name).toUtf8());
    qrc.close();
    return QProcess::execute(rcc, {QStringLiteral("-binary"), qrc.fileName(), QStringLiteral("-o"), output}) == 0;
}

TEST(Resources, ProgramAndLibraryResourcesAreSavedToFiles)
{
    QTemporaryDir home;
    // The old value is kept together with whether it was set at all, because an unset variable and
    // an empty one read the same.
    const QByteArray savedHome = qgetenv("LUMORA_HOME");
    const bool homeWasSet = qEnvironmentVariableIsSet("LUMORA_HOME");
    qputenv("LUMORA_HOME", home.path().toLocal8Bit());

    QTemporaryDir work;
    const QString own = work.filePath(QStringLiteral("own.rcc"));
    if (!buildRcc(work.path(), own, QStringLiteral("MyRes"), QStringLiteral("Navigator"), "zip bytes"))
        GTEST_SKIP() << "Qt's rcc is not installed";
    ASSERT_TRUE(QResource::registerResource(own));
    const QString out = work.filePath(QStringLiteral("Navigator.zip"));
    // Type and name together form the resource path. A resource that does not exist or a target
    // folder that is missing gives false.
    EXPECT_TRUE(SaveResourceToFile(QStringLiteral("MyRes"), QStringLiteral("Navigator"), out));
    EXPECT_EQ(readFile(out), QByteArray("zip bytes"));
    EXPECT_FALSE(SaveResourceToFile(QStringLiteral("MyRes"), QStringLiteral("AutoUpdate"), work.filePath(QStringLiteral("u"))));
    EXPECT_FALSE(SaveResourceToFile(QStringLiteral("MyRes"), QStringLiteral("Navigator"),
                                    work.filePath(QStringLiteral("no/such/folder/file"))));
    // Unregistered before the library part, so that what is found from here on cannot come from
    // the program's own resources.
    QResource::unregisterResource(own);

    const QString target = work.filePath(QStringLiteral("lib.bin"));
    EXPECT_FALSE(SaveDllResourceToFile(QStringLiteral("DLL"), QStringLiteral("Scanner"), target))
        << "no resource library";
    QDir().mkpath(work.filePath(QStringLiteral("lib")));
    // The library is a file of this name in the home folder, built here after the first call, so
    // the same call fails without it and works with it.
    ASSERT_TRUE(buildRcc(work.filePath(QStringLiteral("lib")), home.filePath(QStringLiteral("Resources.rcc")),
                         QStringLiteral("DLL"), QStringLiteral("Scanner"), "library bytes"));
    EXPECT_TRUE(SaveDllResourceToFile(QStringLiteral("DLL"), QStringLiteral("Scanner"), target));
    EXPECT_EQ(readFile(target), QByteArray("library bytes"));
    // The library is registered under a root of its own while it is read and is released again, so
    // its names cannot cover the program's.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/lumora-resource-library/DLL/Scanner"))) << "released afterwards";
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/DLL/Scanner"))) << "kept apart from the program's resources";

    if (homeWasSet)
        qputenv("LUMORA_HOME", savedHome);
    else
        qunsetenv("LUMORA_HOME");
}

// --- Outside programs ----------------------------------------------------------------------

QString writeScript(const QTemporaryDir &dir, const QString &name, const QString &body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    // Closed before it is started, since a system may refuse to run a file that is still open for
    // writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(RunAndWait, ReturnsTheExitCodeAndPassesArgumentsUnchanged)
{
    QTemporaryDir dir;
    const QString args = dir.filePath(QStringLiteral("args.txt"));
    // The script writes one argument to a line, which shows where the command line was divided,
    // and ends with a code that cannot be mistaken for plain success.
    const QString script = writeScript(dir, QStringLiteral("fake.sh"),
                                       QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nexit 7").arg(args));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    // Quotation marks hold a path or an argument together and are then dropped. The dollar sign,
    // the semicolon and the bar reach the program as they are.
    const QString line = QStringLiteral("\"%1\" \"a b\" $HOME ; x|y").arg(script);
    EXPECT_EQ(RunAndWait(line), 7);
    EXPECT_EQ(readFile(args), QByteArray("a b\n$HOME\n;\nx|y\n")) << "no shell interprets the line";

    const QString slow = writeScript(dir, QStringLiteral("slow.sh"), QStringLiteral("sleep 0.3\nexit 0"));
    // Counted afresh for the slow script. A timer of 10 ms could fire some 30 times in 0.3
    // seconds, and the low limit of 3 allows for a busy machine.
    ticks = 0;
    EXPECT_EQ(RunAndWait(QLatin1Char('"') + slow + QLatin1Char('"')), 0);
    EXPECT_GT(ticks, 3) << "timers keep running while it waits";

    // A program that cannot be started and an empty line both give 0, the same as a success, so a
    // caller that needs to know has to check for the program beforehand.
    EXPECT_EQ(RunAndWait(dir.filePath(QStringLiteral("missing.sh"))), 0);
    EXPECT_EQ(RunAndWait({}), 0);
    const QString crash = writeScript(dir, QStringLiteral("crash.sh"), QStringLiteral("kill -SEGV $$"));
    // Ended by a signal, the script has no exit code of its own and the result is -1.
    EXPECT_EQ(RunAndWait(crash), -1);
}

// The limit is in milliseconds. When it runs out the result is -1, the same as for a crash, but
// the program is not ended and finishes on its own.
TEST(RunAndWait, ALimitEndsTheWaitButNotTheProgram)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("done"));
    const QString script = writeScript(dir, QStringLiteral("long.sh"),
                                       QStringLiteral("sleep 0.6\ntouch '%1'").arg(marker));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(RunAndWait(script, 100), -1);
    // Less than the script's 0.6 seconds, so the call must have come back before the script was
    // done.
    EXPECT_LT(clock.elapsed(), 550);
    EXPECT_FALSE(QFile::exists(marker));
    // Waits for the marker with the event loop running, and gives up after 5 seconds so that a
    // script that was ended by mistake fails the test and does not hang it.
    while (!QFile::exists(marker) && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    EXPECT_TRUE(QFile::exists(marker)) << "the program ran on to its end";

    const QString quick = writeScript(dir, QStringLiteral("quick.sh"), QStringLiteral("exit 3"));
    // A program that ends within the limit gives its real exit code, and the call does not wait
    // for the rest of the time.
    EXPECT_EQ(RunAndWait(quick, 5000), 3);
}

TEST(Windows, OtherProgramsWindowsCannotBeSeen)
{
    EXPECT_FALSE(IsWindowOpen(QStringLiteral("计算器")));
}

} // namespace
} // namespace lumora::core
