/*
 * Drives a prescription form and the aids attached to it against a test database, then checks the
 * widgets, the form's header and line datasets, and the stored rows. Rows a form is to read are
 * inserted before that form is opened. The tests then act as the operator would, through buttons,
 * handlers and field edits. Messages and modal dialogs are answered by a ScriptedResponder, so an
 * expectation has to be queued before the click that raises it. Datasets carry a cursor that the
 * helpers move, which makes the order of reads and edits matter.
 */
#include "retail/prescriptions/prescription_aids_form.h"
#include "retail/prescriptions/prescription_form.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/photos/photo_capture.h"
#include "core/photos/picture_viewer.h"
#include "core/pickers/choice_yp.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

namespace {

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

// Decodes the Chinese literals from UTF-8; Latin-1 conversion would turn each of their bytes into
// a character of its own.
QString u(const char *text) { return QString::fromUtf8(text); }

// Logs in a fixed operator for each test and offers helpers that edit the form as a user would or
// read its datasets. The tests are parameterised, so each body runs once for each value given at
// the end.
class PrescriptionAidsFormTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base set-up may skip or fail the test, and a return from it does not end this
        // function, so the login must not go on without this check.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Code 0001 is what the tests put in YSBM for rows this operator should see; 0002 marks
        // another doctor's.
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        core::Session().OperatorDept = QStringLiteral("01");
    }

    // Without a number the form starts a new prescription; with one it opens the stored
    // prescription. The caller owns the form and drops it when the pointer goes out of scope.
    std::unique_ptr<TFormXS_CF_Add> open(const QString &number = {})
    {
        return std::unique_ptr<TFormXS_CF_Add>(TFormXS_CF_Add::CreateForPrescription(nullptr, nullptr, {}, number, 0));
    }

    static PrescriptionAids &aids(TFormXS_CF_Add &f)
    {
        PrescriptionAids *a = PrescriptionAidsOf(f);
        EXPECT_NE(a, nullptr);
        return *a;
    }

    // QLineEdit::setText clears the modified flag and does not emit editingFinished, so both are
    // supplied by hand to look like typed input. Setting the text alone would not signal that
    // editing had ended.
    static void typeDisease(TFormXS_CF_Add &f, const QString &text)
    {
        f.DBEdit_JBBM->setText(text);
        f.DBEdit_JBBM->setModified(true);
        emit f.DBEdit_JBBM->editingFinished();
    }

    // Writes to whichever line the cursor is on, with one Edit and Post around all the values.
    // Position the cursor first if the dataset holds several lines.
    static void setCurrentLine(TFormXS_CF_Add &f, std::initializer_list<std::pair<const char *, QVariant>> values)
    {
        db::Dataset &l = f.Record().lines();
        l.Edit();
        for (const auto &[field, value] : values)
            l.FieldByName(QLatin1String(field)).SetValue(value);
        l.Post();
    }

    // Posts after a single field, so a caller setting several fields goes through one edit cycle
    // for each.
    static void setHeader(TFormXS_CF_Add &f, const char *field, const QVariant &value)
    {
        db::Dataset &h = f.Record().header();
        h.Edit();
        h.FieldByName(QLatin1String(field)).SetValue(value);
        h.Post();
    }

    // Lists the drug codes in dataset order, keeping duplicates and empty codes. A closed dataset
    // gives an empty list, while an open one with a blank line gives one empty string. The walk
    // leaves the cursor at the end, so a caller that needs a certain row must move there again.
    static QStringList drugs(db::Dataset &ds)
    {
        QStringList out;
        if (!ds.Active())
            return out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QStringLiteral("YPBM")).AsString();
        return out;
    }

    // Rows count from 1. The cursor stays on the row that was read, which a later field read can
    // rely on.
    static double total(db::Dataset &lines, int row)
    {
        lines.SetRecNo(row);
        return lines.FieldByName(QStringLiteral("ZL")).AsFloat();
    }

    // The file is closed when the local QFile is destroyed on return, so the bytes are written out
    // before anyone uses the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The path is captured by value because the handler runs later, when the dialog opens, and by
    // then the caller's string may be gone. The named dialog must really be a QFileDialog, since
    // the cast is not checked.
    static void expectFile(ScriptedResponder &responder, const QString &dialog, const QString &path)
    {
        responder.expectDialog(dialog, [path](QDialog &d) {
            static_cast<QFileDialog &>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    // Removed with its contents when the fixture is destroyed; GoogleTest builds a new fixture for
    // each test, so files do not carry over.
    QTemporaryDir m_dir;
};

// Only the operator's templates of the diagnosis list; choosing one replaces the lines with its
// own totals, a cleared choice (a diagnosis change) leaves them; 另存模版 needs a diagnosis.
TEST_P(PrescriptionAidsFormTest, TemplatesFollowTheDiagnosisAndTheDoctor)
{
    insert(QStringLiteral("BM_JB"), {{"BM", "J01"}, {"MC", u("感冒")}, {"JP", "GM"}, {"LB", "01"}, {"QY_FLAG", "T"}});
    // T1 and T2 share diagnosis J01 and differ in YSBM, 0001 against 0002. A list of one entry
    // after J01 is typed therefore shows that the doctor is filtered too.
    insert(QStringLiteral("CF_MBZB"), {{"ID", "T1"}, {"MC", u("感冒一号")}, {"JBBM", "J01"}, {"YSBM", "0001"}});
    insert(QStringLiteral("CF_MBZB"), {{"ID", "T2"}, {"MC", u("别人的")}, {"JBBM", "J01"}, {"YSBM", "0002"}});
    // The stored total stands, not the one the doses give (8).
    insert(QStringLiteral("CF_MBMX"), {{"ID", "T1"}, {"XH", 1}, {"YPBM", "A"}, {"YL", 1}, {"PL", "tid"}, {"TS", 5},
                                       {"JL", 2}, {"ZL", 10}});
    // This row has no dose values at all, so its 9 can only come from the stored total.
    insert(QStringLiteral("CF_MBMX"), {{"ID", "T1"}, {"XH", 2}, {"YPBM", "B"}, {"ZL", 9}});
    insert(QStringLiteral("CF_MBMX"), {{"ID", "T2"}, {"XH", 1}, {"YPBM", "X"}, {"ZL", 1}});

    auto f = open();
    PrescriptionAids &a = aids(*f);
    db::Dataset &lines = f->Record().lines();
    // The form is never shown here, so isVisible would be false for its children; isVisibleTo asks
    // whether the widget would appear along with the form.
    EXPECT_TRUE(a.DBLookupComboboxEh_MB->isVisibleTo(f.get()));
    {
        ScriptedResponder responder;
        // The first message belongs to saving as new without a diagnosis, the other two to saving
        // and deleting without a chosen template.
        responder.expectMessage(u("请先选择[诊断结果]！"), Answer::Ok);
        responder.expectMessage(u("请选择模版！"), Answer::Ok);
        responder.expectMessage(u("请选择模版！"), Answer::Ok);
        a.btSaveTemplateAsClick();
        a.btSaveTemplateClick();
        a.btDeleteTemplateClick();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CF_MBZB")).toInt(), 2);

    // A line is entered before the diagnosis so that the check below can tell that merely listing
    // templates leaves the lines alone.
    setCurrentLine(*f, {{"YPBM", "C"}});
    typeDisease(*f, QStringLiteral("J01"));
    ASSERT_EQ(a.DBLookupComboboxEh_MB->count(), 1);
    EXPECT_EQ(a.DBLookupComboboxEh_MB->itemData(0).toString(), QStringLiteral("T1"));
    // Nothing is preselected. QComboBox signals a change only when the index differs, so going
    // from -1 to 0 below counts as a choice.
    EXPECT_EQ(a.DBLookupComboboxEh_MB->currentIndex(), -1);
    EXPECT_EQ(drugs(lines), QStringList({"C"}));

    a.DBLookupComboboxEh_MB->setCurrentIndex(0);
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));
    // With tid taken as three, 1 x 3 x 5 / 2 is 7.5, or 8 when rounded up; a result of 10 shows
    // that loading did not work the total out again.
    EXPECT_DOUBLE_EQ(total(lines, 1), 10);
    EXPECT_DOUBLE_EQ(total(lines, 2), 9);
    // Reads the second line, where the total call above left the cursor.
    EXPECT_EQ(lines.FieldByName(QStringLiteral("ID")).AsString(), f->Edit_ID->text()) << "lines of this prescription";

    a.DBLookupComboboxEh_MB->setCurrentIndex(-1);
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));
    typeDisease(*f, QString());
    EXPECT_EQ(a.DBLookupComboboxEh_MB->count(), 0);
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));

    // Saved as a new template of the operator for the diagnosis, which becomes the choice.
    typeDisease(*f, QStringLiteral("J01"));
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u("另存模版"));
        static_cast<core::TFormInputQuery &>(d).Edit()->setText(u("感冒二号"));
        return int(QDialog::Accepted);
    });
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    a.btSaveTemplateAsClick();
    // T1 and the new template make 2; T2 belongs to doctor 0002 and is not counted.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CF_MBZB where JBBM='J01' and YSBM='0001'")).toInt(),
              2);
    EXPECT_EQ(a.DBLookupComboboxEh_MB->currentText(), u("感冒二号"));
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));

    // Deleted after the question, header and lines; the list is read again.
    const QString id = a.DBLookupComboboxEh_MB->currentData().toString();
    // The id was taken while the template was still chosen, as the choice is gone once it is
    // deleted. Answering No must leave both entries in the list.
    responder.expectMessage(u("您确信要删除该模版吗?"), Answer::No);
    a.btDeleteTemplateClick();
    EXPECT_EQ(a.DBLookupComboboxEh_MB->count(), 2);
    responder.expectMessage(u("您确信要删除该模版吗?"), Answer::Yes);
    responder.expectMessage(u("删除成功！"), Answer::Ok);
    a.btDeleteTemplateClick();
    EXPECT_EQ(a.DBLookupComboboxEh_MB->count(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CF_MBMX where ID=?"), {id}).toInt(), 0);
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));
}

// A category lists the operator's rows of it and of its sub-categories, the root none; a typed
// code takes any active drug; 选中 fills the empty line and appends, a double click appends.
TEST_P(PrescriptionAidsFormTest, TheDrugLibraryFillsTheLines)
{
    // Category 0101 hangs under 01 through FL, while 01 and 02 have the mark * there and sit
    // directly below the root.
    insert(QStringLiteral("BM_CFLB"), {{"BM", "01"}, {"MC", u("内科")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CFLB"), {{"BM", "0101"}, {"MC", u("呼吸")}, {"FL", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CFLB"), {{"BM", "02"}, {"MC", u("外科")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    const auto row = [this](const char *id, int nb, const char *category, const char *doctor, const char *drug,
                            double zl) {
        insert(QStringLiteral("CF_YPXX"), {{"ID", id}, {"NB", nb}, {"CFLB", category}, {"YSBM", doctor}, {"YPBM", drug},
                                           {"YPMC", QLatin1String(drug) + u("片")}, {"ZL", zl}, {"XZ", 1}});
    };
    // Under category 01 only L1 and L2 qualify: L3 has the right category but another doctor, and
    // L4 the right doctor but category 02.
    row("L1", 1, "01", "0001", "A", 6);
    row("L2", 2, "0101", "0001", "B", 9);
    row("L3", 3, "01", "0002", "X", 1);
    row("L4", 1, "02", "0001", "Y", 1);
    // N1 and N2 have no CF_YPXX row, so finding them shows that a typed or picked code is looked
    // up among the drugs themselves.
    insert(QStringLiteral("BM_YP"), {{"BM", "N1"}, {"MC", u("无库存片")}, {"JP", "WKCP"}, {"GG", "10mg"},
                                     {"LB", "01"}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YP"),
           {{"BM", "N2"}, {"MC", u("二号片")}, {"JP", "EHP"}, {"LB", "01"}, {"CB_FLAG", "A"}, {"QY_FLAG", "T"}});

    auto f = open();
    PrescriptionAids &a = aids(*f);
    QTreeWidgetItem *root = a.tv_lb->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), u("处方类别"));
    QTreeWidgetItem *internal = nullptr;
    // The node is found by its code, so the test does not depend on the order of the children.
    for (int i = 0; i < root->childCount(); ++i)
        if (core::TreeNodeCode(root->child(i)) == QLatin1String("01"))
            internal = root->child(i);
    ASSERT_NE(internal, nullptr);

    a.tv_lb->setCurrentItem(internal);
    EXPECT_EQ(drugs(a.Library()), QStringList({"A", "B"}));
    a.tv_lb->setCurrentItem(root);
    EXPECT_FALSE(a.Library().Active());
    a.tv_lb->setCurrentItem(internal);

    // Ticks are cleared on opening; 选中 takes the ticked rows in order.
    a.btChoiceClick();
    db::Dataset &lines = f->Record().lines();
    // The rows were stored with XZ set to 1, yet nothing was taken over: the new prescription
    // still has its one line with an empty code.
    EXPECT_EQ(drugs(lines), QStringList({""}));
    a.btAllClick();
    a.btChoiceClick();
    EXPECT_EQ(drugs(lines), QStringList({"A", "B"}));
    EXPECT_DOUBLE_EQ(total(lines, 2), 9);
    // The cursor goes back to A, so the double click adds a second A; a drug already among the
    // lines is not merged or refused.
    a.Library().First();
    a.DBGridEh2DblClick();
    EXPECT_EQ(drugs(lines), QStringList({"A", "B", "A"}));

    a.AppendLibraryRow();
    {
        // A scanner run on, longer than any code, finds nothing.
        ScriptedResponder responder;
        responder.expectMessage(u("无符合条件的药品！"), Answer::Ok);
        a.Library().FieldByName(QStringLiteral("YPBM")).SetText(QString(100000, QLatin1Char('6')));
    }
    // The same new row is typed into again after the failed search. Lower-case wkcp matches JP
    // WKCP, so the case of the input does not matter.
    a.Library().FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("wkcp"));
    const db::Dataset &library = a.Library();
    EXPECT_EQ(library.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("N1"));
    EXPECT_EQ(library.FieldByName(QStringLiteral("YPJP")).AsString(), QStringLiteral("WKCP"));
    EXPECT_EQ(library.FieldByName(QStringLiteral("YPGG")).AsString(), QStringLiteral("10mg"));
    EXPECT_EQ(library.FieldByName(QStringLiteral("CFLB")).AsString(), QStringLiteral("01"));
    // The BM_YP row holds no doctor; 0001 is the code of the logged-in operator.
    EXPECT_EQ(library.FieldByName(QStringLiteral("YSBM")).AsString(), QStringLiteral("0001"));

    // The code's button: the first chosen drug into the current row, a new row for each other.
    a.AppendLibraryRow();
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceYP &>(d);
        // N2 is ticked before N1, against their code order, to show that the drugs arrive in the
        // order of ticking.
        for (const char *code : {"N2", "N1"}) {
            EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QLatin1String(code)}));
            picker.ToggleCurrentRow();
        }
        picker.btOKClick();
        return d.result();
    });
    a.ChooseLibraryDrugs();
    // N2 lands in the empty row just appended and N1 gets a row of its own, although N1 was
    // already typed in above.
    EXPECT_EQ(drugs(a.Library()), QStringList({"A", "B", "N1", "N2", "N1"}));

    // The filter by one column; another category clears it.
    a.ComboBox_FilterItems->setCurrentText(u("名称"));
    // 二号 is only part of the name 二号片, so the filter matches a fragment and not just the whole
    // value.
    a.Edit_FilterContent->setText(u("二号"));
    EXPECT_EQ(drugs(a.Library()), QStringList({"N2"}));
    // Selecting the current item again would signal no change, so the root is visited in between
    // to have the category opened afresh.
    a.tv_lb->setCurrentItem(root);
    a.tv_lb->setCurrentItem(internal);
    EXPECT_TRUE(a.Edit_FilterContent->text().isEmpty());
    EXPECT_EQ(drugs(a.Library()), QStringList({"A", "B"})) << "unsaved rows are dropped";
}

// A new prescription repeats the member's latest passed one (diagnosis and lines); a stored one
// is repeated by a new prescription with its patient, and stays as it was.
TEST_P(PrescriptionAidsFormTest, TheRepeatVisitNeedsAMemberOrAStoredPrescription)
{
    insert(QStringLiteral("CFD_ZB"), {{"ID", "P1"}, {"BM", "M1"}, {"XM", u("张三")}, {"SH", "T"}, {"SFZT", "4"},
                                      {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))}, {"JBBM", "J01"},
                                      {"ZDJG", u("感冒")}, {"CFYS", u("李医生")}});
    insert(QStringLiteral("CFD_MX"), {{"ID", "P1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "X"}, {"ZL", 3}});
    insert(QStringLiteral("CFD_MX"), {{"ID", "P1"}, {"XH", 2}, {"NB", 2}, {"YPBM", "Y"}, {"ZL", 4}});

    auto f = open();
    PrescriptionAids &a = aids(*f);
    db::Dataset &lines = f->Record().lines();
    setCurrentLine(*f, {{"YPBM", "C"}});
    {
        ScriptedResponder responder;
        // The first click finds no member set; the second has member M2, who has no prescription
        // stored. Neither may touch the line C.
        responder.expectMessage(u("请先选择[会员]！"), Answer::Ok);
        a.btAgainClick();
        setHeader(*f, "BM", QStringLiteral("M2"));
        responder.expectMessage(u("未找到该会员历史处方记录！"), Answer::Ok);
        a.btAgainClick();
    }
    EXPECT_EQ(drugs(lines), QStringList({"C"}));

    setHeader(*f, "BM", QStringLiteral("M1"));
    a.btAgainClick();
    EXPECT_EQ(drugs(lines), QStringList({"X", "Y"}));
    EXPECT_EQ(f->DBEdit_JBBM->text(), QStringLiteral("J01"));
    EXPECT_TRUE(f->DBEdit_XM->text().isEmpty()) << "the diagnosis only";

    auto g = open(QStringLiteral("P1"));
    EXPECT_FALSE(g->Record().editable());
    // The same form turns from the locked P1 into a new prescription, so its number, state and
    // editability are all read again below.
    aids(*g).btAgainClick();
    EXPECT_TRUE(g->Record().isNew());
    EXPECT_NE(g->Edit_ID->text(), QStringLiteral("P1"));
    EXPECT_EQ(g->Record().seenState(), QStringLiteral("1"));
    EXPECT_TRUE(g->Record().editable());
    EXPECT_EQ(g->DBEdit_XM->text(), u("张三"));
    EXPECT_EQ(g->DBEdit_JBBM->text(), QStringLiteral("J01"));
    EXPECT_EQ(drugs(g->Record().lines()), QStringList({"X", "Y"}));
    EXPECT_TRUE(aids(*g).DBLookupComboboxEh_MB->isVisibleTo(g.get()));
    // Still one header and two lines for P1: the repeat lives only in the form until it is saved.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CFD_ZB")).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from CFD_MX where ID='P1'")).toInt(), 2);
}

// A chosen JPEG is stored and can be browsed and deleted; another file stores nothing; a locked
// prescription's pictures can only be browsed and its templates are hidden.
TEST_P(PrescriptionAidsFormTest, PicturesAreChosenBrowsedAndDeletedWhileEditable)
{
    // Dark green has no red in it, which lets the stamp test at the end tell the picture from a
    // red stamp.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QByteArray jpeg = core::EncodeJpeg(image);
    const QString picture = writeFile(QStringLiteral("p.jpg"), jpeg);
    // The extension says JPEG but the content does not, so the refusal must come from looking at
    // the bytes.
    const QString other = writeFile(QStringLiteral("n.JPG"), QByteArrayLiteral("not a picture"));

    auto f = open();
    PrescriptionAids &a = aids(*f);
    // PIC2 belongs to index 1 of the button arrays: fields count from 1, buttons from 0. The
    // reference stays bound to the field, so each later read gives its current value.
    const db::Field &pic2 = f->Record().header().FieldByName(QStringLiteral("PIC2"));
    for (int i = 0; i < kPrescriptionPictures; ++i) {
        EXPECT_FALSE(a.btBrowse[i]->isEnabled());
        EXPECT_FALSE(a.btDeletePic[i]->isEnabled());
        EXPECT_TRUE(a.btCapture[i]->isEnabled());
        EXPECT_TRUE(a.btChoicePic[i]->isEnabled());
    }
    {
        ScriptedResponder responder;
        expectFile(responder, QStringLiteral("OpenDialog1"), other);
        responder.expectMessage(u("所选文件不是JPEG格式的图片！"), Answer::Ok);
        a.btChoicePic[1]->click();
        EXPECT_TRUE(pic2.AsBytes().isEmpty());

        expectFile(responder, QStringLiteral("OpenDialog1"), picture);
        a.btChoicePic[1]->click();
        // The bytes match the file exactly, so the picture is stored as it is and not encoded
        // again.
        EXPECT_EQ(pic2.AsBytes(), jpeg);
        EXPECT_TRUE(a.btBrowse[1]->isEnabled());
        EXPECT_TRUE(a.btDeletePic[1]->isEnabled());
        EXPECT_FALSE(a.btBrowse[0]->isEnabled());

        responder.expectDialog(QStringLiteral("FormShowPic"), [](QDialog &d) {
            EXPECT_EQ(static_cast<core::TFormShowPic &>(d).Image1()->pixmap().size(), QSize(40, 30));
            return int(QDialog::Rejected);
        });
        a.btBrowse[1]->click();
    }
    a.btDeletePic[1]->click();
    EXPECT_TRUE(pic2.IsNull());
    EXPECT_FALSE(a.btBrowse[1]->isEnabled());

    // A picture is stored with the prescription's save.
    {
        ScriptedResponder responder;
        expectFile(responder, QStringLiteral("OpenDialog1"), picture);
        a.btChoicePic[4]->click();
        // Only the first pair names its type; the others are bare braces and take theirs from it.
        for (auto [field, value] : {std::pair{"XM", u("张三")}, {"DH", u("139")}, {"CFLY", u("门诊")},
                                    {"CFLX", u("西药")}, {"CFYS", u("李医生")}, {"ZDJG", u("感冒")}})
            setHeader(*f, field, value);
        setCurrentLine(*f, {{"YPBM", "Y1"}, {"ZL", 1}});
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        f->btSave1Click();
    }
    // The button at index 4 fills PIC5.
    EXPECT_EQ(conn().scalar(QStringLiteral("select PIC5 from CFD_ZB where ID=?"), {f->Edit_ID->text()}).toByteArray(),
              jpeg);

    // Submitted: locked.
    insert(QStringLiteral("CFD_ZB"), {{"ID", "L1"}, {"XM", u("张三")}, {"SFZT", "2"}, {"SH", "F"}, {"PIC1", jpeg}});
    auto g = open(QStringLiteral("L1"));
    PrescriptionAids &locked = aids(*g);
    EXPECT_TRUE(locked.btBrowse[0]->isEnabled());
    EXPECT_FALSE(locked.btDeletePic[0]->isEnabled());
    // Index 0 holds a picture and index 4 is empty; a locked prescription refuses a new one in
    // both cases.
    for (QPushButton *b : {locked.btCapture[0], locked.btChoicePic[0], locked.btCapture[4], locked.btChoicePic[4]})
        EXPECT_FALSE(b->isEnabled());
    // The list type is spelled out because the combo box and the buttons have different pointer
    // types, from which no common one would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{locked.DBLookupComboboxEh_MB, locked.btSaveTemplate,
                                                       locked.btSaveTemplateAs, locked.btDeleteTemplate})
        EXPECT_FALSE(w->isVisibleTo(g.get()));
    EXPECT_TRUE(locked.btAgain->isVisibleTo(g.get()));
    // Calls the handler directly, since click() on a disabled button does nothing; the handler
    // itself has to leave a locked picture alone.
    locked.btDelete1Click(1);
    EXPECT_EQ(g->Record().header().FieldByName(QStringLiteral("PIC1")).AsBytes(), jpeg);

    // Browsed: a recorded prescription's own picture, a passed one's stamped (a red stamp here).
    QImage stamp(60, 60, QImage::Format_ARGB32);
    stamp.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(sys::programPath(QStringLiteral("Picture"))));
    ASSERT_TRUE(stamp.save(sys::programPath(QStringLiteral("Picture/已审核.png"))));
    insert(QStringLiteral("CFD_ZB"), {{"ID", "T1"}, {"XM", u("张三")}, {"SFZT", "4"}, {"SH", "T"}, {"PIC1", jpeg}});
    for (auto [number, red] : {std::pair{"L1", false}, {"T1", true}}) {
        SCOPED_TRACE(number);
        auto shown = open(QLatin1String(number));
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowPic"), [red](QDialog &d) {
            const QImage view = static_cast<core::TFormShowPic &>(d).Image1()->pixmap().toImage();
            // Looks 6 pixels in from the bottom right corner. Red is 255 in the stamp and 0 in the
            // picture; the limit of 150 leaves room for JPEG loss and blending.
            EXPECT_EQ(qRed(view.pixel(view.width() - 6, view.height() - 6)) > 150, red);
            return int(QDialog::Rejected);
        });
        aids(*shown).btBrowse[0]->click();
    }
}

// A missing video program is asked for once and remembered; cancelling starts nothing.
TEST_P(PrescriptionAidsFormTest, TheVideoProgramIsAskedForWhenMissing)
{
    const QString marker = m_dir.filePath(QStringLiteral("started"));
    const QString program = writeFile(QStringLiteral("video.exe"),
                                      QByteArrayLiteral("#!/bin/sh\ntouch \"") + marker.toUtf8() + "\"\n");
    // A newly written file is not executable, and the script could not be started without this.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    ini.WriteString(QStringLiteral("CFD"), QStringLiteral("VideoExe"), m_dir.filePath(QStringLiteral("missing.exe")));

    auto f = open();
    PrescriptionAids &a = aids(*f);
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("OpenDialogVideo"), [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u("选择视频交流执行文件"));
        return int(QDialog::Rejected);
    });
    a.btVidio->click();
    // Cancelling keeps the configured path, even though no file exists there.
    EXPECT_EQ(VideoProgramPath(), m_dir.filePath(QStringLiteral("missing.exe")));

    expectFile(responder, QStringLiteral("OpenDialogVideo"), program);
    a.btVidio->click();
    EXPECT_EQ(VideoProgramPath(), program);
    // The program runs in its own process, so the marker may appear only after the click returns.
    // It is polled every 10 ms for up to 5 seconds, and the check after the loop decides.
    QDeadlineTimer deadline(5000);
    while (!QFile::exists(marker) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
    // Known now: started without asking.
    QFile::remove(marker);
    // No dialog is queued for this click. The marker was removed first, so its return can only
    // come from a second start.
    a.btVidio->click();
    deadline.setRemainingTime(5000);
    while (!QFile::exists(marker) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
}

// TEST_P only defines the test bodies; they run for the parameters supplied by this instantiation.
LUMORA_INSTANTIATE_ENGINES(PrescriptionAidsFormTest);

} // namespace
